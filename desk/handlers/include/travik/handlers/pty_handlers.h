// The "pty." methods the core calls on the shell, registered into the shell's one `Handlers` table,
// which the window, tray, notification, broadcast and dialog methods join (registered by their owners
// with the same decoder, `travik/handlers/params.h`, and the same error bodies below).
//
// Conventions of every method:
// - Params are decoded before anything else; unreadable params are answered "handler-failed" with
//   "unreadable parameters: {description}" and change nothing. "pty.killAll", "pty.whenTerminationsSettle"
//   and "pty.beginShutdown" ignore their params.
// - Every failure is answered with the code "handler-failed". Unknown terminals and workstations are no
//   failure: the methods answer null, [], an empty backlog or "rejected".
// - Methods that take the terminal manager's state lock run their body on the RPC runtime's blocking
//   pool, never on a worker: a spawn holds that lock while it waits for the core's answers, and a worker
//   parked on the lock could be the one the link needs to deliver them. "pty.backlog" and
//   "pty.controlEnvironment" touch only the runtime's own short locks and answer on the worker. A blocking
//   job that ends abnormally is answered "the spawn thread stopped: {}" (spawn), "the teardown wait
//   stopped: {}" (whenTerminationsSettle) or "handler for {method} panicked: {}" (the others).
//
// Thread safety: `register_pty_handlers` while the table is being built (once, at start-up); the
// handlers then run as tasks on the RPC runtime, any number at once.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/rpc/peer.h"
#include "travik/terminals/runtime.h"

namespace travik::handlers {

// The terminal methods, in the table's registration order.
inline constexpr std::array<std::string_view, 15> kPtyMethods = {
    "pty.spawn",
    "pty.list",
    "pty.write",
    "pty.writeMessage",
    "pty.resize",
    "pty.mark",
    "pty.kill",
    "pty.killWorkstation",
    "pty.killAll",
    "pty.whenTerminationsSettle",
    "pty.beginShutdown",
    "pty.setUsage",
    "pty.setResolvedDefaultRuntime",
    "pty.backlog",
    "pty.controlEnvironment",
};

// Registers the methods, in order; each captures `runtime` and runs its blocking work on the pool of
// the runtime's gateway's RPC runtime.
void register_pty_handlers(rpc::Handlers& handlers, std::shared_ptr<terminals::TerminalRuntime> runtime);

// {"handler-failed", message}.
rpc::RpcErrorBody handler_failed(std::string message);
// {"handler-failed", "unreadable parameters: {description}"}.
rpc::RpcErrorBody decode_error(const Error& error);
// A method body's result as the link answers it: the JSON, or "handler-failed" with the error's text.
rpc::HandlerOutcome outcome_of(Result<rpc::Json> result);

}  // namespace travik::handlers
