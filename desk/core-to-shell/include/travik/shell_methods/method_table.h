// The methods the core calls on the shell, as one table: each row names a method, the decoder of its
// params and its body. The terminal methods ("pty.") hold the terminal runtime, the window methods
// ("ui.broadcast" to "dialog.pickDirectory") the `WindowGateway`; nothing else is captured, and no method
// keeps state between calls. The table is built once at start-up and serves every run of the core.
//
// Conventions of every method (`conventions.h`):
// - Params are decoded before anything else; unreadable params are answered "handler-failed" with
//   "unreadable parameters: {description}" and change nothing. "pty.killAll", "pty.whenTerminationsSettle"
//   and "pty.beginShutdown" ignore their params; "dialog.pickDirectory" reads its starting folder
//   leniently.
// - Every failure is answered with the code "handler-failed". Unknown terminals and workstations are no
//   failure: the methods answer null, [], an empty backlog or "rejected".
// - Only bodies that wait run on the RPC runtime's blocking pool: "pty.spawn" (it asks the core with the
//   gateway's blocking call, which a worker may not make), "pty.whenTerminationsSettle" (until the last
//   teardown has ended) and "window.applyAuthGate" (until the main thread has swapped the windows). The
//   request's task waits for the pool without holding a worker; a job that ends abnormally is answered
//   "the spawn thread stopped: {}", "the teardown wait stopped: {}" or "the gate swap stopped: {}". Every
//   other body answers on the worker that serves the request: the terminal runtime's operations hold the
//   manager's state lock only briefly, and no holder of that lock waits for the core (a spawn asks the core
//   before and after its short holds, never during one), so a worker never waits on the link through it.
// - The link handle a request comes with is let go of at once: every answer travels only as the response.
//
// Thread safety: `shell_handlers` runs once, at start-up; the handlers then run as tasks on the RPC
// runtime, any number at once.
#pragma once

#include <memory>

#include "travik/rpc/peer.h"
#include "travik/shell_methods/window_gateway.h"
#include "travik/terminals/runtime.h"

namespace travik::shell_methods {

// The table: every method, registered in its order. Blocking bodies run on the pool of the RPC runtime
// that the terminal runtime's gateway runs on.
rpc::Handlers shell_handlers(std::shared_ptr<terminals::TerminalRuntime> terminals,
                             std::shared_ptr<const WindowGateway> windows);

}  // namespace travik::shell_methods
