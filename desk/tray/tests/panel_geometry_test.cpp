#include "travik/tray/panel_geometry.h"

#include <gtest/gtest.h>

namespace travik::tray::panel_geometry {
namespace {

struct PlaceCase {
    std::string name;
    Rect icon;
    double height;  // logical
    double scale;
    std::optional<WorkArea> area;
    std::int32_t left;
    std::int32_t top;
    std::string arrow;
};

// Tests are listed by case name.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class Placing : public testing::TestWithParam<PlaceCase> {};

TEST_P(Placing, LeftTopAndArrow) {
    const auto& c = GetParam();
    const Placement p = place(c.icon, c.height, c.scale, c.area);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
    EXPECT_EQ(arrow_css_length(p.arrow), c.arrow);
}

INSTANTIATE_TEST_SUITE_P(
    PanelGeometry, Placing,
    testing::ValuesIn(std::vector<PlaceCase>{
        // Centred under the icon, 8 px below it; the arrow sits at the panel's middle.
        {"CentredUnderIcon", {1000, 0, 20, 24}, 700, 1, WorkArea{0, 24, 2000, 1200}, 750, 32, "260px"},
        // Near the right edge at scale 2: the panel (1040 px) ends 8 px from the area's edge and the
        // arrow, which would sit at 1024 px, is held 18 px from the panel's right edge.
        {"RightEdgeAtScaleTwo", {2990, 0, 20, 48}, 700, 2, WorkArea{0, 0, 3024, 1964}, 1976, 56, "511px"},
        // The left edge is rounded half away from zero; the arrow is measured from the unrounded edge.
        {"LeftRoundsHalfAway", {1000, 0, 21, 24}, 500, 1, WorkArea{0, 0, 2000, 1200}, 751, 32, "260px"},
        // A panel held at the right margin at scale 2 can leave the arrow on a half logical pixel.
        {"HalfPixelArrow", {1463, 0, 20, 24}, 500, 2, WorkArea{0, 0, 2000, 1200}, 952, 32, "260.5px"},
        {"ArrowHeldAtLeftInset", {5, 0, 10, 24}, 500, 2, WorkArea{0, 0, 3000, 1200}, 8, 32, "9px"},
        // A work area narrower than the panel pins the left edge at ax + 8.
        {"NarrowAreaPinsLeft", {300, 0, 20, 20}, 700, 1, WorkArea{100, 0, 400, 2000}, 108, 28, "202px"},
        // A work area lower than the panel pins the top at ay + 8.
        {"LowAreaPinsTop", {500, 300, 20, 20}, 700, 1, WorkArea{0, 200, 2000, 600}, 250, 208, "260px"},
        // No monitor: a band 1040 px wide centred on the icon, twice the panel tall.
        {"NoMonitorFallback", {1000, 10, 20, 20}, 700, 1, std::nullopt, 750, 38, "260px"},
        // The fallback's numbers are physical and not scaled: at scale 2 the band is narrower than the panel.
        {"NoMonitorFallbackAtScaleTwo", {1000, 10, 20, 20}, 700, 2, std::nullopt, 488, 38, "261px"},
        {"LeftEdgeArrowInset", {0, 0, 10, 20}, 700, 1, WorkArea{0, 0, 2000, 2000}, 8, 28, "18px"},
        {"NegativeMonitorOrigin",
         {-1500, 0, 20, 20},
         600,
         1,
         WorkArea{-1920, 0, 1920, 1080},
         -1750,
         28,
         "260px"},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(PanelGeometry, ArrowScriptCarriesThePlainNumber) {
    EXPECT_EQ(arrow_script(259.5),
              "document.documentElement.style.setProperty('--menubar-arrow-x','259.5px')");
    EXPECT_EQ(arrow_css_length(260.0), "260px");
}

TEST(PanelGeometry, IconRectangleToPhysical) {
    const Rect logical = to_physical(IconRect{LogicalPosition{10.5, 3}, LogicalSize{12, 11}}, 2);
    EXPECT_DOUBLE_EQ(logical.x, 21);
    EXPECT_DOUBLE_EQ(logical.y, 6);
    EXPECT_DOUBLE_EQ(logical.width, 24);
    EXPECT_DOUBLE_EQ(logical.height, 22);
    const Rect physical = to_physical(IconRect{PhysicalPosition{-4, 7}, PhysicalSize{30, 22}}, 2);
    EXPECT_DOUBLE_EQ(physical.x, -4);
    EXPECT_DOUBLE_EQ(physical.y, 7);
    EXPECT_DOUBLE_EQ(physical.width, 30);
    EXPECT_DOUBLE_EQ(physical.height, 22);
}

TEST(PanelGeometry, RoundingIsHalfAwayAndLimitedToThirtyTwoBits) {
    EXPECT_EQ(round_to_i32(2.5), 3);
    EXPECT_EQ(round_to_i32(-2.5), -3);
    EXPECT_EQ(round_to_i32(1e12), INT32_MAX);
    EXPECT_EQ(round_to_i32(-1e12), INT32_MIN);
    EXPECT_EQ(round_to_i32(std::nan("")), 0);
}

struct FitCase {
    std::string name;
    double requested;
    double scale;
    std::optional<WorkArea> area;
    double height;
};

// Tests are listed by case name.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class Fitting : public testing::TestWithParam<FitCase> {};

TEST_P(Fitting, ClampsAndRounds) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(fit_height(c.requested, c.scale, c.area), c.height);
}

const std::optional<WorkArea> kArea900 = WorkArea{0, 0, 1440, 900};

INSTANTIATE_TEST_SUITE_P(
    PanelGeometry, Fitting,
    testing::ValuesIn(std::vector<FitCase>{
        {"BelowMinimum", 50, 1, kArea900, 200},
        {"AboveTheArea", 5000, 1, kArea900, 884},
        {"HalfRoundsUp", 333.5, 1, kArea900, 334},
        // The area's height counts in logical pixels: 1800 physical at scale 2 is 900.
        {"AreaAtScaleTwo", 5000, 2, WorkArea{0, 0, 2880, 1800}, 884},
        {"TinyAreaStillAllowsMinimum", 5000, 1, WorkArea{0, 0, 100, 100}, 200},
        // A page may ask for any number; the window system never sees more than the area.
        {"HugeRequest", 1.7e308, 1, kArea900, 884},
        // No monitor found: within the panel's creation height.
        {"NoArea", 300, 1, std::nullopt, 300},
        {"NoAreaNeverBelowMinimum", 100, 1, std::nullopt, 200},
        {"NoAreaAboveTheCreationHeight", 5000.4, 1, std::nullopt, 700},
        {"NoAreaHugeRequest", 1.7e308, 1, std::nullopt, 700},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(PanelGeometry, BlurDebounceAt399And400Milliseconds) {
    using namespace std::chrono_literals;
    const auto hidden = std::chrono::steady_clock::time_point{} + 10s;
    EXPECT_FALSE(click_swallowed(std::nullopt, hidden));
    EXPECT_TRUE(click_swallowed(hidden, hidden));
    EXPECT_TRUE(click_swallowed(hidden, hidden + 399ms));
    EXPECT_FALSE(click_swallowed(hidden, hidden + 400ms));
    EXPECT_FALSE(click_swallowed(hidden, hidden + 5s));
    // A clock that went backwards counts as no time passed.
    EXPECT_TRUE(click_swallowed(hidden, hidden - 1s));
}

}  // namespace
}  // namespace travik::tray::panel_geometry
