// The `SidecarGateway`: the one way from the rest of the shell to the core. A caller names a method and
// gives JSON params; the gateway waits (up to `Options::ready_timeout`, 30 s) for a live generation, sends
// the request through that generation's link and gives back the JSON answer or one `SidecarError`. It
// also sends events without waiting for them, writes the supervisor's lifecycle events to the log, and is
// the core's half of the ordered shutdown (`CoreTeardown`).
//
// Ordering: events given to `emit_detached` reach the core in the order they were given (one sender queue
// drained by one task), whatever thread gives them. An event given while no generation is live is lost
// with a warning.
//
// Threading contract:
// - `call` may be awaited from any coroutine on any Asio executor; the caller resumes on its own executor.
//   While a generation is live the request is encoded and queued (or, when nothing is queued before it,
//   written whole to the core's pipe without blocking) from the caller's thread; the link's reading and
//   any wait for a generation run on the RPC runtime.
// - `call_blocking` is for ordinary threads only. It refuses (fails at once, with a warning) on a thread
//   marked as an async worker (the RPC runtime's workers, the window host's command runtime), since
//   parking such a thread can starve the very tasks it waits for.
// - `call_async` may be called from any thread; with a live generation its request is written (or
//   queued) from the calling thread and its `done` runs on the link's reader.
// - `emit_detached`, `start` and the accessors may be called from any thread.
// - `shutdown` and `stop` may be awaited from any coroutine.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "travik/base/result.h"
#include "travik/rpc/message.h"
#include "travik/rpc/peer.h"
#include "travik/rpc/runtime.h"
#include "travik/rpc/supervisor.h"

namespace travik::rpc {

// The failure of a request or event to the core. `TooLarge` is the one refusal of the link that leaves the
// link as it was: the request was never sent, so the core is not unavailable, the argument is too large.
struct SidecarError {
    enum class Kind { NotStarted, Unavailable, Remote, Decode, TooLarge };
    Kind kind = Kind::NotStarted;
    std::string detail;       // Unavailable, Decode
    std::string code;         // Remote
    std::string message;      // Remote
    std::uint64_t size = 0;   // TooLarge: the encoded request's length
    std::uint32_t limit = 0;  // TooLarge: the frame limit

    static SidecarError not_started() { return {Kind::NotStarted}; }
    static SidecarError unavailable(std::string text) { return {Kind::Unavailable, std::move(text)}; }
    static SidecarError remote(std::string code, std::string message) {
        return {Kind::Remote, {}, std::move(code), std::move(message)};
    }
    static SidecarError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
    static SidecarError too_large(std::uint64_t size, std::uint32_t limit) {
        return {Kind::TooLarge, {}, {}, {}, size, limit};
    }
    // The core's refusal keeps its code and message, a request over the frame limit is too large; every
    // other link failure is an unavailability.
    static SidecarError from(const CallError& error);

    std::string text() const;
};

// What a request or an event through the gateway gives back. The core runs as the shell's sidecar process,
// and the gateway's own types say so with one word: `SidecarGateway`, `SidecarError`, `SidecarResult`.
using SidecarResult = Result<Json, SidecarError>;
using SidecarEmitResult = Result<void, SidecarError>;

// The core's side of the ordered shutdown: let the core tear itself down, then stop its process.
class CoreTeardown {
  public:
    virtual ~CoreTeardown() = default;
    // Success, or the failure's text.
    virtual asio::awaitable<Result<void>> tear_down(std::string reason) = 0;
    // Finishes when the core's process is gone.
    virtual asio::awaitable<void> stop() = 0;
};

class SidecarGateway : public CoreTeardown, public std::enable_shared_from_this<SidecarGateway> {
  public:
    struct Options {
        std::chrono::nanoseconds ready_timeout = std::chrono::seconds(30);
        // Where the gateway's warnings go; `travik::warn` unless a test collects them.
        std::function<void(std::string_view)> warn;
    };

    static std::shared_ptr<SidecarGateway> create(std::shared_ptr<RpcRuntime> runtime);
    static std::shared_ptr<SidecarGateway> create(std::shared_ptr<RpcRuntime> runtime, Options options);

    // Subscribes the lifecycle logger, starts it, then fills the supervisor slot. A second call keeps the
    // first supervisor.
    void start(std::shared_ptr<Supervisor> supervisor);
    std::shared_ptr<Supervisor> supervisor() const;

    asio::awaitable<SidecarResult> call(std::string method, Json params);
    // The same request for callers without a coroutine: `done` runs once, on whichever thread settles
    // the request (the link's reader, its watchdog or close, a task of the runtime), or at once when the
    // gateway has no supervisor yet. It must not block.
    void call_async(std::string method, Json params, std::function<void(SidecarResult)> done);
    SidecarResult call_blocking(std::string method, Json params);
    asio::awaitable<SidecarEmitResult> emit(std::string method, Json params);
    void emit_detached(std::string method, Json params);

    // Stops the supervisor (when one was given) and returns once its manager task has ended.
    asio::awaitable<void> shutdown();

    // CoreTeardown: "app.shutdown" with {"trigger": reason}; then the supervisor's stop.
    asio::awaitable<Result<void>> tear_down(std::string reason) override;
    asio::awaitable<void> stop() override;

    const std::shared_ptr<RpcRuntime>& runtime() const { return runtime_; }

  private:
    SidecarGateway(std::shared_ptr<RpcRuntime> runtime, Options options);
    asio::awaitable<SidecarResult> call_on_runtime(std::string method, Json params);
    asio::awaitable<void> drain_detached();
    void warn_line(std::string_view line) const;

    std::shared_ptr<RpcRuntime> runtime_;
    Options options_;
    mutable std::mutex slot_mutex_;
    std::shared_ptr<Supervisor> supervisor_;

    std::mutex detached_mutex_;
    std::deque<std::pair<std::string, Json>> detached_;
    bool draining_ = false;
};

}  // namespace travik::rpc
