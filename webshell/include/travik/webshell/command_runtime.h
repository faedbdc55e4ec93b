// The window host's own async runtime, on which the application runs its commands.
//
// Two pools:
// - async workers (threads named "travik-cmd"): an Asio `io_context` run by a fixed number of threads. Each
//   worker marks itself with `travik::mark_current_thread_as_async_worker()`, so blocking calls that wait
//   for async work refuse to run there. Commands run here as detached coroutines (`spawn`).
// - blocking threads ("travik-cmd-blk"): started on demand up to a limit, for work that blocks (long
//   polls, waits on other threads). They are not marked: blocking is what they are for.
//
// Thread safety: every member may be called from any thread. `stop` joins the threads and must not be called
// from one of them; the runtime stops itself when destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/result.h"

namespace travik::webshell {

namespace detail {
template <typename T>
struct FlattenResult {
    using type = Result<T>;
};
template <typename T>
struct FlattenResult<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

class CommandRuntime {
  public:
    struct Options {
        std::size_t async_threads = 4;
        std::size_t max_blocking_threads = 64;
    };

    using executor_type = asio::io_context::executor_type;

    explicit CommandRuntime(Options options);
    ~CommandRuntime();
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    executor_type executor() noexcept { return io_.get_executor(); }

    // Runs `task` detached on the async workers. An exception that escapes it is written as a warning.
    void spawn(asio::awaitable<void> task);

    // Queues `job` for a blocking thread; false once the runtime has stopped (the job is dropped).
    bool post_blocking(std::function<void()> job);

    // From a coroutine on the async workers: runs `fn` on a blocking thread and resumes with its result.
    // An exception thrown by `fn` becomes the error "{what}". When `fn` itself returns a `Result`, that
    // result is passed through.
    template <typename F>
    auto run_blocking(F fn)
        -> asio::awaitable<typename detail::FlattenResult<std::invoke_result_t<F&>>::type>;

    // Stops both pools and joins their threads. Queued work that has not started is dropped.
    void stop();

  private:
    void blocking_thread_main();

    asio::io_context io_;
    asio::executor_work_guard<executor_type> work_;
    std::vector<std::thread> async_threads_;

    std::mutex blocking_mutex_;
    std::condition_variable blocking_wake_;
    std::deque<std::function<void()>> blocking_jobs_;
    std::vector<std::thread> blocking_threads_;
    std::size_t idle_blocking_threads_ = 0;
    std::size_t max_blocking_threads_;
    bool stopping_ = false;
    std::mutex stop_mutex_;
    bool stopped_ = false;
};

template <typename F>
auto CommandRuntime::run_blocking(F fn)
    -> asio::awaitable<typename detail::FlattenResult<std::invoke_result_t<F&>>::type> {
    using Raw = std::invoke_result_t<F&>;
    using Out = typename detail::FlattenResult<Raw>::type;
    auto initiate = [this, fn = std::move(fn)](auto handler) mutable {
        // The handler is move-only; the blocking queue holds copyable jobs, so the pieces travel shared.
        auto executor = asio::get_associated_executor(handler, executor_type(io_.get_executor()));
        auto shared = std::make_shared<std::pair<F, decltype(handler)>>(std::move(fn), std::move(handler));
        auto guard = std::make_shared<asio::executor_work_guard<decltype(executor)>>(executor);
        post_blocking([shared, guard]() mutable {
            std::optional<Out> result;
            try {
                if constexpr (std::is_void_v<Raw>) {
                    shared->first();
                    result.emplace();
                } else {
                    result.emplace(shared->first());
                }
            } catch (const std::exception& e) {
                result.emplace(Error{e.what()});
            } catch (...) {
                result.emplace(Error{"an unknown exception"});
            }
            asio::post(guard->get_executor(), [shared, guard, r = std::move(*result)]() mutable {
                std::move(shared->second)(std::move(r));
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(std::move(initiate),
                                                                                       asio::use_awaitable);
}

}  // namespace travik::webshell
