// The panel controller over a recording stand-in for the window framework: the window seam is the one
// thing here that cannot be reached for real until the web-view shell is plugged in.
#include "travik/tray/panel.h"

#include <gtest/gtest.h>

#include <map>

namespace travik::tray {
namespace {

using namespace std::chrono_literals;

// One fake window's recorded state: visibility, scale factor, physical inner size, the last outer
// position set, every script evaluated in order, and how many times focus was called.
struct FakeWindow {
    bool visible = false;
    double scale = 1;
    PhysicalSize inner{520, 700};
    std::optional<PhysicalPosition> position;
    std::vector<std::string> scripts;
    int focus_count = 0;
};

// Implements PanelWindows over a map of FakeWindow keyed by label. Each mutating call is appended
// to `calls` as "verb label" and fails with the mapped text when that key is in `failures`. The
// two flags make the scale and size reads fail instead.
class FakeWindows : public PanelWindows {
  public:
    // std::less<> makes the map transparent, so the string_view labels the controller passes can
    // be looked up without building a std::string.
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::optional<panel_geometry::WorkArea> area = panel_geometry::WorkArea{0, 0, 3024, 1964};
    double panel_scale = 2;
    std::function<void()> focus_lost;
    std::vector<std::string> calls;               // "verb label", in order
    std::map<std::string, std::string> failures;  // "verb label" -> error text
    bool vanish_after_build = false;
    bool scale_unreadable = false;
    bool size_unreadable = false;

    // The call is recorded before the failure check, so a failing call still shows up in `calls`.
    Result<void> maybe_fail(const std::string& call) {
        calls.push_back(call);
        if (auto it = failures.find(call); it != failures.end())
            return Error{it->second};
        return {};
    }

    bool exists(std::string_view label) override { return windows.count(label) > 0; }
    // Checks the definition the controller passes, then creates the window at panel_scale with
    // 520x700 logical turned into physical, e.g. 1040x1400 at scale 2. With vanish_after_build it
    // reports success but adds no window. The focus-loss callback is kept so tests can fire it
    // through focus_lost().
    Result<void> build_panel(const PanelDefinition& definition,
                             std::function<void()> on_focus_lost) override {
        TRAVIK_TRY(maybe_fail("build " + definition.label));
        EXPECT_FALSE(definition.visible);
        EXPECT_EQ(definition.title, "Uso & limites");
        EXPECT_EQ(definition.page, "index.html?window=menubar");
        if (!vanish_after_build) {
            FakeWindow window;
            window.scale = panel_scale;
            window.inner = {static_cast<std::uint32_t>(520 * panel_scale),
                            static_cast<std::uint32_t>(700 * panel_scale)};
            windows[definition.label] = window;
        }
        focus_lost = std::move(on_focus_lost);
        return {};
    }
    Result<bool> is_visible(std::string_view label) override { return windows.find(label)->second.visible; }
    Result<double> scale_factor(std::string_view label) override {
        if (scale_unreadable)
            return make_error("no scale");
        return windows.find(label)->second.scale;
    }
    Result<PhysicalSize> inner_size(std::string_view label) override {
        if (size_unreadable)
            return make_error("no size");
        return windows.find(label)->second.inner;
    }
    // The point is ignored, so a test chooses the icon's monitor by setting `area`.
    Result<std::optional<panel_geometry::WorkArea>> work_area_at(double, double) override { return area; }
    // The panel's own monitor, apart from the icon's so that a test can tell which one was asked.
    std::optional<panel_geometry::WorkArea> panel_area = panel_geometry::WorkArea{0, 0, 2880, 1800};
    Result<std::optional<panel_geometry::WorkArea>> current_work_area(std::string_view) override {
        return panel_area;
    }
    Result<void> set_outer_position(std::string_view label, PhysicalPosition position) override {
        TRAVIK_TRY(maybe_fail("move " + std::string(label)));
        windows.find(label)->second.position = position;
        return {};
    }
    // Stores the logical size back as physical with the window's own scale, truncated: 884 logical
    // at scale 2 becomes 1768, which the fit tests compare as 884u * 2.
    Result<void> set_inner_size(std::string_view label, LogicalSize size) override {
        TRAVIK_TRY(maybe_fail("resize " + std::string(label)));
        auto& w = windows.find(label)->second;
        w.inner = {static_cast<std::uint32_t>(size.width * w.scale),
                   static_cast<std::uint32_t>(size.height * w.scale)};
        return {};
    }
    Result<void> show(std::string_view label) override {
        TRAVIK_TRY(maybe_fail("show " + std::string(label)));
        windows.find(label)->second.visible = true;
        return {};
    }
    Result<void> hide(std::string_view label) override {
        TRAVIK_TRY(maybe_fail("hide " + std::string(label)));
        windows.find(label)->second.visible = false;
        return {};
    }
    Result<void> focus(std::string_view label) override {
        TRAVIK_TRY(maybe_fail("focus " + std::string(label)));
        ++windows.find(label)->second.focus_count;
        return {};
    }
    Result<void> evaluate_script(std::string_view label, std::string script) override {
        TRAVIK_TRY(maybe_fail("script " + std::string(label)));
        windows.find(label)->second.scripts.push_back(std::move(script));
        return {};
    }
};

// Each test gets a fresh fake and a controller whose clock reads `now`, so tests move time by
// adding to `now` instead of sleeping.
class PanelTest : public testing::Test {
  protected:
    FakeWindows windows;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 100s;
    // Declared after `windows` and `now`, so both are already constructed when the controller is.
    PanelController panel{windows, [this] { return now; }};

    // The right-edge icon at scale 2: the panel lands at (1976, 56) and its arrow at 511 logical px.
    const IconRect icon{PhysicalPosition{2990, 0}, PhysicalSize{20, 48}};

    // at() throws when the panel was never built, which gtest reports as a failure instead of
    // inserting an empty window into the map.
    FakeWindow& menubar() { return windows.windows.at("menubar"); }

    // Returns whatever the toggle wrote to stderr, so a test can require silence or exactly one
    // warning line.
    std::string toggle_warnings(const IconRect& rect) {
        testing::internal::CaptureStderr();
        panel.toggle(rect);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(PanelTest, FirstClickBuildsHiddenThenPlacesBeforeShowing) {
    // Build, move, script, show and focus all run in this one toggle, and none of them may write a
    // warning.
    EXPECT_EQ(toggle_warnings(icon), "");
    ASSERT_TRUE(windows.exists("menubar"));
    EXPECT_TRUE(menubar().visible);
    EXPECT_EQ(menubar().focus_count, 1);
    ASSERT_TRUE(menubar().position.has_value());
    EXPECT_EQ(menubar().position->x, 1976);
    EXPECT_EQ(menubar().position->y, 56);
    EXPECT_EQ(
        menubar().scripts,
        std::vector<std::string>{"document.documentElement.style.setProperty('--menubar-arrow-x','511px')"});
    // The window never shows at a default position: the move comes before the show.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"build menubar", "move menubar", "script menubar",
                                                       "show menubar", "focus menubar"}));
}

// A click on a visible panel hides it without recording a focus-loss time, which is why the third
// toggle is not swallowed.
TEST_F(PanelTest, ClickWhileVisibleHidesWithoutStampingTheDebounce) {
    panel.toggle(icon);
    panel.toggle(icon);
    EXPECT_FALSE(menubar().visible);
    // No stamp: the very next click opens it again.
    panel.toggle(icon);
    EXPECT_TRUE(menubar().visible);
}

TEST_F(PanelTest, FocusLossAfterOwnHideDoesNotSwallowTheNextClick) {
    // Hiding a focused window makes the desktop report a focus loss right after it.
    panel.toggle(icon);
    panel.toggle(icon);
    // Fires the callback the controller gave build_panel, standing for the desktop's late
    // focus-loss report after a hide the controller made itself, once after a click and once after
    // hide().
    windows.focus_lost();
    panel.toggle(icon);
    EXPECT_TRUE(menubar().visible);

    panel.hide();
    windows.focus_lost();
    panel.toggle(icon);
    EXPECT_TRUE(menubar().visible);
}

TEST_F(PanelTest, FocusLossDebounceSwallowsOneClickOnly) {
    struct Case {
        std::chrono::milliseconds after;
        bool opens;
    };
    // Each case loses focus at `now` and clicks `after` later: 399 ms is swallowed, 400 ms opens,
    // 0 ms is swallowed, the same window click_swallowed has.
    for (const Case c : {Case{399ms, false}, Case{400ms, true}, Case{0ms, false}}) {
        panel.toggle(icon);
        ASSERT_TRUE(menubar().visible);
        windows.focus_lost();
        // A focus loss on a visible panel hides it and stamps the time.
        EXPECT_FALSE(menubar().visible);
        now += c.after;
        panel.toggle(icon);
        EXPECT_EQ(menubar().visible, c.opens) << c.after.count() << " ms";
        // The stamp was consumed either way: a further click toggles normally.
        if (!c.opens) {
            panel.toggle(icon);
            EXPECT_TRUE(menubar().visible);
        }
        panel.toggle(icon);
        EXPECT_FALSE(menubar().visible);
        // Ten seconds on, the next case's stamp cannot overlap this one's.
        now += 10s;
    }
}

TEST_F(PanelTest, OpenAppClearsTheStampAndRaisesMainOrSignin) {
    panel.toggle(icon);
    // This leaves a stamp at `now`; with time unchanged, the toggle after open_app would be
    // swallowed unless open_app cleared it.
    windows.focus_lost();
    // Putting windows straight into the fake's map makes them exist to the controller without
    // building them.
    windows.windows["signin"] = FakeWindow{};

    testing::internal::CaptureStdout();
    panel.open_app();
    // The note is written only when neither "main" nor "signin" exists.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(windows.windows["signin"].visible);
    EXPECT_EQ(windows.windows["signin"].focus_count, 1);

    // The stamp is gone: a click right away opens the panel.
    panel.toggle(icon);
    EXPECT_TRUE(menubar().visible);

    // "main" wins over "signin"; the panel is hidden first.
    windows.windows["main"] = FakeWindow{};
    panel.open_app();
    EXPECT_FALSE(menubar().visible);
    EXPECT_TRUE(windows.windows["main"].visible);
    // Signin's focus count stays 1, so only "main" was raised.
    EXPECT_EQ(windows.windows["signin"].focus_count, 1);
}

TEST_F(PanelTest, OpenAppWithoutWindowsWritesTheNote) {
    testing::internal::CaptureStdout();
    panel.open_app();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[tray] there is no window to raise; the gate opens one when it applies\n");

    windows.windows["main"] = FakeWindow{};
    // Show and focus both fail, yet only the show failure is written, as one line.
    windows.failures["show main"] = "the window is gone";
    windows.failures["focus main"] = "ignored";
    testing::internal::CaptureStderr();
    panel.open_app();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tray] the main window refused to show: the window is gone\n");
}

// failing_call is a `failures` key, or "vanish" for a build that leaves no window; line is the
// exact stderr one toggle must write.
struct ToggleFailure {
    std::string name;
    std::string failing_call;
    std::string line;
};

// Tests are listed by case name.
void PrintTo(const ToggleFailure& c, std::ostream* os) {
    *os << c.name;
}

// Mixing the fixture with a parameter gives every case a fresh controller and fake.
class PanelToggleFailure : public PanelTest, public testing::WithParamInterface<ToggleFailure> {};

TEST_P(PanelToggleFailure, WritesOneLine) {
    const auto& c = GetParam();
    if (c.failing_call == "vanish") {
        windows.vanish_after_build = true;
    } else {
        windows.failures[c.failing_call] = "refused by the test";
    }
    EXPECT_EQ(toggle_warnings(icon), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelToggleFailure,
    testing::ValuesIn(std::vector<ToggleFailure>{
        {"Build", "build menubar", "[tray] the panel could not be opened: refused by the test\n"},
        {"Vanished", "vanish",
         "[tray] the panel could not be opened: the panel window disappeared right after being built\n"},
        {"Move", "move menubar", "[tray] the panel could not be opened: refused by the test\n"},
        {"Show", "show menubar", "[tray] the panel could not be opened: refused by the test\n"},
        {"Focus", "focus menubar", "[tray] the panel could not be opened: refused by the test\n"},
        // A page that refuses the arrow script still gets its panel.
        {"ArrowScriptIsSilent", "script menubar", ""},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST_F(PanelTest, UnreadableScaleAndSizeFallBack) {
    windows.scale_unreadable = true;
    windows.size_unreadable = true;
    // At scale 1 the logical icon rectangle is used as physical, so this reproduces the
    // CentredUnderIcon geometry case.
    windows.area = panel_geometry::WorkArea{0, 0, 2000, 2000};
    panel.toggle(IconRect{LogicalPosition{1000, 0}, LogicalSize{20, 24}});
    // Scale 1 and height 700: the logical rectangle is taken as physical.
    EXPECT_EQ(menubar().position->x, 750);
    EXPECT_EQ(menubar().position->y, 32);
    ASSERT_TRUE(panel.last_icon_rect().has_value());
    // x stays 1000 because scale 1 leaves the stored rectangle unchanged.
    EXPECT_DOUBLE_EQ(panel.last_icon_rect()->x, 1000);
}

TEST_F(PanelTest, LogicalIconRectIsScaledAndRemembered) {
    // At the fake's scale 2 this becomes 2990, 20 and 48, the fixture's icon, so the panel lands
    // at 1976 as in the first test.
    panel.toggle(IconRect{LogicalPosition{1495, 0}, LogicalSize{10, 24}});
    const auto stored = panel.last_icon_rect();
    ASSERT_TRUE(stored.has_value());
    EXPECT_DOUBLE_EQ(stored->x, 2990);
    EXPECT_DOUBLE_EQ(stored->width, 20);
    EXPECT_DOUBLE_EQ(stored->height, 48);
    EXPECT_EQ(menubar().position->x, 1976);
}

TEST_F(PanelTest, FitResizesAndPlacesAgain) {
    // Never built: nothing happens, nothing is written.
    testing::internal::CaptureStderr();
    // Fit on a panel that was never built makes no window call at all.
    panel.fit(400);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(windows.calls.empty());

    panel.toggle(icon);
    windows.area = panel_geometry::WorkArea{0, 0, 3024, 1800};  // 900 logical at scale 2
    panel.fit(5000);
    // 5000 is clamped to 884, 16 below the area's 900 logical, and stored as 1768 physical.
    EXPECT_EQ(menubar().inner.height, 884u * 2);
    // A second arrow script shows that fit placed the panel again.
    EXPECT_EQ(menubar().scripts.size(), 2u);
    panel.fit(333.5);
    EXPECT_EQ(menubar().inner.height, 334u * 2);
    // The top stays 56: it comes from the icon, not from the panel's height.
    EXPECT_EQ(menubar().position->y, 56);
    panel.fit(50);
    EXPECT_EQ(menubar().inner.height, 200u * 2);
    // Fitting never shows, hides or focuses.
    EXPECT_TRUE(menubar().visible);
    EXPECT_EQ(menubar().focus_count, 1);
}

TEST_F(PanelTest, FitWithoutIconStaysWithinThePanelsMonitorAndDoesNotMove) {
    // A panel that exists but was never opened by a click has no icon rectangle to fit under: its own
    // monitor bounds it (1800 physical at scale 2 is 900 logical), however much its page asks for.
    ASSERT_TRUE(windows.build_panel(panel_definition(), [] {}).ok());
    // Dropping the direct build's entry leaves only fit's calls: four resizes, with no move or
    // script, since there is no icon rectangle to place under.
    windows.calls.clear();
    for (const double asked : {4321.4, 1e12, 1.7e308}) {
        panel.fit(asked);
        EXPECT_EQ(menubar().inner.height, 884u * 2) << asked;
    }
    panel.fit(333.5);
    EXPECT_EQ(menubar().inner.height, 334u * 2);
    EXPECT_EQ(windows.calls, std::vector<std::string>(4, "resize menubar"));
    // Off every monitor, it stays within its creation height.
    windows.panel_area.reset();
    panel.fit(1e12);
    // With no monitor the cap is the 700 logical creation height, 1400 physical.
    EXPECT_EQ(menubar().inner.height, 700u * 2);
}

TEST_F(PanelTest, FitFailuresAreWarnings) {
    panel.toggle(icon);
    windows.failures["resize menubar"] = "too tall";
    testing::internal::CaptureStderr();
    panel.fit(600);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tray] the panel could not be resized: too tall\n");

    windows.failures.clear();
    windows.failures["move menubar"] = "cannot move";
    testing::internal::CaptureStderr();
    panel.fit(600);
    // A move failing after a successful resize is written under the same "could not be resized"
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tray] the panel could not be resized: cannot move\n");
}

}  // namespace
}  // namespace travik::tray
