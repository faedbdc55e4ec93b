// The ordered shutdown: however the shell is asked to end (an exit request of the window host, a close of
// the work or sign-in window, a termination signal), the same sequence runs once per process:
//
//   1. the core is asked to tear itself down ("app.shutdown" with the reason as its trigger), bounded by
//      the core teardown limit (15 s);
//   2. if the core fails or does not answer in time, the shell refuses further spawns and kills every
//      terminal itself ("[shutdown] {why}; tearing the terminals down from the shell");
//   3. the shell waits, without a limit, until every terminal teardown has finished (on the RPC runtime's
//      blocking pool);
//   4. the core's process is stopped (link closed, SIGTERM, SIGKILL after 2 s).
//
// The first caller of `run` owns the teardown; every later caller returns at once without waiting for it.
// The coordinator never ends the process: its callers do.
//
// Threading contract: `run` may be awaited from any coroutine on any executor; its timers and helper task
// run on the RPC runtime and its blocking wait on the runtime's blocking pool. `started` may be read from
// any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/terminals/runtime.h"

namespace travik::app {

enum class TeardownReason { WindowAllClosed, BeforeQuit, WillQuit };

// "window-all-closed", "before-quit", "will-quit": the trigger sent to the core.
std::string_view name(TeardownReason reason);

// The terminal side of the shutdown.
class TerminalShutdown {
  public:
    virtual ~TerminalShutdown() = default;
    // Marks the manager as shutting down (every later spawn is refused) and starts the teardown of every
    // terminal; returns before the process groups are gone.
    virtual void refuse_spawns_and_kill_all() = 0;
    // Blocks until no terminal teardown is running.
    virtual void when_terminations_settle() = 0;
};

// The terminal runtime as the shutdown sees it.
std::shared_ptr<TerminalShutdown> terminal_shutdown_of(std::shared_ptr<terminals::TerminalRuntime> terminals);

inline constexpr std::chrono::seconds kCoreTeardownLimit{15};

class ShutdownCoordinator {
  public:
    struct Options {
        // How long the core gets for "app.shutdown" before the shell tears the terminals down itself.
        std::chrono::nanoseconds core_teardown_limit = kCoreTeardownLimit;
    };

    ShutdownCoordinator(std::shared_ptr<rpc::CoreTeardown> core, std::shared_ptr<TerminalShutdown> terminals,
                        std::shared_ptr<rpc::RpcRuntime> runtime, Options options);

    ShutdownCoordinator(const ShutdownCoordinator&) = delete;
    ShutdownCoordinator& operator=(const ShutdownCoordinator&) = delete;

    // Runs the teardown, unless another caller already started it (then returns at once).
    asio::awaitable<void> run(TeardownReason reason);

    bool started() const noexcept { return started_.load(std::memory_order_seq_cst); }

  private:
    std::shared_ptr<rpc::CoreTeardown> core_;
    std::shared_ptr<TerminalShutdown> terminals_;
    std::shared_ptr<rpc::RpcRuntime> runtime_;
    Options options_;
    std::atomic<bool> started_{false};
};

// Runs the teardown to its end on the calling thread, which must not be a worker of the RPC runtime (the
// window host's main thread, for an exit request).
void run_teardown_blocking(ShutdownCoordinator& coordinator, rpc::RpcRuntime& runtime, TeardownReason reason);

}  // namespace travik::app
