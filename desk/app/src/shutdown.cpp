/*
 * Runs the ordered teardown, at most once per coordinator. It asks the core to tear down, within
 * `core_teardown_limit`. On failure or timeout it kills the terminals from the shell side. It then
 * waits on a blocking thread until every terminal termination has settled, and finally stops the
 * core. `run_teardown_blocking` lets a synchronous caller, such as the exit-request handler, wait
 * for the whole sequence.
 */
#include "travik/app/shutdown.h"

#include <future>
#include <optional>
#include <string>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "travik/base/diagnostics.h"
#include "travik/rpc/sync.h"

namespace travik::app {

using namespace asio::experimental::awaitable_operators;

// A value outside the three cases falls back to "before-quit".
std::string_view name(TeardownReason reason) {
    switch (reason) {
        case TeardownReason::WindowAllClosed:
            return "window-all-closed";
        case TeardownReason::BeforeQuit:
            return "before-quit";
        case TeardownReason::WillQuit:
            return "will-quit";
    }
    return "before-quit";
}

namespace {

// Adapts the terminal runtime to the coordinator's two-step terminal interface.
class RuntimeShutdown final : public TerminalShutdown {
  public:
    explicit RuntimeShutdown(std::shared_ptr<terminals::TerminalRuntime> terminals)
        : terminals_(std::move(terminals)) {}

    // Spawns are refused first, so no terminal can start after the kill sweep.
    void refuse_spawns_and_kill_all() override {
        terminals_->begin_shutdown();
        terminals_->kill_all_terminals();
    }

    void when_terminations_settle() override { terminals_->when_terminations_settle(); }

  private:
    std::shared_ptr<terminals::TerminalRuntime> terminals_;
};

}  // namespace

std::shared_ptr<TerminalShutdown> terminal_shutdown_of(
    std::shared_ptr<terminals::TerminalRuntime> terminals) {
    return std::make_shared<RuntimeShutdown>(std::move(terminals));
}

ShutdownCoordinator::ShutdownCoordinator(std::shared_ptr<rpc::CoreTeardown> core,
                                         std::shared_ptr<TerminalShutdown> terminals,
                                         std::shared_ptr<rpc::RpcRuntime> runtime, Options options)
    : core_(std::move(core)),
      terminals_(std::move(terminals)),
      runtime_(std::move(runtime)),
      options_(options) {}

asio::awaitable<void> ShutdownCoordinator::run(TeardownReason reason) {
    // Only the first caller proceeds. Later calls return at once, without waiting for the first
    // teardown to end.
    if (started_.exchange(true, std::memory_order_seq_cst))
        co_return;

    // The core's teardown runs as a task of its own, so that the limit below can end the wait without
    // depending on whether the call notices a cancellation; a late answer is simply dropped.
    auto [sender, receiver] = rpc::Oneshot<Result<void>>::channel(runtime_->executor());
    // The sender is shared with the task. Dropping the local owner afterwards leaves the task as
    // the only holder, so a task that ends without sending leaves the receiver with an empty
    // answer.
    auto reply = std::make_shared<rpc::Oneshot<Result<void>>::Sender>(std::move(sender));
    asio::co_spawn(
        runtime_->task_executor(),
        [core = core_, trigger = std::string(name(reason)), reply]() -> asio::awaitable<void> {
            auto request = core->tear_down(trigger);
            auto outcome = co_await std::move(request);
            reply->send(std::move(outcome));
        },
        asio::detached);
    reply.reset();

    std::optional<std::string> failure;
    asio::steady_timer limit(co_await asio::this_coro::executor, options_.core_teardown_limit);
    // The `||` operator cancels whichever wait loses. Index 0 is the core's answer; index 1 is the
    // timer.
    auto first = co_await (receiver.receive() || limit.async_wait(asio::use_awaitable));
    if (first.index() == 0) {
        auto& answer = std::get<0>(first);
        if (!answer) {
            failure = "the core's teardown ended without an answer";
        } else if (!answer->ok()) {
            failure = answer->error().message;
        }
    } else {
        // For example, a limit of 1500 ms reads "within 1.5 s".
        const double seconds = std::chrono::duration<double>(options_.core_teardown_limit).count();
        failure = fmt::format("the core did not finish its teardown within {} s", seconds);
    }

    if (failure) {
        warn("[shutdown] {}; tearing the terminals down from the shell", *failure);
        // Refusing spawns and starting the teardowns take the terminal manager's lock only briefly (no
        // holder of it waits for the core), and the teardowns go on in the background.
        terminals_->refuse_spawns_and_kill_all();
    }

    // The wait lasts until the last teardown has ended, so it runs on a blocking thread.
    auto wait = runtime_->spawn_blocking([terminals = terminals_] { terminals->when_terminations_settle(); });
    // An error here means the blocking wait itself failed. The core is still stopped below.
    auto settled = co_await std::move(wait);
    if (!settled.ok())
        warn("[shutdown] the teardown wait stopped early: {}", settled.error().message);

    // The core is stopped on every path, after the terminals have settled.
    auto stop = core_->stop();
    co_await std::move(stop);
}

void run_teardown_blocking(ShutdownCoordinator& coordinator, rpc::RpcRuntime& runtime,
                           TeardownReason reason) {
    // `get()` blocks the caller and rethrows any exception from the teardown. The exception is
    // logged, not propagated.
    auto done = asio::co_spawn(runtime.task_executor(), coordinator.run(reason), asio::use_future);
    try {
        done.get();
    } catch (const std::exception& e) {
        warn("[shutdown] the teardown stopped early: {}", e.what());
    }
}

}  // namespace travik::app
