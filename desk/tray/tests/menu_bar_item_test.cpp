// The quota item's rules (wanted flag, posting, palette choice, click filter, failure lines) over a
// recording status area. The real status area over D-Bus is tested in sni_status_area_test.cpp.
#include "travik/tray/menu_bar_item.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace travik::tray {
namespace {

// Records what the item asks of the status area; setting fail_create or fail_tooltip makes the
// matching call return that text as an error.
class RecordingStatusArea : public StatusArea {
  public:
    bool exists = false;
    int creations = 0;
    std::string tooltip;
    ItemImage image;
    ItemEventHandler handler;
    std::optional<std::string> fail_tooltip;
    // When set, create_item fails before touching any field, so exists stays false and creations
    // is not counted.
    std::optional<std::string> fail_create;
    int removals = 0;

    bool has_item() const override { return exists; }
    Result<void> create_item(ItemImage i, std::string t, ItemEventHandler h) override {
        if (fail_create)
            return Error{*fail_create};
        exists = true;
        ++creations;
        image = std::move(i);
        tooltip = std::move(t);
        handler = std::move(h);
        return {};
    }
    Result<void> set_tooltip(std::string t) override {
        if (fail_tooltip)
            return Error{*fail_tooltip};
        tooltip = std::move(t);
        return {};
    }
    Result<void> set_image(ItemImage i) override {
        image = std::move(i);
        return {};
    }
    // Counts every call and drops the handler, so no click can reach a removed item.
    void remove_item() override {
        ++removals;
        exists = false;
        handler = nullptr;
    }
};

// Builds a quota with one slot at 0.42 in band "ok"; tests vary only the tooltip, percent label
// and worst band.
MenuBarQuota quota(std::string tooltip, std::string percent = "42%", std::string worst = "ok") {
    MenuBarQuota q;
    q.density = "full";
    q.slots = {{0.42, "ok"}};
    q.worst_band = std::move(worst);
    q.percent_label = std::move(percent);
    q.tooltip = std::move(tooltip);
    return q;
}

class MenuBarItemTest : public testing::Test {
  protected:
    // A private context means posted steps run only when drain() iterates it. Members initialise
    // in declaration order, and main_thread and item depend on the members above them.
    GMainContext* context = g_main_context_new();
    GlibMainThread main_thread{context};
    RecordingStatusArea area;
    std::optional<Theme> theme;
    std::vector<IconRect> toggles;
    int panel_hides = 0;
    // The theme hook returns the test's optional theme, which is empty until a test sets it;
    // toggles records each rect and panel_hides counts hide requests.
    MenuBarItem item{
        main_thread, area,
        MenuBarItem::Hooks{[this] { return theme; }, [this](const IconRect& r) { toggles.push_back(r); },
                           [this] { ++panel_hides; }}};

    ~MenuBarItemTest() override { g_main_context_unref(context); }

    // Runs every posted step.
    void drain() {
        // Passing FALSE keeps the iteration from blocking, and it returns whether anything was
        // dispatched, so the loop stops once no posted step remains.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
};

TEST_F(MenuBarItemTest, FirstApplyCreatesThenUpdatesTheSameItem) {
    item.apply(quota("first"));
    // apply only posts the step, so nothing reaches the area yet.
    EXPECT_FALSE(area.exists) << "nothing happens before the main thread runs the step";
    drain();
    ASSERT_TRUE(area.exists);
    EXPECT_EQ(area.tooltip, "first");
    const auto first_image = area.image.rgba;

    item.apply(quota("second", "87%"));
    drain();
    EXPECT_EQ(area.creations, 1);
    EXPECT_EQ(area.tooltip, "second");
    // The image differs because the percent label changed from "42%" to "87%".
    EXPECT_NE(area.image.rgba, first_image);
    EXPECT_EQ(area.image.height, kStripHeight);
    EXPECT_EQ(area.image.width, strip_width(strip_paint_of(quota("second", "87%"))));
}

TEST_F(MenuBarItemTest, PaletteFollowsTheWindowThemeAndDefaultsToDark) {
    const auto paint = strip_paint_of(quota("t"));
    item.apply(quota("t"));
    drain();
    // With the theme still empty, the dark palette is chosen.
    EXPECT_EQ(area.image.rgba, paint_strip(paint, kDarkPalette).rgba());
    theme = Theme::Light;
    item.apply(quota("t"));
    drain();
    EXPECT_EQ(area.image.rgba, paint_strip(paint, kLightPalette).rgba());
}

TEST_F(MenuBarItemTest, AThemeChangeRepaintsTheLastQuotaButBringsNoRemovedItemBack) {
    item.theme_changed();
    EXPECT_FALSE(area.exists) << "no quota yet, nothing to paint";

    item.apply(quota("t"));
    drain();
    theme = Theme::Light;
    // No drain is needed here: the repaint takes effect during the call on this thread.
    item.theme_changed();
    EXPECT_EQ(area.creations, 1);
    EXPECT_EQ(area.image.rgba, paint_strip(strip_paint_of(quota("t")), kLightPalette).rgba());

    item.set_visible(false);
    item.set_visible(true);
    drain();
    theme = Theme::Dark;
    item.theme_changed();
    // Hiding removed the item and showing did not recreate it, so a theme change finds nothing to
    // repaint.
    EXPECT_FALSE(area.exists);
}

TEST_F(MenuBarItemTest, HiddenItemSkipsRepaintsUntilShownAndApplied) {
    item.apply(quota("shown"));
    drain();
    // The flag drops at once, so a repaint already posted is skipped too.
    item.apply(quota("posted before hiding"));
    // Hiding lowers the wanted flag at once; the apply step posted just before then finds it
    // lowered, and the removal also hides the panel.
    item.set_visible(false);
    EXPECT_FALSE(item.wanted());
    drain();
    EXPECT_FALSE(area.exists);
    EXPECT_EQ(area.removals, 1);
    EXPECT_EQ(panel_hides, 1);

    item.apply(quota("while hidden"));
    drain();
    EXPECT_FALSE(area.exists);

    // Hiding twice finds no item and changes nothing more.
    item.set_visible(false);
    drain();
    EXPECT_FALSE(area.exists);

    // Showing creates nothing until the next quota arrives.
    item.set_visible(true);
    drain();
    EXPECT_FALSE(area.exists);
    item.apply(quota("back"));
    drain();
    EXPECT_TRUE(area.exists);
    EXPECT_EQ(area.tooltip, "back");
}

// All four calls are queued before one drain; the result follows the last visibility call, so the
// final apply still creates the item.
TEST_F(MenuBarItemTest, CrossingVisibilityCallsEndAsTheLastStepLeavesThem) {
    item.set_visible(false);
    item.set_visible(true);
    item.apply(quota("after"));
    drain();
    EXPECT_TRUE(item.wanted());
    EXPECT_TRUE(area.exists);
}

TEST_F(MenuBarItemTest, OnlyALeftReleaseTogglesThePanel) {
    item.apply(quota("t"));
    drain();
    ASSERT_TRUE(area.handler);
    const IconRect rect{PhysicalPosition{100, 0}, PhysicalSize{0, 0}};
    struct Case {
        ItemEventKind kind;
        MouseButton button;
        ButtonState state;
        bool toggles;
    };
    // Only a left-button Click in the Up state toggles; double clicks, hovers and other buttons
    // all leave toggles unchanged.
    for (const Case c : {Case{ItemEventKind::Click, MouseButton::Left, ButtonState::Up, true},
                         Case{ItemEventKind::Click, MouseButton::Left, ButtonState::Down, false},
                         Case{ItemEventKind::Click, MouseButton::Right, ButtonState::Up, false},
                         Case{ItemEventKind::Click, MouseButton::Middle, ButtonState::Up, false},
                         Case{ItemEventKind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
                         Case{ItemEventKind::Enter, MouseButton::Left, ButtonState::Up, false},
                         Case{ItemEventKind::Move, MouseButton::Left, ButtonState::Up, false},
                         Case{ItemEventKind::Leave, MouseButton::Left, ButtonState::Up, false}}) {
        const std::size_t before = toggles.size();
        area.handler(ItemEvent{c.kind, c.button, c.state, rect});
        EXPECT_EQ(toggles.size() - before, c.toggles ? 1u : 0u);
    }
}

TEST_F(MenuBarItemTest, FailuresAreWarningsAndAFailedTooltipKeepsTheImage) {
    // A failed creation is reported as one line on stderr instead of being thrown.
    area.fail_create = "no status area";
    testing::internal::CaptureStderr();
    item.apply(quota("t"));
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tray] the menu bar item could not be redrawn: no status area\n");

    // After a failed creation the next repaint tries again.
    area.fail_create.reset();
    // Because exists stayed false, this repaint calls create_item again.
    item.apply(quota("t"));
    drain();
    ASSERT_TRUE(area.exists);
    const auto image = area.image.rgba;

    area.fail_tooltip = "tooltip refused";
    testing::internal::CaptureStderr();
    item.apply(quota("new", "99%", "alert"));
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tray] the menu bar item could not be redrawn: tooltip refused\n");
    // The new percent and band would change the image, so keeping the old one shows that a failed
    // tooltip ends the redraw before set_image.
    EXPECT_EQ(area.image.rgba, image);
}

// redraw and remove_step are called directly from a thread other than the one that built
// main_thread; each prints a refusal and leaves the area untouched.
TEST_F(MenuBarItemTest, StepsOffTheMainThreadRefuseToAct) {
    std::string lines;
    std::thread other([&] {
        testing::internal::CaptureStderr();
        item.redraw(quota("t"));
        item.remove_step(false);
        lines = testing::internal::GetCapturedStderr();
    });
    other.join();
    EXPECT_EQ(lines,
              "[tray] the menu bar item could not be redrawn: the menu bar item may only be touched from the "
              "main thread\n"
              "[tray] the menu bar item could not be removed: the menu bar item may only be touched from the "
              "main thread\n");
    EXPECT_FALSE(area.exists);
    EXPECT_EQ(area.removals, 0);
}

TEST_F(MenuBarItemTest, CallsFromOtherThreadsArePostedInOrder) {
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            item.apply(quota(std::to_string(i)));
    });
    other.join();
    drain();
    // Fifty applies posted from one thread run in order: the first one creates the item, the rest
    // update it, and the last tooltip wins.
    EXPECT_EQ(area.creations, 1);
    EXPECT_EQ(area.tooltip, "49");
}

}  // namespace
}  // namespace travik::tray
