// The two window-host callbacks that lead into the ordered shutdown, and the forwarding of links the
// desktop opens the application with.
//
// Run events:
// - URLs opened by the desktop: each is noted in its redacted form ("[auth] the desktop opened this app
//   with {}") and forwarded whole to the core with "auth.completeLogin" on a task of its own; a rejection
//   is warned ("[auth] the deep link was not accepted: {}").
// - An exit request: vetoed while the refusal dialog is up (prevent-exit flag); otherwise, unless a
//   teardown already started, the teardown runs to its end right here on the main thread ("before-quit"
//   without a code, "will-quit" with one); then a non-zero code ends the process at once with that status,
//   and code 0 lets the window host finish its exit.
// Window events: a close request of "main" or "signin" is vetoed while no teardown has started, and a task
// on the RPC runtime runs the teardown ("window-all-closed") and then asks for exit 0. Once a teardown has
// started the close goes ahead. Other windows and other events pass through untouched.
//
// Threading contract: the window host calls both handlers on its main thread. The exit-request path blocks
// the main thread for the teardown (up to the core teardown limit, then the terminations and the core's
// stop); the window-close path returns at once.
#pragma once

#include <atomic>
#include <memory>

#include "travik/app/shutdown.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/webshell/application.h"

namespace travik::app {

struct RunEventContext {
    std::shared_ptr<rpc::RpcRuntime> runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;
    std::shared_ptr<std::atomic<bool>> prevent_exit;
    std::shared_ptr<ShutdownCoordinator> coordinator;
};

webshell::RunEventHandler run_event_handler(RunEventContext context);

// Takes the RPC runtime from the `AppState` of the window's application.
webshell::WindowEventHandler window_event_handler(std::shared_ptr<ShutdownCoordinator> coordinator);

}  // namespace travik::app
