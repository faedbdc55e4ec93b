// The supervisor owns the core's process life: it boots one generation after another, watches the live
// one until its child exits, its link closes or a stop is asked for, restarts within a budget and gives up
// for good when the budget is spent. It publishes its state (a latest-value watch that callers wait on)
// and lifecycle events (a broadcast keeping the newest 64 per subscriber); it writes no log lines itself.
//
// Restart budget: a death within `stable_after` of becoming live (or a failed boot) uses one of
// `max_restarts` restarts; a generation that stayed live for `stable_after` resets the count first.
// Stopping: the live child gets SIGTERM, then SIGKILL after the grace period, and is reaped; a stop asked
// for during a boot takes effect when the boot ends.
//
// Thread safety: every member may be called from any thread. The manager task is the only writer of the
// state and the only sender of lifecycle events. If the `Supervisor` is destroyed, its manager task stops
// as if `shutdown` had been called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "travik/base/result.h"
#include "travik/rpc/config.h"
#include "travik/rpc/peer.h"
#include "travik/rpc/sync.h"

namespace travik::rpc {

struct SidecarState {
    enum class Kind { Starting, Ready, Restarting, Failed, ShutDown };
    Kind kind = Kind::Starting;
    std::uint32_t generation = 0;  // Starting, Ready, Restarting
    PeerHandle peer;               // Ready
    std::string reason;            // Failed
};

struct SidecarUnavailable {
    enum class Kind { Starting, Restarting, Failed, ShutDown };
    Kind kind;
    std::uint32_t generation = 0;  // Starting
    std::string reason;            // Failed
    std::string text() const;
};

struct SidecarLifecycle {
    enum class Kind { Started, Died, Failed };
    Kind kind;
    std::uint32_t generation = 0;  // Started, Died
    std::string reason;            // Died, Failed
    // "Started { generation: 1 }", "Died { generation: 2, reason: \"...\" }", "Failed { reason: \"...\" }"
    std::string debug_text() const;
};

// The reason in double quotes with backslash, quote and control characters escaped.
std::string debug_quote(std::string_view text);

class Supervisor {
  public:
    // Creates the channels and starts the manager task on `executor` (the RPC runtime).
    static std::shared_ptr<Supervisor> start(asio::any_io_executor executor, SupervisorConfig config);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // Waits (without a limit of its own) for a live generation; gives its handle, or why none will come.
    asio::awaitable<Result<PeerHandle, SidecarUnavailable>> wait_ready() const;
    // The live generation now, without waiting.
    Result<PeerHandle, SidecarUnavailable> current_peer() const;
    SidecarState state() const { return state_rx_.borrow(); }
    // Sees only events sent after this call.
    Broadcast<SidecarLifecycle>::Receiver subscribe() const { return lifecycle_tx_.subscribe(); }
    // Asks the manager task to stop and waits until it has ended. A second call returns at once.
    asio::awaitable<void> shutdown();

  private:
    Supervisor(Watch<SidecarState>::Receiver state_rx, Broadcast<SidecarLifecycle>::Sender lifecycle_tx,
               Watch<bool>::Sender shutdown_tx, Watch<bool>::Receiver manager_done);

    Watch<SidecarState>::Receiver state_rx_;
    Broadcast<SidecarLifecycle>::Sender lifecycle_tx_;
    Watch<bool>::Sender shutdown_tx_;
    std::mutex manager_mutex_;  // the manager handle lock: held only to take the handle out
    std::optional<Watch<bool>::Receiver> manager_;  // closes when the manager task has ended
};

}  // namespace travik::rpc
