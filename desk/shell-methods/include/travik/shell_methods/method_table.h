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
// - Bodies that take the terminal manager's state lock, or block, run on the RPC runtime's blocking pool,
//   never on a worker: a spawn holds that lock while it waits for the core's answers, and a worker parked
//   on the lock could be the one the link needs to deliver them; a window swap waits for the main thread.
//   The request's task waits for the pool without holding a worker. A blocking job that ends abnormally is
//   answered "the spawn thread stopped: {}" (spawn), "the teardown wait stopped: {}"
//   (whenTerminationsSettle), "the gate swap stopped: {}" (applyAuthGate) or "handler for {method}
//   panicked: {}" (the others). The other bodies answer on the worker that serves the request.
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
