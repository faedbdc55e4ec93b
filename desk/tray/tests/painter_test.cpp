#include "travik/tray/painter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace travik::tray {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

StripPaint narrow(std::string percent, std::optional<std::string> overflow = std::nullopt) {
    StripPaint paint;
    paint.wide = false;
    paint.percent_label = std::move(percent);
    paint.overflow_label = std::move(overflow);
    return paint;
}

StripPaint wide(std::vector<StripSlot> slots, std::string percent = "",
                std::optional<std::string> overflow = std::nullopt) {
    StripPaint paint;
    paint.slots = std::move(slots);
    paint.percent_label = std::move(percent);
    paint.overflow_label = std::move(overflow);
    return paint;
}

// ---- Widths ------------------------------------------------------------------------------------------

struct WidthCase {
    std::string name;
    StripPaint paint;
    std::uint32_t width;
};

// Tests are listed by case name.
void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

class StripWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(StripWidth, FollowsTheLabels) {
    const auto& c = GetParam();
    EXPECT_EQ(strip_width(c.paint), c.width);
    const Canvas canvas = paint_strip(c.paint, kLightPalette);
    EXPECT_EQ(canvas.width(), c.width);
    EXPECT_EQ(canvas.height(), kStripHeight);
    EXPECT_EQ(canvas.rgba().size(), std::size_t{c.width} * kStripHeight * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Painter, StripWidth,
    testing::ValuesIn(std::vector<WidthCase>{
        {"NarrowBare", narrow(""), 81},
        {"WideBare", wide({}), 154},
        {"NarrowPercent", narrow("42%"), 134},
        {"WideOverflowAndPercent", wide({}, "87%", "+3"), 254},
        {"EmptyOverflowAddsThirteen", narrow("42%", ""), 147},
        {"EmDashIsOneCharacter", narrow("\u2014"), 96},
        {"CircleArrowIsOneCharacter", wide({}, "\u27F3"), 169},
        {"InvalidByteIsOneCharacter", narrow("\xff"), 96},
        // A runaway label is cut at 100 characters instead of asking for an image gigabytes wide.
        {"LongLabelsAreCut", wide({}, std::string(1'000'000, '9'), std::string(50'000, '+')),
         154 + (19 * 100 + 9) + (19 * 100 - 4)},
    }),
    [](const auto& tested) { return tested.param.name; });

// ---- Bars --------------------------------------------------------------------------------------------

struct BarCase {
    std::string name;
    float share;
    std::uint32_t height;
};

// Tests are listed by case name.
void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class BarHeight : public testing::TestWithParam<BarCase> {};

// The bar of the first slot is painted at columns 64..71 and stands on row 42: its top row is 42 - h.
TEST_P(BarHeight, IsThirtyTimesTheClampedShareAndAtLeastFour) {
    const auto& c = GetParam();
    EXPECT_EQ(bar_height(c.share), c.height);

    const Canvas canvas = paint_strip(wide({{c.share, Band::Ok}}), kLightPalette);
    const Pixel ok = {0x39, 0x9D, 0x57, 255};
    EXPECT_EQ(canvas.pixel(67, 41), ok);
    EXPECT_EQ(canvas.pixel(67, 42 - c.height), ok);
    EXPECT_NE(canvas.pixel(67, 41 - c.height), ok);
    EXPECT_NE(canvas.pixel(67, 42), ok);
}

INSTANTIATE_TEST_SUITE_P(Painter, BarHeight,
                         testing::ValuesIn(std::vector<BarCase>{
                             {"Zero", 0.0f, 4},
                             {"Tenth", 0.1f, 4},
                             {"FifteenHundredthsRoundsUp", 0.15f, 5},
                             {"Half", 0.5f, 15},
                             {"Full", 1.0f, 30},
                             {"AboveFullIsClamped", 2.5f, 30},
                             {"NegativeIsClamped", -1.0f, 4},
                             {"NotANumberIsEmpty", std::numeric_limits<float>::quiet_NaN(), 4},
                         }),
                         [](const auto& tested) { return tested.param.name; });

// ---- Chosen pixels of both palettes ----------------------------------------------------------------

// Expected colours were worked out separately with single-precision arithmetic: the frame over
// transparency, then the fill over the frame.
struct PaletteCase {
    std::string name;
    const Palette* palette;
    Band worst;
    Pixel frame;
    Pixel fill;
    Pixel ink;
    Pixel neutral;
};

// Tests are listed by case name.
void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << c.name;
}

class PalettePixels : public testing::TestWithParam<PaletteCase> {};

TEST_P(PalettePixels, BadgeMarkBarsAndLabels) {
    const auto& c = GetParam();
    StripPaint paint = wide({{0.0f, Band::Neutral}}, "42%");
    paint.worst_band = c.worst;
    const Canvas canvas = paint_strip(paint, *c.palette);
    ASSERT_EQ(canvas.width(), 154u + 53u);

    // The outermost pixels of the 14-pixel corner stay transparent, and so does everything outside.
    EXPECT_EQ(canvas.pixel(2, 3), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(canvas.pixel(0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(canvas.pixel(canvas.width() - 1, 53), (Pixel{0, 0, 0, 0}));
    // The three-pixel frame ring on the top edge, then the fill inside it.
    EXPECT_EQ(canvas.pixel(30, 3), c.frame);
    EXPECT_EQ(canvas.pixel(30, 5), c.frame);
    EXPECT_EQ(canvas.pixel(30, 6), c.fill);
    EXPECT_EQ(canvas.pixel(canvas.width() - 6, 30), c.fill);
    // An empty slot and a missing one both paint a 4-pixel bar in the neutral colour.
    EXPECT_EQ(canvas.pixel(64, 38), c.neutral);
    EXPECT_EQ(canvas.pixel(64 + 13 * 4 + 7, 41), c.neutral);
    EXPECT_EQ(canvas.pixel(64, 37), c.fill);
    // "4" begins with "...#." on its first row: the 3x3 block of column 3 is inked, column 0 is not.
    EXPECT_EQ(canvas.pixel(137 + 9, 17), c.ink);
    EXPECT_EQ(canvas.pixel(137 + 11, 19), c.ink);
    EXPECT_EQ(canvas.pixel(137, 17), c.fill);
}

const Pixel kLightFrame = {187, 190, 195, 230};
const Pixel kLightFill = {240, 242, 243, 251};
const Pixel kDarkFrame = {43, 46, 51, 230};
const Pixel kDarkFill = {15, 17, 22, 252};

INSTANTIATE_TEST_SUITE_P(
    Painter, PalettePixels,
    testing::ValuesIn(std::vector<PaletteCase>{
        {"Light", &kLightPalette, Band::Ok, kLightFrame, kLightFill, {31, 34, 39, 255}, {132, 134, 139, 255}},
        {"Dark", &kDarkPalette, Band::Warn, kDarkFrame, kDarkFill, {237, 238, 242, 255}, {82, 85, 91, 255}},
        {"LightAlert",
         &kLightPalette,
         Band::Alert,
         {232, 120, 118, 242},
         {254, 215, 212, 254},
         {31, 34, 39, 255},
         {132, 134, 139, 255}},
        {"DarkAlert",
         &kDarkPalette,
         Band::Alert,
         {164, 58, 61, 230},
         {66, 24, 24, 254},
         {237, 238, 242, 255},
         {82, 85, 91, 255}},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(Painter, BandNamesAreExactAndCaseSensitive) {
    EXPECT_EQ(parse_band("ok"), Band::Ok);
    EXPECT_EQ(parse_band("caution"), Band::Caution);
    EXPECT_EQ(parse_band("warn"), Band::Warn);
    EXPECT_EQ(parse_band("alert"), Band::Alert);
    EXPECT_EQ(parse_band("unconfirmed"), Band::Unconfirmed);
    EXPECT_EQ(parse_band("Alert"), Band::Neutral);
    EXPECT_EQ(parse_band(""), Band::Neutral);
    EXPECT_EQ(parse_band("warning"), Band::Neutral);
}

TEST(Painter, OnlyTheFirstFiveSlotsAreDrawnEachInItsBandColour) {
    std::vector<StripSlot> slots = {{1, Band::Neutral}, {1, Band::Ok},    {1, Band::Caution},
                                    {1, Band::Warn},    {1, Band::Alert}, {1, Band::Unconfirmed},
                                    {1, Band::Ok}};
    const Canvas canvas = paint_strip(wide(slots), kDarkPalette);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const Swatch& s = kDarkPalette[i];
        EXPECT_EQ(canvas.pixel(64 + 13 * i + 4, 12), (Pixel{s.red, s.green, s.blue, 255})) << "bar " << i;
    }
    // Where a sixth bar would stand (column 129) there is only the badge fill.
    EXPECT_EQ(canvas.pixel(131, 20), kDarkFill);
}

TEST(Painter, SmallBarsKeepTheirCornersAndTheBadgeCornerIsCut) {
    const Canvas canvas = paint_strip(wide({{1, Band::Ok}}), kLightPalette);
    const Pixel ok = {0x39, 0x9D, 0x57, 255};
    // Radius 2 on an 8-pixel bar cuts nothing: all four corners are painted.
    EXPECT_EQ(canvas.pixel(64, 12), ok);
    EXPECT_EQ(canvas.pixel(71, 12), ok);
    EXPECT_EQ(canvas.pixel(64, 41), ok);
    EXPECT_EQ(canvas.pixel(71, 41), ok);
    // The badge's frame corner leaves its outermost pixels transparent but paints the curve.
    EXPECT_EQ(canvas.pixel(3, 4)[3], 0);
    EXPECT_EQ(canvas.pixel(2, 17), kLightFrame);
    EXPECT_EQ(canvas.pixel(16, 3), kLightFrame);
}

TEST(Painter, BrandMarkVariantFollowsTheInk) {
    const RgbaImage& black = brand_image_black();
    const RgbaImage& white = brand_image_white();
    ASSERT_EQ(black.width, 34u);
    ASSERT_EQ(black.height, 34u);
    ASSERT_EQ(white.width, 34u);
    ASSERT_EQ(white.height, 34u);

    // Find a fully opaque pixel of the mark: there the canvas shows the mark's ink exactly.
    std::uint32_t c = 0, r = 0;
    bool found = false;
    for (r = 0; r < 34 && !found; ++r) {
        for (c = 0; c < 34 && !found; ++c)
            found = black.rgba[(r * 34 + c) * 4 + 3] == 255;
    }
    ASSERT_TRUE(found);
    --r, --c;
    const auto light = paint_strip(narrow(""), kLightPalette);
    const auto dark = paint_strip(narrow(""), kDarkPalette);
    const std::uint8_t* b = &black.rgba[(r * 34 + c) * 4];
    const std::uint8_t* w = &white.rgba[(r * 34 + c) * 4];
    EXPECT_EQ(light.pixel(17 + c, 10 + r), (Pixel{b[0], b[1], b[2], 255}));
    EXPECT_EQ(dark.pixel(17 + c, 10 + r), (Pixel{w[0], w[1], w[2], 255}));
    EXPECT_LT(b[0], 128);
    EXPECT_GT(w[0], 128);
}

TEST(Painter, LabelsStartWhereTheLayoutSays) {
    // Wide layout: the overflow label at 137 in the neutral colour, the percent label 47 further on.
    const Canvas canvas = paint_strip(wide({}, "87%", "+3"), kLightPalette);
    const Pixel neutral = {132, 134, 139, 255};
    const Pixel ink = {31, 34, 39, 255};
    EXPECT_EQ(canvas.pixel(137, 26), neutral);  // "+" row 4 is "#####"
    EXPECT_EQ(canvas.pixel(137 + 14, 28), neutral);
    EXPECT_EQ(canvas.pixel(184 + 3, 17), ink);  // "8" row 1 is ".###."
    EXPECT_EQ(canvas.pixel(184, 17), kLightFill);
    // After the last glyph a 17-pixel margin remains before the edge: 254 - (184 + 2 * 19 + 15) = 17.
    EXPECT_EQ(canvas.pixel(184 + 38 + 12, 35), ink);  // "%" row 7 is "#..##"
    EXPECT_EQ(canvas.pixel(184 + 38 + 15, 35), kLightFill);

    // An empty overflow label moves the percent label by 13.
    const Canvas shifted = paint_strip(narrow("1", ""), kLightPalette);
    EXPECT_EQ(shifted.pixel(64 + 13 + 6, 17), ink);  // "1" row 1 is "..#.."
    EXPECT_EQ(shifted.pixel(64 + 6, 17), kLightFill);

    // The em dash draws its middle row; characters without a glyph only advance.
    const Canvas dash = paint_strip(narrow("a\u2014"), kDarkPalette);
    EXPECT_EQ(dash.pixel(64 + 19, 26), (Pixel{237, 238, 242, 255}));
    EXPECT_EQ(dash.pixel(64 + 19 + 14, 28), (Pixel{237, 238, 242, 255}));
    EXPECT_EQ(dash.pixel(64 + 19, 25), kDarkFill);
    EXPECT_EQ(dash.pixel(64 + 6, 26), kDarkFill);
}

TEST(Painter, CanvasClipsAndIgnoresInvisibleSwatches) {
    Canvas canvas(10, 10);
    canvas.rounded_rect(8, 8, 5, 5, 0, {1.0f, 1, 2, 3});
    EXPECT_EQ(canvas.pixel(9, 9), (Pixel{1, 2, 3, 255}));
    canvas.rounded_rect(0, 0, 4, 4, 0, {0.0f, 9, 9, 9});
    canvas.rounded_rect(0, 0, 4, 4, 0, {-1.0f, 9, 9, 9});
    canvas.rounded_rect(0, 0, 0, 4, 0, {1.0f, 9, 9, 9});
    canvas.text(0, "8", {0.0f, 9, 9, 9});
    EXPECT_EQ(canvas.pixel(0, 0), (Pixel{0, 0, 0, 0}));
    // Opacity above 1 acts as 1.
    canvas.rounded_rect(0, 0, 1, 1, 0, {7.5f, 4, 5, 6});
    EXPECT_EQ(canvas.pixel(0, 0), (Pixel{4, 5, 6, 255}));
    // Text below the canvas is dropped (glyph tops are at row 17).
    canvas.text(0, "8888", {1.0f, 9, 9, 9});
    for (std::uint32_t y = 0; y < 10; ++y)
        EXPECT_NE(canvas.pixel(1, y), (Pixel{9, 9, 9, 255}));
}

// ---- Snapshots for a person to look at ---------------------------------------------------------------

TEST(Painter, WritesSnapshots) {
    const std::filesystem::path folder = TRAVIK_TRAY_SNAPSHOT_DIR;
    std::filesystem::create_directories(folder);
    struct Shot {
        const char* name;
        StripPaint paint;
        const Palette* palette;
    };
    StripPaint alert = wide({{0.95f, Band::Alert}, {0.6f, Band::Warn}, {0.3f, Band::Ok}}, "95%", "+2");
    alert.worst_band = Band::Alert;
    const std::vector<Shot> shots = {
        {"wide-light", wide({{0.42f, Band::Ok}, {0.7f, Band::Caution}, {0.1f, Band::Unconfirmed}}, "42%"),
         &kLightPalette},
        {"wide-dark", wide({{0.42f, Band::Ok}, {0.7f, Band::Caution}, {0.1f, Band::Unconfirmed}}, "42%"),
         &kDarkPalette},
        {"wide-alert-dark", alert, &kDarkPalette},
        {"wide-alert-light", alert, &kLightPalette},
        {"narrow-light", narrow("87%"), &kLightPalette},
        {"narrow-dark-refresh", narrow("\u27F3\u2014"), &kDarkPalette},
    };
    for (const auto& shot : shots) {
        Canvas canvas = paint_strip(shot.paint, *shot.palette);
        RgbaImage image{canvas.width(), canvas.height(), canvas.rgba()};
        auto png = encode_png(image);
        ASSERT_TRUE(png.ok()) << png.error().message;
        const auto path = folder / (std::string(shot.name) + ".png");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        // The snapshot reads back as the very same pixels.
        auto back = decode_png(*png);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->rgba, canvas.rgba()) << shot.name;
    }
}

}  // namespace
}  // namespace travik::tray
