// The panel controller and the raising of the work window on the window host's headless backend: real windows
// as the host keeps them (records with geometry, visibility, focus, evaluated scripts and dialogs), driven
// from the threads the application drives them from.
#include "travik/tray/webshell_adapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "headless_shell.h"
#include "travik/webshell/headless.h"

namespace travik::tray {
namespace {

using namespace std::chrono_literals;
namespace ws = webshell;
using travik::testing::HeadlessShell;
using travik::testing::on_main;
using travik::testing::plain_window;

ws::Monitor retina_monitor() {
    return travik::testing::whole_screen_monitor(3024, 1964, 2);
}

TEST(TrayOnWindowHost, PanelOpensPlacedHidesOnFocusLossFitsAndHandsOver) {
    HeadlessShell shell(retina_monitor());
    WebshellPanelWindows windows(shell.app(), {{"window.__failureScript = 1;"}, ws::DataStoreId{7}});
    auto now = std::chrono::steady_clock::time_point{} + 100s;
    PanelController panel(windows, [&] { return now; });
    const IconRect icon{PhysicalPosition{2990, 0}, PhysicalSize{20, 48}};

    shell.run([&](ws::AppHandle& app) {
        // The item's click arrives on the main thread.
        on_main(app, [&] { panel.toggle(icon); });
        auto menubar = app.window("menubar");
        ASSERT_TRUE(menubar.has_value());
        auto record = ws::headless::record(*menubar);
        ASSERT_TRUE(record.ok());
        EXPECT_FALSE(record->definition.visible);
        EXPECT_FALSE(record->definition.focused);
        EXPECT_FALSE(record->definition.decorations);
        EXPECT_TRUE(record->definition.transparent);
        EXPECT_TRUE(record->definition.always_on_top);
        EXPECT_EQ(record->definition.url.text(), "index.html?window=menubar");
        EXPECT_EQ(record->definition.title, "Uso & limites");
        EXPECT_EQ(record->definition.data_store_identifier, ws::DataStoreId{7});
        EXPECT_TRUE(record->visible_on_all_workspaces);
        EXPECT_TRUE(record->visible);
        EXPECT_TRUE(record->focused);
        EXPECT_EQ(record->position.x, 1976);
        EXPECT_EQ(record->position.y, 56);
        auto scripts = ws::headless::evaluated_scripts(*menubar);
        ASSERT_TRUE(scripts.ok());
        ASSERT_FALSE(scripts->empty());
        EXPECT_EQ(scripts->back(), "document.documentElement.style.setProperty('--menubar-arrow-x','511px')");
        auto injected = ws::headless::injected_scripts(*menubar);
        ASSERT_TRUE(injected.ok());
        EXPECT_EQ(injected->back(), "window.__failureScript = 1;");

        // Another window takes the focus: the panel hides, and a click right after does not reopen it.
        auto main = app.create_window(plain_window("main"));
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(main->focus().ok());
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        on_main(app, [&] { panel.toggle(icon); });
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        on_main(app, [&] { panel.toggle(icon); });
        EXPECT_TRUE(ws::headless::record(*menubar)->visible);

        // The page asks for more height than the screen has (982 logical): it gets 966, and the panel
        // moves up so that its bottom keeps the 8-pixel margin (1964 - 1932 - 8 = 24).
        panel.fit(5000);
        record = ws::headless::record(*menubar);
        EXPECT_DOUBLE_EQ(record->inner_size.height, 966);
        EXPECT_DOUBLE_EQ(record->inner_size.width, 520);
        EXPECT_EQ(record->position.x, 1976);
        EXPECT_EQ(record->position.y, 24);

        // "Providers": the panel hides and the work window comes forward.
        ::testing::internal::CaptureStdout();
        panel.open_app();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        EXPECT_TRUE(ws::headless::record(*main)->visible);
        EXPECT_TRUE(ws::headless::record(*main)->focused);
    });
}

TEST(TrayOnWindowHost, RaiseWorkWindowRestoresAMinimisedMain) {
    HeadlessShell shell(retina_monitor());
    shell.run([&](ws::AppHandle& app) {
        raise_work_window(app);  // no work window yet: nothing happens
        auto main = app.create_window(plain_window("main"));
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(main->show().ok());
        ASSERT_TRUE(ws::headless::minimize(*main).ok());
        raise_work_window(app);
        auto record = ws::headless::record(*main);
        EXPECT_FALSE(record->minimized);
        EXPECT_TRUE(record->visible);
        EXPECT_TRUE(record->focused);
    });
}

}  // namespace
}  // namespace travik::tray
