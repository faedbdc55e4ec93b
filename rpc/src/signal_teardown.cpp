/*
 * Arranges a one-time ordered teardown on SIGTERM or SIGINT. Both signals are added to a
 * signal_set that is shared with a detached coroutine on the runtime's task executor. That
 * coroutine waits for the first signal, awaits run_teardown, then calls exit_callback. If either
 * signal cannot be added, a warning is logged and nothing is spawned.
 */
#include "travik/rpc/signal_teardown.h"

#include <csignal>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/diagnostics.h"

namespace travik::rpc {

void install_signal_teardown(RpcRuntime& runtime, std::function<asio::awaitable<void>()> run_teardown,
                             std::function<void()> exit_callback) {
    auto signals = std::make_shared<asio::signal_set>(runtime.context());
    asio::error_code ec;
    signals->add(SIGTERM, ec);
    if (ec) {
        warn("[shutdown] SIGTERM cannot be observed: {}", ec.message());
        return;
    }
    signals->add(SIGINT, ec);
    if (ec) {
        warn("[shutdown] SIGINT cannot be observed: {}", ec.message());
        asio::error_code ignored;
        // SIGTERM is already in the set, so clear it instead of leaving it registered with nothing
        // waiting on it.
        signals->clear(ignored);
        return;
    }
    asio::co_spawn(
        runtime.task_executor(),
        [signals, run_teardown = std::move(run_teardown),
         exit_callback = std::move(exit_callback)]() -> asio::awaitable<void> {
            auto [wait_error, signo] =
                co_await signals->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (wait_error)
                co_return;  // the runtime is going away
            warn("[shutdown] a termination signal arrived; running the ordered teardown");
            co_await run_teardown();
            // exit_callback runs only after the teardown coroutine has completed.
            exit_callback();
            asio::error_code ignored;
            signals->clear(ignored);
        },
        asio::detached);
}

}  // namespace travik::rpc
