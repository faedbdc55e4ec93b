/*
 * Builds the window host's run-event and window-event handlers. Each opened deep link is forwarded
 * to the core as its own runtime task. An exit request is refused while the prevent-exit flag is
 * up; otherwise it runs the ordered teardown first, unless one has already started. Closing the
 * work or sign-in window is held back and replaced by a teardown-then-exit task. The coordinator's
 * started flag lets the close path and the exit path share one teardown.
 */
#include "travik/app/run_events.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "travik/app/app_state.h"
#include "travik/app/process_exit.h"
#include "travik/app/window_gate.h"
#include "travik/base/diagnostics.h"
#include "travik/platform/single_instance.h"

namespace travik::app {
namespace {

asio::awaitable<void> forward_opened_link(std::shared_ptr<rpc::SidecarGateway> gateway, std::string url) {
    auto login = gateway->call("auth.completeLogin", nlohmann::json{{"url", std::move(url)}});
    auto accepted = co_await std::move(login);
    if (!accepted.ok())
        warn("[auth] the deep link was not accepted: {}", accepted.error().text());
}

// The exit request made after the teardown finds the coordinator started, so `on_exit_requested`
// does not tear down a second time.
asio::awaitable<void> close_and_exit(webshell::AppHandle app,
                                     std::shared_ptr<ShutdownCoordinator> coordinator) {
    auto teardown = coordinator->run(TeardownReason::WindowAllClosed);
    co_await std::move(teardown);
    exit_or_end(app, 0);
}

// This blocks the window host's thread until the teardown ends, so the exit waits for the
// terminals and the core.
void on_exit_requested(const RunEventContext& context, webshell::RunEvent& event) {
    if (context.prevent_exit->load(std::memory_order_seq_cst)) {
        event.prevent_exit();
        return;
    }
    // A request that arrives while a teardown runs (the window-close task's own request, for one) is not
    // held up by it.
    if (!context.coordinator->started()) {
        // An exit code means an explicit exit request (WillQuit); no code means a quit from
        // elsewhere (BeforeQuit).
        const TeardownReason reason = event.exit_code ? TeardownReason::WillQuit : TeardownReason::BeforeQuit;
        run_teardown_blocking(*context.coordinator, *context.runtime, reason);
    }
    // A nonzero code ends the process at once, for example status 1 from a refusal dialog. Code 0
    // falls through to the host's own exit.
    if (event.exit_code && *event.exit_code != 0)
        end_process(*event.exit_code);
}

}  // namespace

webshell::RunEventHandler run_event_handler(RunEventContext context) {
    return [context = std::move(context)](webshell::AppHandle&, webshell::RunEvent& event) {
        switch (event.kind) {
            case webshell::RunEvent::Kind::opened:
                // Each URL gets a separate detached task, so their answers can arrive in any
                // order.
                for (const auto& url : event.urls) {
                    note("[auth] the desktop opened this app with {}", platform::describe_deep_link(url));
                    context.runtime->spawn(forward_opened_link(context.gateway, url),
                                           "a deep-link forwarding");
                }
                break;
            case webshell::RunEvent::Kind::exit_requested:
                on_exit_requested(context, event);
                break;
            case webshell::RunEvent::Kind::ready:
            case webshell::RunEvent::Kind::exit:
                break;
        }
    };
}

webshell::WindowEventHandler window_event_handler(std::shared_ptr<ShutdownCoordinator> coordinator) {
    return
        [coordinator = std::move(coordinator)](const webshell::Window& window, webshell::WindowEvent& event) {
            if (event.kind != webshell::WindowEvent::Kind::close_requested)
                return;
            // Other windows, such as the splash, close without a teardown.
            if (window.label() != kWorkWindow && window.label() != kSignInWindow)
                return;
            // Once a teardown is running, a close passes through unchanged.
            if (coordinator->started())
                return;
            auto app = window.app();
            auto state = app.state<AppState>();
            if (!state || !state->rpc_runtime)
                return;
            // The close is refused before the task is spawned, so the window stays open while the
            // teardown runs.
            event.prevent_close();
            state->rpc_runtime->spawn(close_and_exit(app, coordinator), "the window-close teardown");
        };
}

}  // namespace travik::app
