// The window gate on the headless window host: which windows exist after a swap, how they are built, what
// the gate says, and how swaps from several threads follow one another.
#include <unistd.h>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "headless_app.h"
#include "travik/app/setup.h"
#include "travik/app/window_gate.h"
#include "travik/renderer/observability.h"

namespace travik::app {
namespace {

namespace headless = webshell::headless;
using testing::HeadlessApp;
using testing::record_of;
using travik::testing::CapturedOutput;

// Whether the host has a window with this label right now; the lookup gives an empty optional when
// none exists, so this only reads and never opens anything.
bool exists(const webshell::AppHandle& app, std::string_view label) {
    return app.window(label).has_value();
}

// The splash is opened first so that the entitled swap has a window to close; the gate then builds
// "main" from the Development environment and sends the splash a close request.
TEST(WindowGate, EntitledFromTheSplashOpensTheWorkWindowAndClosesTheSplash) {
    HeadlessApp harness;
    CapturedOutput out(STDOUT_FILENO);
    harness.run([&](webshell::AppHandle app) {
        // The main window's check below derives the store again from the same name and expects an
        // equal value, so equal names must give equal identifiers.
        const auto profile_store = platform::derive_data_store_identifier("travik-oru-test");
        ASSERT_TRUE(open_splash_window(app, platform::AppEnvironment::Development, profile_store).ok());
        // One store for every window: one web context, one network process.
        EXPECT_EQ(record_of(app, "splash").definition.data_store_identifier,
                  webview_data_store(profile_store));
        // true means entitled, so the gate moves to the main window.
        apply_auth_gate_to_windows(app, true);

        const auto main = record_of(app, "main");
        EXPECT_EQ(main.title, "Oxlen — Dev");
        EXPECT_TRUE(main.visible);
        EXPECT_TRUE(main.focused);
        // The work window loads the bare page, while the sign-in window adds "?window=signin" to
        // it.
        EXPECT_EQ(main.definition.url.text(), "index.html");
        EXPECT_EQ(main.definition.init_scripts,
                  (std::vector<std::string>{std::string(renderer::RENDERER_FAILURE_SCRIPT)}));
        EXPECT_EQ(main.definition.data_store_identifier,
                  webview_data_store(platform::derive_data_store_identifier("travik-oru-test")));
        EXPECT_FALSE(exists(app, "signin"));
        // The splash got a close request, which nothing vetoes.
        EXPECT_TRUE(testing::eventually([&] { return !exists(app, "splash"); }));
    });
    // Only stdout is captured here; one swap writes a "moving" note before it acts and an "on"
    // note once it is done.
    EXPECT_EQ(out.finish(),
              "[auth] the gate is moving to the main window\n[auth] the gate is on the main window\n");
}

TEST(WindowGate, SigningOutSwapsToTheSignInWindowAndDestroysTheWorkWindowWithoutACloseRequest) {
    // Counts every close_requested event the host delivers; the check after run expects none, so
    // releasing the work window must destroy it without asking it to close.
    std::atomic<int> close_requests{0};
    testing::HeadlessOptions options;
    options.window_events = [&](const webshell::Window&, webshell::WindowEvent& event) {
        if (event.kind == webshell::WindowEvent::Kind::close_requested)
            ++close_requests;
    };
    HeadlessApp harness(options);
    harness.run([&](webshell::AppHandle app) {
        // The first swap gives the sign-out a work window to release.
        apply_auth_gate_to_windows(app, true);
        ASSERT_TRUE(exists(app, "main"));
        apply_auth_gate_to_windows(app, false);

        // The swap returns once the released window is gone.
        EXPECT_FALSE(exists(app, "main"));
        const auto signin = record_of(app, "signin");
        EXPECT_EQ(signin.title, "Oxlen — Dev");
        EXPECT_EQ(signin.definition.url.text(), "index.html?window=signin");
        // The sign-in window opens at 960 by 820, can shrink no further than 640 by 620, and is
        // centred and kept on screen.
        EXPECT_EQ(signin.definition.inner_size, (webshell::LogicalSize{960, 820}));
        EXPECT_EQ(signin.definition.min_width, 640);
        EXPECT_EQ(signin.definition.min_height, 620);
        EXPECT_TRUE(signin.definition.resizable);
        EXPECT_TRUE(signin.definition.center);
        EXPECT_TRUE(signin.definition.prevent_overflow);
        EXPECT_EQ(signin.definition.init_scripts,
                  (std::vector<std::string>{std::string(renderer::RENDERER_FAILURE_SCRIPT)}));
        EXPECT_TRUE(signin.visible);
        EXPECT_TRUE(signin.focused);
    });
    EXPECT_EQ(close_requests.load(), 0);
}

TEST(WindowGate, ASwapToTheOnlyOpenWindowLeavesItAsItIs) {
    HeadlessApp harness;
    CapturedOutput out(STDOUT_FILENO);
    harness.run([&](webshell::AppHandle app) {
        apply_auth_gate_to_windows(app, true);
        // Hiding the window first shows whether the second swap would show it again.
        ASSERT_TRUE(app.window("main")->hide().ok());
        apply_auth_gate_to_windows(app, true);
        // Not shown again: the user's arrangement is left alone.
        EXPECT_FALSE(record_of(app, "main").visible);
        EXPECT_FALSE(exists(app, "signin"));
    });
    // A swap that changes nothing still writes both notes.
    EXPECT_EQ(out.finish(),
              "[auth] the gate is moving to the main window\n[auth] the gate is on the main window\n"
              "[auth] the gate is moving to the main window\n[auth] the gate is on the main window\n");
}

TEST(WindowGate, AManifestWithoutAWorkWindowLeavesEveryWindowInPlace) {
    config::ApplicationManifest manifest = config::application_manifest();
    // With no windows declared, the manifest has no "main" definition for the gate to build.
    manifest.windows.clear();
    HeadlessApp harness;
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput errors(STDERR_FILENO);
    harness.run([&](webshell::AppHandle app) {
        ASSERT_TRUE(open_splash_window(app, platform::AppEnvironment::Development,
                                       platform::derive_data_store_identifier("travik-oru-test"))
                        .ok());
        // This swap uses the default manifest: it opens the sign-in window and closes the splash.
        apply_auth_gate_to_windows(app, false);
        // Building "main" fails here, so the error goes to stderr and the sign-in window is not
        // released.
        apply_auth_gate_to_windows(app, true, manifest);
        EXPECT_TRUE(exists(app, "signin"));
        EXPECT_FALSE(exists(app, "main"));
    });
    EXPECT_EQ(
        errors.finish(),
        "[auth] the main window could not be opened: the application manifest declares no \"main\" window\n");
    // The first swap closed the splash; the failed one wrote no closing note.
    EXPECT_EQ(out.finish(),
              "[auth] the gate is moving to the signin window\n[auth] the gate is on the signin window\n"
              "[auth] the gate is moving to the main window\n");
}

TEST(WindowGate, SwapsFromSeveralThreadsRunOneAfterAnother) {
    HeadlessApp harness;
    CapturedOutput out(STDOUT_FILENO);
    harness.run([&](webshell::AppHandle app) {
        std::vector<std::thread> swappers;
        for (int i = 0; i < 6; ++i)
            swappers.emplace_back([app, i] { apply_auth_gate_to_windows(app, i % 2 == 0); });
        for (auto& swapper : swappers)
            swapper.join();
        // Exactly one of the two windows is left, whichever swap ran last.
        EXPECT_NE(exists(app, "main"), exists(app, "signin"));
    });
    // Each swap's two notes follow each other: no swap started while another was under way.
    std::istringstream lines(out.finish());
    std::string moving;
    std::string on;
    int swaps = 0;
    // Notes are read two lines at a time, one pair for each swap.
    while (std::getline(lines, moving) && std::getline(lines, on)) {
        ++swaps;
        // rfind at position 0 returns 0 only when the line starts with that prefix.
        ASSERT_EQ(moving.rfind("[auth] the gate is moving to the ", 0), 0u) << moving;
        EXPECT_EQ(on, "[auth] the gate is on the " +
                          moving.substr(std::string("[auth] the gate is moving to the ").size()));
    }
    // Six threads made six swaps, so there are twelve lines in six ordered pairs.
    EXPECT_EQ(swaps, 6);
}

TEST(WindowGate, CloseWindowOfAMissingWindowDoesNothing) {
    HeadlessApp harness;
    CapturedOutput errors(STDERR_FILENO);
    // No splash was ever opened, and closing it must write nothing to stderr.
    harness.run([&](webshell::AppHandle app) { close_window(app, "splash"); });
    EXPECT_EQ(errors.finish(), "");
}

TEST(WindowGate, OpenMainWindowKeepsAnExistingOne) {
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        const auto id = platform::derive_data_store_identifier("x");
        ASSERT_TRUE(open_main_window(app, platform::AppEnvironment::Release, id).ok());
        // A second open finds "main" already there, so the Release title stays and the Production
        // one is never applied.
        ASSERT_TRUE(open_main_window(app, platform::AppEnvironment::Production, id).ok());
        EXPECT_EQ(record_of(app, "main").title, "Oxlen — Release");
        EXPECT_EQ(app.windows().size(), 1u);
    });
}

}  // namespace
}  // namespace travik::app
