/*
 * Turns each shell method name into an RPC handler that decodes the params, runs a body against
 * the terminal runtime or the window gateway, and answers with JSON or a handler-failed body.
 * shell_handlers fills a Table row by row. Each row's handler starts a serve coroutine that holds
 * shared references to its target and to the RPC runtime. serve decodes first and then picks where
 * the body runs: awaitable bodies are awaited in place, rows given on_blocking_pool run on the RPC
 * runtime's blocking pool, and the rest run inline on the worker. Decoder failures and body errors
 * both come back as handler-failed bodies.
 */
#include "travik/shell_methods/method_table.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/shell_methods/conventions.h"
#include "travik/shell_methods/protocol.h"

namespace travik::shell_methods {
namespace {

using rpc::HandlerOutcome;
using rpc::Json;
using terminals::TerminalRuntime;

// ---- where a body runs ---------------------------------------------------------------------------------

// On the worker that serves the request, or on the RPC runtime's blocking pool. A blocking job that ends
// abnormally is answered with `stopped` and the description of that end.
struct Thread {
    // serve reads this only for bodies that return a plain Result. When true, the body goes to
    // pool->spawn_blocking instead of running inline. An awaitable body ignores it.
    bool blocking = false;
    // Prefix of the answer when the blocking job itself fails, as in "the spawn thread stopped:
    // <job error>". It goes unused when blocking is false.
    std::string_view stopped;
};
// Default for Table::row, so a row without a thread argument runs inline on the worker.
constexpr Thread kOnWorker{};
constexpr Thread on_blocking_pool(std::string_view stopped) {
    return Thread{true, stopped};
}

// ---- decoders that are not a record's ------------------------------------------------------------------

// The methods that ignore their params accept any value, null included.
struct NoParams {};
// Never fails, so killAll, whenTerminationsSettle and beginShutdown accept null, an array or any
// other params.
Result<NoParams> ignore_params(const Json&) {
    return NoParams{};
}

// Also never fails. starting_directory_of turns a missing or non-string startingDirectoryPath into
// none, so the dialog opens without a starting folder instead of refusing the request.
Result<std::optional<std::string>> read_starting_directory(const Json& params) {
    return starting_directory_of(params);
}

// ---- the terminal methods ------------------------------------------------------------------------------

Result<Json> spawn(TerminalRuntime& terminals, TerminalSpawnEnvelope envelope) {
    // The role is checked before the flow records the port: a request refused here changes nothing.
    const auto request = TRAVIK_TRY(to_spawn_request(std::move(envelope.request)));
    // Reached only after to_spawn_request has accepted the role. The optional control port goes to
    // the runtime together with the request, and the returned descriptor is the answer.
    const auto descriptor = TRAVIK_TRY(terminals.spawn_terminal(request, envelope.control_port));
    return descriptor.to_json();
}

Result<Json> list(TerminalRuntime& terminals, TerminalListPayload payload) {
    // Starts from an empty array, so no terminals answers [] rather than null. workstation_id is
    // none when the params omit it.
    Json listed = Json::array();
    for (const auto& descriptor : terminals.list_terminals(payload.workstation_id))
        listed.push_back(descriptor.to_json());
    return listed;
}

Result<Json> write(TerminalRuntime& terminals, TerminalWritePayload payload) {
    // Answers null in every case; nothing from the write reaches the caller.
    terminals.write_to_terminal(payload.terminal_id, payload.data);
    return Json(nullptr);
}

Result<Json> write_message(TerminalRuntime& terminals, TerminalWriteMessagePayload payload) {
    const auto outcome =
        terminals.write_message(payload.terminal_id, payload.message, std::move(payload.submit_token));
    // Queued maps to "queued" and every other outcome to "rejected", so any added outcome would
    // also read as rejected.
    return Json(outcome == terminals::WriteMessageOutcome::Queued ? "queued" : "rejected");
}

Result<Json> resize(TerminalRuntime& terminals, TerminalResizePayload payload) {
    terminals.resize_terminal(payload.terminal_id, payload.columns, payload.rows);
    return Json(nullptr);
}

Result<Json> mark(TerminalRuntime& terminals, TerminalMarkPayload payload) {
    // Unlike the methods that answer null, the answer here is built by encode from what the
    // runtime's mark returns.
    return encode(terminals.mark(payload.terminal_id, payload.transition, std::move(payload.failure_reason)));
}

Result<Json> kill(TerminalRuntime& terminals, TerminalIdPayload payload) {
    terminals.kill_terminal(payload.terminal_id);
    return Json(nullptr);
}

Result<Json> kill_workstation(TerminalRuntime& terminals, WorkstationIdPayload payload) {
    terminals.kill_workstation(payload.workstation_id);
    return Json(nullptr);
}

Result<Json> kill_all(TerminalRuntime& terminals, NoParams) {
    terminals.kill_all_terminals();
    return Json(nullptr);
}

// The wait has no limit of its own: it ends when the last teardown thread has ended.
Result<Json> when_terminations_settle(TerminalRuntime& terminals, NoParams) {
    // Blocks until the runtime's teardowns finish, so its row runs on the blocking pool rather
    // than holding a worker.
    terminals.when_terminations_settle();
    return Json(nullptr);
}

Result<Json> begin_shutdown(TerminalRuntime& terminals, NoParams) {
    terminals.begin_shutdown();
    return Json(nullptr);
}

Result<Json> set_usage(TerminalRuntime& terminals, TerminalUsagePayload payload) {
    return encode(terminals.set_usage(payload.terminal_id, std::move(payload.usage)));
}

Result<Json> set_resolved_default_runtime(TerminalRuntime& terminals,
                                          TerminalResolvedDefaultRuntimePayload payload) {
    return encode(terminals.set_resolved_default_runtime(payload.terminal_id, std::move(payload.resolved)));
}

Result<Json> backlog(TerminalRuntime& terminals, TerminalIdPayload payload) {
    return terminals.backlog(payload.terminal_id).to_json();
}

Result<Json> control_environment(TerminalRuntime& terminals, ControlEnvironmentPayload payload) {
    // Stores the port in the runtime. The decoder table test reads it back through control_port()
    // and expects 0 after every refused request.
    terminals.set_control_port(payload.port);
    return Json(nullptr);
}

// ---- the window methods --------------------------------------------------------------------------------

// The channels the core may not broadcast: the shell delivers terminal output and removals through the
// pull stream and sends "terminal:status" itself. Compared byte for byte with the whole channel.
constexpr std::array<std::string_view, 3> kShellOwnedChannels = {"terminal:data", "terminal:status",
                                                                 "terminal:removed"};

// Refuses the shell-owned channels before anything reaches the window. For example,
// "terminal:data" is refused, while "terminal:data2" or "Terminal:data" is emitted, because the
// match is exact. A refusal from emit comes back with the host's text after "the window refused
// the event: ".
Result<Json> broadcast(const WindowGateway& windows, UiBroadcastPayload broadcast) {
    if (std::find(kShellOwnedChannels.begin(), kShellOwnedChannels.end(), broadcast.channel) !=
        kShellOwnedChannels.end()) {
        return make_error("{} is owned by the shell in this phase; the core must not broadcast it",
                          broadcast.channel);
    }
    auto emitted = windows.emit(broadcast.channel, std::move(broadcast.payload));
    if (!emitted.ok())
        return make_error("the window refused the event: {}", emitted.error().message);
    return Json(nullptr);
}

Result<Json> apply_auth_gate(const WindowGateway& windows, ApplyAuthGatePayload payload) {
    // Blocks until the window swap ends, a little over 2 s at most under the gateway contract,
    // which is why this row runs on the blocking pool.
    windows.apply_auth_gate(payload.entitled);
    return Json(nullptr);
}

Result<Json> apply_quota(const WindowGateway& windows, tray::MenuBarQuota quota) {
    // Hands the decoded quota to the gateway and answers null at once; the gateway posts the
    // native work itself.
    windows.apply_quota(std::move(quota));
    return Json(nullptr);
}

Result<Json> set_tray_visible(const WindowGateway& windows, tray::TrayVisible visible) {
    windows.set_tray_visible(visible.visible);
    return Json(nullptr);
}

Result<Json> announce_update(const WindowGateway& windows, notifications::UpdateAnnouncement announcement) {
    windows.announce_update(std::move(announcement));
    return Json(nullptr);
}

// The folder dialog as an awaitable: its answer, which arrives on whichever thread the dialog answers on,
// resumes the waiting request on its own executor.
asio::awaitable<FolderPick> chosen_folder(const WindowGateway& windows, std::optional<std::string> start) {
    // windows is captured by reference. serve keeps the shared gateway alive for the whole
    // request, and this coroutine stays suspended until the handler runs.
    auto initiate = [&windows, start = std::move(start)](auto handler) mutable {
        // The completion handler is move-only, while done is a std::function and must be copyable.
        // The handler therefore lives in a shared_ptr that every copy of the callback shares.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        windows.pick_directory(std::move(start), [shared](FolderPick pick) {
            // The handler's associated executor belongs to the waiting coroutine. Posting there
            // resumes the request on its own executor instead of on the thread the dialog answered
            // on.
            auto executor = asio::get_associated_executor(*shared);
            asio::post(executor,
                       [shared, pick = std::move(pick)]() mutable { std::move (*shared)(std::move(pick)); });
        });
    };
    // async_initiate calls initiate with the use_awaitable handler and suspends until that handler
    // is invoked with the FolderPick.
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(FolderPick)>(
        std::move(initiate), asio::use_awaitable);
}

// The request waits, without a time limit, until the user chooses a folder or cancels.
asio::awaitable<Result<Json>> pick_directory(const WindowGateway& windows, std::optional<std::string> start) {
    auto choosing = chosen_folder(windows, std::move(start));
    FolderPick pick = co_await std::move(choosing);
    // Three answers: the dialog's error, null when the user cancelled, or the chosen path as a
    // JSON string.
    if (!pick.ok())
        co_return std::move(pick).error();
    if (!pick->has_value())
        co_return Json(nullptr);
    co_return Json(std::move(**pick));
}

// ---- serving one request -------------------------------------------------------------------------------

template <typename T>
inline constexpr bool kIsAwaitable = false;
// Detects bodies that return asio::awaitable, such as pick_directory, so serve awaits them instead
// of calling them as plain functions.
template <typename T>
inline constexpr bool kIsAwaitable<asio::awaitable<T>> = true;

// One request, start to end. It owns everything it uses (a shared reference to the captured object among
// it), so nothing of it refers to the table's entry while it runs.
template <typename Target, typename Decoder, typename Body>
asio::awaitable<HandlerOutcome> serve(std::shared_ptr<Target> target, std::shared_ptr<rpc::RpcRuntime> pool,
                                      Decoder decode, Body body, Thread thread, Json params) {
    // Decoding comes first. A failure answers "unreadable parameters: ..." and the body never
    // runs, so a refused request changes no runtime state.
    auto decoded = decode(params);
    if (!decoded.ok())
        co_return decode_error(decoded.error());
    auto payload = std::move(decoded).value();
    using Answer = std::invoke_result_t<Body&, Target&, decltype(payload)>;

    Result<Json> answer;
    // Checked at compile time, so an awaitable body never goes to the blocking pool even when its
    // row was given one.
    if constexpr (kIsAwaitable<Answer>) {
        auto answering = body(*target, std::move(payload));
        answer = co_await std::move(answering);
    } else if (thread.blocking) {
        // The job captures its own copies of target, body and payload, so it needs nothing from
        // this coroutine's frame.
        auto job = pool->spawn_blocking([target, body, payload = std::move(payload)]() mutable {
            return body(*target, std::move(payload));
        });
        auto done = co_await std::move(job);
        // done fails only when the job itself ended abnormally. A body error arrives inside done's
        // value and is handled below.
        if (!done.ok())
            co_return handler_failed(fmt::format("{}: {}", thread.stopped, done.error().message));
        answer = std::move(done).value();
    } else {
        answer = body(*target, std::move(payload));
    }
    // Body errors become handler-failed with the body's own text and no prefix, e.g. "unknown
    // terminal role \"Orchestrator\"".
    if (!answer.ok())
        co_return handler_failed(std::move(answer).error().message);
    co_return std::move(answer).value();
}

// The table being filled: each row registers one method under its name.
class Table {
  public:
    // pool is copied into every row's handler, which passes it on to serve for the blocking rows.
    explicit Table(std::shared_ptr<rpc::RpcRuntime> pool) : pool_(std::move(pool)) {}

    template <typename Target, typename Decoder, typename Body>
    Table& row(std::string_view method, const std::shared_ptr<Target>& target, Decoder decode, Body body,
               Thread thread = kOnWorker) {
        // Each call of the handler copies target, pool, decode, body and thread into a fresh serve
        // coroutine. The peer handle is ignored.
        handlers_.register_handler(
            std::string(method), [target, pool = pool_, decode, body, thread](Json params, rpc::PeerHandle) {
                return serve(target, pool, decode, body, thread, std::move(params));
            });
        return *this;
    }

    // Moves the collected handlers out, so this must be the last call on the table.
    rpc::Handlers take() { return std::move(handlers_); }

  private:
    std::shared_ptr<rpc::RpcRuntime> pool_;
    rpc::Handlers handlers_;
};

}  // namespace

// The blocking pool is the RPC runtime reached through the terminal runtime's gateway, so
// terminals must be non-null. Three rows run on that pool: pty.spawn, pty.whenTerminationsSettle
// and window.applyAuthGate.
rpc::Handlers shell_handlers(std::shared_ptr<terminals::TerminalRuntime> terminals,
                             std::shared_ptr<const WindowGateway> windows) {
    const auto& t = terminals;
    const auto& w = windows;
    return Table(terminals->gateway()->runtime())
        .row("pty.spawn", t, decode_spawn_envelope, spawn, on_blocking_pool("the spawn thread stopped"))
        .row("pty.list", t, decode_list, list)
        .row("pty.write", t, decode_write, write)
        .row("pty.writeMessage", t, decode_write_message, write_message)
        .row("pty.resize", t, decode_resize, resize)
        .row("pty.mark", t, decode_mark, mark)
        .row("pty.kill", t, decode_terminal_id, kill)
        .row("pty.killWorkstation", t, decode_workstation_id, kill_workstation)
        .row("pty.killAll", t, ignore_params, kill_all)
        .row("pty.whenTerminationsSettle", t, ignore_params, when_terminations_settle,
             on_blocking_pool("the teardown wait stopped"))
        .row("pty.beginShutdown", t, ignore_params, begin_shutdown)
        .row("pty.setUsage", t, decode_usage, set_usage)
        .row("pty.setResolvedDefaultRuntime", t, decode_resolved_default_runtime,
             set_resolved_default_runtime)
        .row("pty.backlog", t, decode_terminal_id, backlog)
        .row("pty.controlEnvironment", t, decode_control_environment, control_environment)
        .row("ui.broadcast", w, decode_ui_broadcast, broadcast)
        .row("window.applyAuthGate", w, decode_apply_auth_gate, apply_auth_gate,
             on_blocking_pool("the gate swap stopped"))
        .row("tray.applyQuota", w, tray::decode_menu_bar_quota, apply_quota)
        .row("tray.setVisible", w, tray::decode_tray_visible, set_tray_visible)
        .row("notification.announceUpdate", w, notifications::decode_update_announcement, announce_update)
        .row("dialog.pickDirectory", w, read_starting_directory, pick_directory)
        .take();
}

}  // namespace travik::shell_methods
