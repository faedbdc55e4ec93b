// The surface assembled over the real parts without a display: the window host's headless backend (its
// command handling, grants, events and asset scheme), the command dispatcher with the `SidecarGateway` as
// its core caller, and the stand-in core (a real Node process) over the real link.
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "standin_core.h"
#include "travik/assets/scheme_handler.h"
#include "travik/assets/web_ui.h"
#include "travik/commands/host_adapters.h"
#include "travik/config/host_adapters.h"
#include "travik/renderer/asio_scheduler.h"
#include "travik/renderer/host_adapters.h"
#include "travik/testing/eventually.h"
#include "travik/testing/temporary_folder.h"
#include "travik/webshell/headless.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace travik::commands {
namespace {

using nlohmann::json;
using testing::StandInCore;
namespace headless = webshell::headless;

// A headless application wired the way start-up wires the real one.
struct Surface {
    // Builds the application the way start-up does. The same BridgeAnswered object is read by the
    // load watch and handed to CommandState, so a test can check it afterwards.
    explicit Surface(std::shared_ptr<rpc::SidecarGateway> gateway, bool manage_state = true) {
        bridge = std::make_shared<BridgeAnswered>();
        // timers.run keeps going while timers_guard holds work; the guard is a member declared
        // before this thread, so it exists before run starts.
        timers_thread = std::thread([this] { timers.run(); });
        renderer::LoadWatch watch;
        watch.tracker = std::make_shared<renderer::RendererLoadTracker>();
        watch.scheduler = std::make_shared<renderer::AsioScheduler>(timers.get_executor());
        // The lambda holds its own shared_ptr copy of the bridge, so the watch never depends on
        // the Surface being alive.
        watch.bridge_answered = [bridge = bridge] { return bridge->answered(); };
        // The load watchdog waits 300 ms after a page load; the bridge-missing test expects this
        // as "0.3 s" in its message.
        watch.delay = std::chrono::milliseconds(300);
        commands = std::make_shared<WebshellCommands>();
        webshell::ApplicationBuilder builder;
        builder.backend(webshell::BackendKind::headless)
            .data_directory(home.path().string())
            .cache_directory(home.path().string())
            .asset_scheme("travik",
                          assets::asset_scheme_handler(assets::web_ui_table(),
                                                       {std::string(config::kAssetOrigin),
                                                        std::string(config::content_security_policy()),
                                                        std::string(config::kAssetOrigin)}))
            .invoke_handler(commands->handler())
            .grant_check(config::grant_check(config::GrantMode::standard))
            .on_page_load(renderer::page_load_handler(watch))
            .on_web_process_terminated(renderer::web_process_terminated_handler());
        // Without managed state (manage_state false or a null gateway), commands that need state
        // are refused with the "state not managed" text checked by the refusals test.
        if (manage_state && gateway) {
            builder.manage(std::make_shared<CommandState>(
                CommandState{std::make_shared<GatewayCoreCaller>(gateway), bridge, nullptr}));
        }
        auto built = builder.build();
        EXPECT_TRUE(built.ok());
        app.emplace(std::move(built).value());
        // The handler was registered before the application existed; attach connects it to the
        // built application.
        commands->attach(*app);
    }

    // Runs the loop on this thread and `drive` on another once it is ready.
    void run(const std::function<void(webshell::AppHandle)>& drive) {
        // app->run blocks this thread with the event loop, so drive runs on a thread started at
        // the ready event and asks the loop to exit when it returns.
        std::thread driver;
        auto status = app->run([&](webshell::AppHandle& handle, webshell::RunEvent& event) {
            if (event.kind == webshell::RunEvent::Kind::ready) {
                // The handle is copied into the thread because the run callback's reference is
                // only valid during that call.
                driver = std::thread([handle, drive] {
                    drive(handle);
                    (void)handle.request_exit(0);
                });
            }
        });
        // The driver is joined only after run returns; if ready never arrived, no thread was
        // started.
        if (driver.joinable())
            driver.join();
        EXPECT_TRUE(status.ok());
    }

    // Releasing the guard lets timers.run return once no timers are pending; joining here keeps
    // the timer thread from outliving the io_context it runs.
    ~Surface() {
        timers_guard.reset();
        timers_thread.join();
    }

    asio::io_context timers;
    asio::executor_work_guard<asio::io_context::executor_type> timers_guard = asio::make_work_guard(timers);
    std::thread timers_thread;
    testing::TemporaryFolder home;
    std::shared_ptr<BridgeAnswered> bridge;
    std::shared_ptr<WebshellCommands> commands;
    std::optional<webshell::Application> app;
};

// Builds the window from the manifest's "main" definition; the result of find_window is
// dereferenced unchecked, so the manifest must define that window.
webshell::Window open_main(const webshell::AppHandle& app) {
    webshell::WindowDefinition definition =
        config::to_window_definition(*config::application_manifest().find_window("main"));
    auto window = app.create_window(definition);
    EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().message);
    return *window;
}

// Invokes a command as the page would and waits for its reply. If the invoke itself fails, a
// rejected reply with "<no reply>" comes back, so later checks fail with readable text.
headless::Reply call(const webshell::Window& window, const std::string& command,
                     json arguments = json::object()) {
    auto reply = headless::invoke(window, command, std::move(arguments));
    EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().message);
    return reply.ok() ? *reply : headless::Reply{false, "<no reply>"};
}

// The core is started before the surface is built, so forwarded commands reach a live link.
TEST(SurfaceOverTheLink, ForwardedCommandsReachTheCoreAndItsAnswersThePage) {
    StandInCore core;
    core.start();
    Surface surface(core.gateway());
    testing::CapturedOutput out(STDOUT_FILENO);
    surface.run([&](webshell::AppHandle app) {
        const webshell::Window main = open_main(app);

        const auto listed = call(main, "workstation_list", json{{"request", "ignored"}});
        EXPECT_TRUE(listed.resolved) << listed.value.dump();
        ASSERT_TRUE(listed.value.is_array() && !listed.value.empty()) << listed.value.dump();
        // The first entry of the list must come back from the core with id "ws-1".
        EXPECT_EQ(listed.value[0].value("id", ""), "ws-1");

        // Command names map to channels as the record check below shows: quota_live_refresh
        // becomes quota:live-refresh and its request object becomes the one element of "args".
        const auto refreshed = call(main, "quota_live_refresh", json{{"request", {{"providerId", "codex"}}}});
        EXPECT_EQ(refreshed.value, (json{{"refreshed", true}}));

        // The core's refusal reaches the page led by the channel (the stand-in answers nothing for a command
        // that no screen calls).
        const auto refused = call(main, "generation_apis_list");
        // An unknown channel comes back as a rejection whose message is led by the channel name.
        EXPECT_FALSE(refused.resolved);
        EXPECT_EQ(refused.value, (json{{"message",
                                        "generation-apis:list: unknown-channel: the stand-in core has no "
                                        "answer for generation-apis:list"}}));
    });
    // Captured only after run returns, so every line the page load and the watch printed is in the
    // text.
    const std::string stdout_text = out.finish();

    // What the core received: exactly {"args": [...], "channel": ...} for each call, in call order.
    std::vector<json> params;
    // Only ipc.invoke entries are kept; workstation_list's "ignored" request did not reach the
    // core, since its args are empty.
    for (const auto& entry : core.record("received")) {
        if (entry.value("method", "") == "ipc.invoke")
            params.push_back(entry.at("params"));
    }
    EXPECT_EQ(params,
              (std::vector<json>{
                  {{"args", json::array()}, {"channel", "workstation:list"}},
                  {{"args", json::array({{{"providerId", "codex"}}})}, {"channel", "quota:live-refresh"}},
                  {{"args", json::array()}, {"channel", "generation-apis:list"}},
              }));
    // The bridge-live line names the first answered channel; the next check confirms the later
    // quota answer printed no second one.
    EXPECT_NE(stdout_text.find("[renderer] the bridge is live: workstation:list was answered by the core\n"),
              std::string::npos)
        << stdout_text;
    EXPECT_EQ(stdout_text.find("the bridge is live: quota"), std::string::npos);
    EXPECT_NE(stdout_text.find("[renderer] Started travik://localhost/index.html in window main\n"),
              std::string::npos);
    EXPECT_NE(stdout_text.find("[renderer] Finished travik://localhost/index.html in window main\n"),
              std::string::npos);
    EXPECT_TRUE(surface.bridge->answered());
}

// Without start, the gateway refuses at once with "has not started yet" instead of waiting for the
// core.
TEST(SurfaceOverTheLink, BeforeTheGatewayIsStartedCommandsFailAtOnce) {
    StandInCore core;  // never started
    Surface surface(core.gateway());
    testing::CapturedOutput errors(STDERR_FILENO);
    surface.run([&](webshell::AppHandle app) {
        const webshell::Window main = open_main(app);
        const auto refused = call(main, "skills_list");
        EXPECT_FALSE(refused.resolved);
        EXPECT_EQ(refused.value, (json{{"message", "skills:list: the travik core has not started yet"}}));
        // The page loaded, but no command reached the core: the load watchdog says so.
        EXPECT_TRUE(testing::eventually(
            [&] { return errors.peek().find("[renderer-bridge-missing]") != std::string::npos; }));
        // Ending the page process as crashed makes the renderer-gone line checked below.
        ASSERT_TRUE(headless::end_page_process(main, webshell::WebProcessTermination::crashed).ok());
    });
    const std::string stderr_text = errors.finish();
    EXPECT_NE(stderr_text.find(
                  "[renderer-bridge-missing] window main loaded but no command reached the core within "
                  "0.3 s\n"),
              std::string::npos)
        << stderr_text;
    EXPECT_NE(stderr_text.find("[renderer-gone] the web content process of window main terminated\n"),
              std::string::npos)
        << stderr_text;
    // The refused command never reached the core, so the bridge is never marked as answered.
    EXPECT_FALSE(surface.bridge->answered());
}

TEST(SurfaceOverTheLink, RefusalsBeforeAnyCommandRunsArePlainTexts) {
    StandInCore core;
    Surface surface(core.gateway());
    // A second application without CommandState; the two surfaces run one after the other.
    Surface stateless(nullptr, /*manage_state=*/false);
    surface.run([&](webshell::AppHandle app) {
        const webshell::Window main = open_main(app);
        // The name is not trimmed: the refusal repeats it with its trailing space, giving two
        // spaces before "not found".
        EXPECT_EQ(call(main, "mcps_list ").value, "Command mcps_list  not found");
        // A missing required key is refused before the command runs, with plain text instead of a
        // message object.
        EXPECT_EQ(
            call(main, "quota_live_refresh").value,
            "invalid args `request` for command `quota_live_refresh`: command quota_live_refresh missing "
            "required key request");
        // Framework commands follow the grant: hiding is allowed, closing is not.
        EXPECT_TRUE(call(main, "plugin:window|hide").resolved);
        // Under GrantMode::standard the window grant allows hide but refuses close.
        EXPECT_EQ(call(main, "plugin:window|close").resolved, false);
    });
    stateless.run([&](webshell::AppHandle app) {
        // No CommandState was managed, so even a command the core could answer is refused before
        // it runs.
        EXPECT_EQ(call(open_main(app), "skills_list").value,
                  "state not managed for field `state` on command `skills_list`. You must call `.manage()` "
                  "before using this command");
    });
}

TEST(SurfaceOverTheLink, TheAssetSchemeServesTheEmbeddedWebUi) {
    Surface surface(nullptr, /*manage_state=*/false);
    surface.run([&](webshell::AppHandle app) {
        // No core is needed; the query string still yields the index page with status 200.
        auto page = headless::fetch(app, "travik://localhost/index.html?window=signin");
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page->status, 200);
        std::string policy;
        // Header names are matched case-sensitively; if a name repeats, the last value wins.
        for (const auto& [name, value] : page->headers) {
            if (name == "Content-Security-Policy")
                policy = value;
        }
        // rfind from position 0 is a prefix test; only the start of the policy is compared because
        // the hash that follows depends on the page's content.
        EXPECT_EQ(policy.rfind("default-src 'self'; script-src 'self' 'sha256-", 0), 0u) << policy;
        EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
    });
}

}  // namespace
}  // namespace travik::commands
