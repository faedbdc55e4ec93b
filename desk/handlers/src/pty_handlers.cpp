/*
 * Implements the "pty." RPC methods over a shared TerminalRuntime. Each method coroutine decodes
 * its params first, then either answers on the worker (backlog, control environment) or hands a
 * body to the RPC runtime's blocking pool and awaits the job, turning an abnormal end into a
 * "handler-failed" body. `with_params` and `ignoring_params` adapt these coroutines to the table's
 * handler shape, each capturing its own copy of the runtime pointer, and `register_pty_handlers`
 * installs them. `handler_failed`, `decode_error` and `outcome_of` build every error body, so all
 * failures carry the same code.
 */
#include "travik/handlers/pty_handlers.h"

#include <fmt/format.h>

#include "travik/handlers/params.h"
#include "travik/handlers/pty_payloads.h"

namespace travik::handlers {
namespace {

using rpc::HandlerOutcome;
using rpc::Json;
using terminals::TerminalRuntime;
using RuntimePtr = std::shared_ptr<TerminalRuntime>;

// Methods that change one terminal answer its updated descriptor, or JSON null when the runtime
// returns none, such as for an unknown terminal.
Json optional_descriptor(const std::optional<terminals::TerminalDescriptorWire>& descriptor) {
    if (!descriptor)
        return nullptr;
    return descriptor->to_json();
}

// Runs `body` (TerminalRuntime& -> Json) on the RPC runtime's blocking pool and answers its JSON. The
// request's task waits without holding a worker.
template <typename Body>
asio::awaitable<HandlerOutcome> answer_from_blocking_pool(RuntimePtr runtime, std::string method, Body body) {
    // The pool belongs to the RPC runtime reached through the terminal runtime's gateway, so every
    // terminal method shares one blocking pool.
    auto rpc_runtime = runtime->gateway()->runtime();
    // The job holds its own copy of the runtime pointer, which keeps the TerminalRuntime alive
    // until the body returns. `mutable` lets bodies move out of their captured payload.
    auto job = rpc_runtime->spawn_blocking(
        [runtime, body = std::move(body)]() mutable -> Json { return body(*runtime); });
    // Only this coroutine suspends; the worker is free meanwhile. A job that ended abnormally
    // comes back as an error, answered as "handler for pty.list panicked: {message}" for
    // "pty.list", for example.
    auto done = co_await std::move(job);
    if (!done.ok())
        co_return handler_failed(fmt::format("handler for {} panicked: {}", method, done.error().message));
    co_return std::move(done).value();
}

asio::awaitable<HandlerOutcome> spawn_method(RuntimePtr runtime, Json params) {
    // The envelope carries the spawn request and the control port together; an unreadable envelope
    // is answered before anything is spawned.
    auto envelope = decode_spawn_envelope(params);
    if (!envelope.ok())
        co_return decode_error(envelope.error());
    // The port is copied out before the request is moved from the envelope, so it stays readable
    // for the job's capture.
    const auto control_port = envelope.value().control_port;
    // The role is checked before the port is recorded: a request refused here changes nothing.
    auto request = to_spawn_request(std::move(envelope.value().request));
    if (!request.ok())
        co_return handler_failed(request.error().message);
    // The flow waits for the core's answers (launch plans, the control token) with the gateway's blocking
    // call, which must not run on a worker of the very runtime that delivers them.
    auto rpc_runtime = runtime->gateway()->runtime();
    // This job does not go through `answer_from_blocking_pool` because it returns a descriptor
    // result that can fail on its own and needs the "spawn thread stopped" wording.
    auto job = rpc_runtime->spawn_blocking([runtime, request = std::move(request).value(), control_port] {
        return runtime->spawn_terminal(request, control_port);
    });
    auto done = co_await std::move(job);
    if (!done.ok())
        co_return handler_failed(fmt::format("the spawn thread stopped: {}", done.error().message));
    // Two layers of failure: the job's own (above) and the spawn's refusal here, whose message is
    // answered unchanged.
    auto& descriptor = done.value();
    if (!descriptor.ok())
        co_return handler_failed(descriptor.error().message);
    co_return descriptor.value().to_json();
}

asio::awaitable<HandlerOutcome> list_method(RuntimePtr runtime, Json params) {
    auto payload = decode_list(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    // The optional workstation filter moves into the body; no match yields an empty array rather
    // than an error.
    auto body = [filter = std::move(payload.value().workstation_id)](TerminalRuntime& terminals) {
        Json listed = Json::array();
        for (const auto& descriptor : terminals.list_terminals(filter))
            listed.push_back(descriptor.to_json());
        return listed;
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.list", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> write_method(RuntimePtr runtime, Json params) {
    auto payload = decode_write(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) {
        // Writing answers null whatever happens to the data; only a failed job produces an error.
        terminals.manager()->write_to_terminal(payload.terminal_id, payload.data);
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.write", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> write_message_method(RuntimePtr runtime, Json params) {
    auto payload = decode_write_message(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    // `mutable` because the submit token is moved out of the captured payload into the runtime.
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) mutable {
        const auto outcome =
            terminals.write_message(payload.terminal_id, payload.message, std::move(payload.submit_token));
        // Only `Queued` maps to "queued"; every other outcome, including an unknown terminal,
        // answers "rejected".
        return Json(outcome == terminals::WriteMessageOutcome::Queued ? "queued" : "rejected");
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.writeMessage", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> resize_method(RuntimePtr runtime, Json params) {
    auto payload = decode_resize(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) {
        // Columns and rows are passed as decoded; the answer is null either way.
        terminals.manager()->resize_terminal(payload.terminal_id, payload.columns, payload.rows);
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.resize", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> mark_method(RuntimePtr runtime, Json params) {
    auto payload = decode_mark(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) mutable {
        return optional_descriptor(
            terminals.mark(payload.terminal_id, payload.transition, std::move(payload.failure_reason)));
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.mark", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> kill_method(RuntimePtr runtime, Json params) {
    auto payload = decode_terminal_id(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    // Only the terminal id is kept from the payload; the rest of the decoded record is dropped.
    auto body = [id = std::move(payload.value().terminal_id)](TerminalRuntime& terminals) {
        terminals.manager()->kill_terminal(id);
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.kill", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> kill_workstation_method(RuntimePtr runtime, Json params) {
    auto payload = decode_workstation_id(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [id = std::move(payload.value().workstation_id)](TerminalRuntime& terminals) {
        // Killing a workstation goes through the runtime itself rather than the manager, unlike
        // the single and all-terminal kills.
        terminals.kill_workstation(id);
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.killWorkstation", std::move(body));
    co_return co_await std::move(answer);
}

// Registered through `ignoring_params`, so any params, even unreadable ones, reach this body
// unchecked.
asio::awaitable<HandlerOutcome> kill_all_method(RuntimePtr runtime) {
    auto body = [](TerminalRuntime& terminals) {
        terminals.manager()->kill_all_terminals();
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.killAll", std::move(body));
    co_return co_await std::move(answer);
}

// Uses its own blocking job because the wait returns nothing and its failure text is "the teardown
// wait stopped".
asio::awaitable<HandlerOutcome> when_terminations_settle_method(RuntimePtr runtime) {
    auto rpc_runtime = runtime->gateway()->runtime();
    // The wait has no limit of its own: it ends when the last teardown thread has ended.
    auto job = rpc_runtime->spawn_blocking([runtime] { runtime->manager()->when_terminations_settle(); });
    auto done = co_await std::move(job);
    if (!done.ok())
        co_return handler_failed(fmt::format("the teardown wait stopped: {}", done.error().message));
    co_return Json(nullptr);
}

asio::awaitable<HandlerOutcome> begin_shutdown_method(RuntimePtr runtime) {
    auto body = [](TerminalRuntime& terminals) {
        // Shutdown is begun through the runtime, and answers null once `begin_shutdown` has
        // returned.
        terminals.begin_shutdown();
        return Json(nullptr);
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.beginShutdown", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> set_usage_method(RuntimePtr runtime, Json params) {
    auto payload = decode_usage(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) mutable {
        // The usage record moves into the runtime; the answer is the terminal's descriptor after
        // the change, or null.
        return optional_descriptor(terminals.set_usage(payload.terminal_id, std::move(payload.usage)));
    };
    auto answer = answer_from_blocking_pool(std::move(runtime), "pty.setUsage", std::move(body));
    co_return co_await std::move(answer);
}

asio::awaitable<HandlerOutcome> set_resolved_default_runtime_method(RuntimePtr runtime, Json params) {
    auto payload = decode_resolved_default_runtime(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    auto body = [payload = std::move(payload).value()](TerminalRuntime& terminals) mutable {
        // The resolved default runtime moves into the runtime in the same way, answering the
        // updated descriptor or null.
        return optional_descriptor(
            terminals.set_resolved_default_runtime(payload.terminal_id, std::move(payload.resolved)));
    };
    auto answer =
        answer_from_blocking_pool(std::move(runtime), "pty.setResolvedDefaultRuntime", std::move(body));
    co_return co_await std::move(answer);
}

// Only the router's lock, never the manager's: answered on the worker.
asio::awaitable<HandlerOutcome> backlog_method(RuntimePtr runtime, Json params) {
    auto payload = decode_terminal_id(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    // Answered directly on the worker with no pool hop; an unknown terminal yields an empty
    // backlog, serialised like any other.
    co_return runtime->backlog(payload.value().terminal_id).to_json();
}

asio::awaitable<HandlerOutcome> control_environment_method(RuntimePtr runtime, Json params) {
    auto payload = decode_control_environment(params);
    if (!payload.ok())
        co_return decode_error(payload.error());
    // Only the port is recorded; later spawns can read it through the runtime, and the answer is
    // null.
    runtime->set_control_port(payload.value().port);
    co_return Json(nullptr);
}

// The registered form of a method body: the link handle is let go of at once (no method uses it), and
// the body is a coroutine of its own that owns its arguments, so nothing of it refers to this wrapper.
template <typename Method>
rpc::Handler with_params(RuntimePtr runtime, Method method) {
    // `method` is a plain function, captured by value, so every call starts an independent
    // coroutine with its own runtime copy and params.
    return [runtime = std::move(runtime), method](Json params, rpc::PeerHandle) {
        return method(runtime, std::move(params));
    };
}

// Params are never decoded here, so these methods cannot answer "unreadable parameters".
template <typename Method>
rpc::Handler ignoring_params(RuntimePtr runtime, Method method) {
    return [runtime = std::move(runtime), method](Json, rpc::PeerHandle) { return method(runtime); };
}

}  // namespace

// The code string is copied from the shared constant, giving every failure the same
// "handler-failed" code.
rpc::RpcErrorBody handler_failed(std::string message) {
    return rpc::RpcErrorBody{std::string(rpc::codes::kHandlerFailed), std::move(message)};
}

// Wraps the decoder's description as "unreadable parameters: {description}" via the shared params
// helper.
rpc::RpcErrorBody decode_error(const Error& error) {
    return handler_failed(params::unreadable_parameters(error));
}

// Lets other method owners turn a `Result<Json>` into an answer: the value as is, or
// "handler-failed" with the error text.
rpc::HandlerOutcome outcome_of(Result<rpc::Json> result) {
    if (!result.ok())
        return handler_failed(std::move(result).error().message);
    return std::move(result).value();
}

// Registration follows the order of `kPtyMethods`; each handler gets its own copy of the runtime
// pointer, so the runtime lives as long as the table holds any of them.
void register_pty_handlers(rpc::Handlers& handlers, std::shared_ptr<terminals::TerminalRuntime> runtime) {
    handlers.register_handler("pty.spawn", with_params(runtime, spawn_method));
    handlers.register_handler("pty.list", with_params(runtime, list_method));
    handlers.register_handler("pty.write", with_params(runtime, write_method));
    handlers.register_handler("pty.writeMessage", with_params(runtime, write_message_method));
    handlers.register_handler("pty.resize", with_params(runtime, resize_method));
    handlers.register_handler("pty.mark", with_params(runtime, mark_method));
    handlers.register_handler("pty.kill", with_params(runtime, kill_method));
    handlers.register_handler("pty.killWorkstation", with_params(runtime, kill_workstation_method));
    handlers.register_handler("pty.killAll", ignoring_params(runtime, kill_all_method));
    handlers.register_handler("pty.whenTerminationsSettle",
                              ignoring_params(runtime, when_terminations_settle_method));
    handlers.register_handler("pty.beginShutdown", ignoring_params(runtime, begin_shutdown_method));
    handlers.register_handler("pty.setUsage", with_params(runtime, set_usage_method));
    handlers.register_handler("pty.setResolvedDefaultRuntime",
                              with_params(runtime, set_resolved_default_runtime_method));
    handlers.register_handler("pty.backlog", with_params(runtime, backlog_method));
    handlers.register_handler("pty.controlEnvironment", with_params(runtime, control_environment_method));
}

}  // namespace travik::handlers
