// The RPC runtime: the multi-threaded async runtime on which all work of the core link runs (the
// supervisor, each link's reader and writer, the serving of the core's requests, detached events), plus a
// pool of blocking threads for work that must block (terminal spawns, waits for terminal teardowns).
//
// Workers: `Options::workers` threads (4) named "travik-rpc", each marked with
// `travik::mark_current_thread_as_async_worker()`, all running one `asio::io_context`. Blocking threads:
// created on demand up to `Options::max_blocking_threads`, named "travik-rpc-blk", not marked (a job may
// therefore use the gateway's blocking call). Creating the runtime sets SIGPIPE to be ignored for the
// whole process: a core that dies must show up as a write error on its pipe, not end the shell.
//
// Thread safety: `executor`, `spawn`, `spawn_blocking` and `post_blocking` may be called from any thread.
// `shutdown` (and the destructor) stop the workers and blocking threads and join them; `shutdown` must not
// run on one of the runtime's own threads. The last owner may let go anywhere, a task or a blocking job of
// the runtime included: the runtime is then destroyed on a thread of its own, once that task or job has
// returned. Tasks still pending at shutdown are destroyed without running further.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "travik/base/diagnostics.h"
#include "travik/base/result.h"
#include "travik/rpc/sync.h"

namespace travik::rpc {

// Threads created on demand for jobs that block; idle threads wait for the next job until shutdown.
class BlockingPool {
  public:
    explicit BlockingPool(std::size_t max_threads);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues a job; a new thread starts when none is idle and the limit allows. Jobs queued after
    // shutdown, or still queued when it happens, are destroyed without running.
    void post(std::function<void()> job);
    void shutdown();
    std::size_t thread_count() const;
    bool runs_on_pool_thread() const;

  private:
    void run_thread();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    bool stopping_ = false;
};

class RpcRuntime {
  public:
    struct Options {
        std::size_t workers = 4;
        std::string worker_name = "travik-rpc";
        std::size_t max_blocking_threads = 64;
    };

    static Result<std::shared_ptr<RpcRuntime>> create();
    static Result<std::shared_ptr<RpcRuntime>> create(Options options);
    ~RpcRuntime();
    RpcRuntime(const RpcRuntime&) = delete;
    RpcRuntime& operator=(const RpcRuntime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    // Where to start a new task: a strand of its own (see `task_strand`).
    asio::any_io_executor task_executor() { return asio::make_strand(io_); }
    asio::io_context& context() { return io_; }

    // Starts a task; an exception that escapes it is written as a warning with `what` in front.
    void spawn(asio::awaitable<void> task, std::string what = "a task");

    // Runs `job` on a blocking thread; gives its value, or an error when it threw or the pool stopped
    // before it ran. Awaitable from any coroutine; resumes on the awaiting coroutine's executor.
    template <typename F, typename R = std::invoke_result_t<F&>>
    asio::awaitable<Result<R>> spawn_blocking(F job) {
        using Slot = Oneshot<Result<R>>;
        auto [tx, rx] = Slot::channel(co_await asio::this_coro::executor);
        auto sender = std::make_shared<typename Slot::Sender>(std::move(tx));
        blocking_.post([job = std::move(job), sender]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    sender->send(Result<void>{});
                } else {
                    sender->send(Result<R>(job()));
                }
            } catch (const std::exception& e) {
                sender->send(make_error("the blocking job failed: {}", e.what()));
            } catch (...) {
                sender->send(make_error("the blocking job failed with an unknown exception"));
            }
        });
        auto answer = co_await rx.receive();
        if (!answer)
            co_return make_error("the blocking pool stopped before the job finished");
        co_return std::move(*answer);
    }

    void post_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }
    std::size_t blocking_thread_count() const { return blocking_.thread_count(); }

    bool runs_on_worker() const;
    void shutdown();

  private:
    explicit RpcRuntime(Options options);
    static void release(RpcRuntime* runtime);
    void run_worker();

    Options options_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> workers_;
    BlockingPool blocking_;
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;
};

}  // namespace travik::rpc
