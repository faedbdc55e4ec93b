// The run-event and window-event handlers on the headless window host, with the ordered shutdown over the
// stand-in core: which triggers run the teardown, with which reason, and which ones are held back.
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "captured_output.h"
#include "headless_app.h"
#include "standin_link.h"
#include "travik/app/run_events.h"
#include "travik/app/setup.h"
#include "travik/app/shutdown.h"
#include "travik/app/window_gate.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::HeadlessApp;
using testing::StandInLink;
using travik::testing::CapturedOutput;

class NoTerminals final : public TerminalShutdown {
  public:
    void refuse_spawns_and_kill_all() override {}
    void when_terminations_settle() override {}
};

// A started link, a coordinator over it, and a headless host with both handlers installed.
struct Shell {
    // The link is started before the coordinator and the harness take its gateway and runtime. The
    // window handler is bound to the same coordinator that each run handler later receives, so
    // both kinds of event feed one teardown.
    explicit Shell(json scenario = json::object()) : link(std::move(scenario)) {
        link.start();
        coordinator = std::make_shared<ShutdownCoordinator>(link.gateway(), std::make_shared<NoTerminals>(),
                                                            link.runtime(), ShutdownCoordinator::Options{});
        // The flag starts false, so exit requests go through unless a test sets it.
        prevent_exit = std::make_shared<std::atomic<bool>>(false);
        testing::HeadlessOptions options;
        options.runtime = link.runtime();
        options.gateway = link.gateway();
        options.window_events = window_event_handler(coordinator);
        harness.emplace(options);
    }

    // Each call builds a fresh run handler over the shared flag and coordinator. With exit_after
    // false, the loop is ended by the drive function or by the teardown's own exit request, not by
    // the harness.
    int run(const std::function<void(webshell::AppHandle)>& drive, bool exit_after = true) {
        return harness->run(drive,
                            run_event_handler({link.runtime(), link.gateway(), prevent_exit, coordinator}),
                            exit_after);
    }

    // Triggers come back in recorded order. An entry without a trigger shows as an empty string,
    // so an unexpected call still changes the vector.
    std::vector<std::string> triggers() const {
        std::vector<std::string> out;
        for (const auto& entry : link.record("shutdown-requested"))
            out.push_back(entry.value("trigger", ""));
        return out;
    }

    StandInLink link;
    std::shared_ptr<ShutdownCoordinator> coordinator;
    std::shared_ptr<std::atomic<bool>> prevent_exit;
    std::optional<HeadlessApp> harness;
};

// A ShutDown state after run returns shows that the teardown finished before the loop ended.
TEST(RunEvents, AnExitRequestRunsTheTeardownBeforeTheLoopEnds) {
    Shell shell;
    const int status = shell.run([](webshell::AppHandle) {});
    EXPECT_EQ(status, 0);
    // The harness asks with code 0: "will-quit".
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"will-quit"}));
    EXPECT_EQ(shell.link.gateway()->supervisor()->state().kind, rpc::SidecarState::Kind::ShutDown);
}

TEST(RunEvents, WhileTheRefusalDialogIsUpEveryExitRequestIsRefused) {
    Shell shell;
    std::atomic<bool> alive_after_request{false};
    const int status = shell.run(
        [&](webshell::AppHandle app) {
            // Standing for the refusal dialog being up: the run handler has to refuse the request
            // that follows.
            shell.prevent_exit->store(true);
            ASSERT_TRUE(app.request_exit(0).ok());
            // The loop still serves work queued after the request: the request was refused.
            std::promise<void> served;
            // The posted task only runs if the loop survived the refused request, and the
            // coordinator must not have started either.
            ASSERT_TRUE(app.post([&] { served.set_value(); }).ok());
            served.get_future().wait();
            alive_after_request = !shell.coordinator->started();
            shell.prevent_exit->store(false);
            (void)app.request_exit(0);
        },
        /*exit_after=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(alive_after_request.load());
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"will-quit"}));
}

TEST(RunEvents, ClosingTheWorkWindowIsHeldUntilTheTeardownRanThenTheAppExits) {
    Shell shell;
    std::atomic<bool> kept_during_teardown{false};
    const int status = shell.run(
        [&](webshell::AppHandle app) {
            // With true, the gate leaves the window labelled main; with false, as in the next
            // test, the one labelled signin.
            apply_auth_gate_to_windows(app, true);
            ASSERT_TRUE(app.window("main")->close().ok());
            ASSERT_TRUE(testing::eventually([&] { return shell.coordinator->started(); }));
            // The window still exists after the teardown started, so the close was held; the
            // status of 0 comes from the teardown's own exit request.
            kept_during_teardown = app.window("main").has_value();
            // The task asks for exit 0 itself once the core is stopped.
        },
        /*exit_after=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(kept_during_teardown.load());
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"window-all-closed"}));
}

TEST(RunEvents, ClosingTheSignInWindowShutsDownLikeTheWorkWindow) {
    Shell shell;
    const int status = shell.run(
        [&](webshell::AppHandle app) {
            apply_auth_gate_to_windows(app, false);
            ASSERT_TRUE(app.window("signin")->close().ok());
        },
        /*exit_after=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"window-all-closed"}));
}

// Neither closing reaches the coordinator. exit_after keeps its default of true, so the harness
// ends the loop itself.
TEST(RunEvents, TheSplashAndThePanelCloseWithoutATeardown) {
    Shell shell;
    shell.run([&](webshell::AppHandle app) {
        apply_auth_gate_to_windows(app, true);
        ASSERT_TRUE(open_splash_window(app, platform::AppEnvironment::Production,
                                       platform::derive_data_store_identifier("travik-oru-test"))
                        .ok());
        webshell::WindowDefinition panel;
        panel.label = "menubar";
        panel.url = webshell::WindowUrl::app("index.html?window=menubar");
        ASSERT_TRUE(app.create_window(panel).ok());
        ASSERT_TRUE(app.window("splash")->close().ok());
        ASSERT_TRUE(app.window("menubar")->close().ok());
        EXPECT_TRUE(testing::eventually([&] { return !app.window("splash") && !app.window("menubar"); }));
        EXPECT_FALSE(shell.coordinator->started());
    });
}

TEST(RunEvents, AWindowClosedDuringASignalTeardownClosesAtOnce) {
    // The 600 ms delay on app.shutdown keeps the signal teardown running long enough for the
    // window close to land inside it.
    Shell shell(json{{"methods", {{"app.shutdown", {{"delayMs", 600}}}}}});
    shell.run([&](webshell::AppHandle app) {
        apply_auth_gate_to_windows(app, true);
        // The signal task's run, as the signal task starts it.
        auto signal_teardown =
            asio::co_spawn(shell.link.runtime()->executor(),
                           shell.coordinator->run(TeardownReason::BeforeQuit), asio::use_future);
        ASSERT_TRUE(testing::eventually([&] { return shell.coordinator->started(); }));
        // A close that arrives after started() is not held again: the window goes at once and adds
        // no trigger of its own.
        ASSERT_TRUE(app.window("main")->close().ok());
        EXPECT_TRUE(testing::eventually([&] { return !app.window("main"); }));
        signal_teardown.get();
    });
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"before-quit"}));
}

TEST(RunEvents, LinksOpenedByTheDesktopAreForwardedWholeAndLoggedRedacted) {
    Shell shell;
    CapturedOutput out(STDOUT_FILENO);
    shell.run([&](webshell::AppHandle app) {
        ASSERT_TRUE(
            app.deliver_opened_urls({"oxlen://auth/callback?code=secret", "https://example.com/x"}).ok());
        ASSERT_TRUE(testing::eventually([&] {
            return testing::requests_to_core(shell.link.record_path(), "auth.completeLogin").size() == 2;
        }));
    });
    const std::string stdout_text = out.finish();
    EXPECT_NE(stdout_text.find("[auth] the desktop opened this app with oxlen://auth/callback?<redacted>\n"),
              std::string::npos)
        << stdout_text;
    EXPECT_NE(stdout_text.find("[auth] the desktop opened this app with https://example.com/x\n"),
              std::string::npos);
    EXPECT_EQ(stdout_text.find("secret"), std::string::npos);
    std::vector<std::string> urls;
    for (const auto& request : testing::requests_to_core(shell.link.record_path(), "auth.completeLogin"))
        urls.push_back(request["params"]["url"]);
    // Sorted because the two requests may reach the core in either order.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"https://example.com/x", "oxlen://auth/callback?code=secret"}));
}

TEST(RunEvents, ARejectedLinkIsOnlyWarned) {
    Shell shell(json{
        {"methods", {{"auth.completeLogin", {{"error", {{"code", "bad-link"}, {"message", "expired"}}}}}}}});
    CapturedOutput errors(STDERR_FILENO);
    shell.run([&](webshell::AppHandle app) {
        ASSERT_TRUE(app.deliver_opened_urls({"oxlen://x"}).ok());
        ASSERT_TRUE(testing::eventually([&] {
            return errors.peek().find("[auth] the deep link was not accepted") != std::string::npos;
        }));
    });
    EXPECT_NE(errors.finish().find("[auth] the deep link was not accepted: bad-link: expired\n"),
              std::string::npos);
}

}  // namespace
}  // namespace travik::app
