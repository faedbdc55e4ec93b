/*
 * Runs command work on two kinds of threads: a fixed set of async workers that all drive one asio
 * `io_context` for coroutine tasks, and a pool of blocking threads fed from a queue guarded by
 * `blocking_mutex_`. The blocking pool grows on demand, up to a cap, and its threads are never
 * retired before `stop`. `stop` first winds down the async workers, then wakes and joins the
 * blocking threads; jobs still queued at that point never run and are destroyed when `stop`
 * returns.
 */
#include "travik/webshell/command_runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "travik/base/async_worker.h"
#include "travik/base/diagnostics.h"
#include "travik/base/thread_name.h"

namespace travik::webshell {

// The work guard keeps `io_.run` from returning while no task is pending; `stop` releases it.
CommandRuntime::CommandRuntime(Options options)
    : work_(asio::make_work_guard(io_)),
      max_blocking_threads_(std::max<std::size_t>(1, options.max_blocking_threads)) {
    // At least one thread of each kind is used, even when the options ask for zero.
    const std::size_t count = std::max<std::size_t>(1, options.async_threads);
    async_threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        async_threads_.emplace_back([this] {
            travik::set_current_thread_name("travik-cmd");
            travik::mark_current_thread_as_async_worker();
            for (;;) {
                try {
                    // `run` returns only after `stop`; an exception thrown by a handler leaves
                    // `run`, is logged below, and the loop re-enters `run`.
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    // A handler that throws must not take a worker down with it.
                    travik::warn("[shell] a command task failed: {}", e.what());
                } catch (...) {
                    travik::warn("[shell] a command task failed");
                }
            }
        });
    }
}

CommandRuntime::~CommandRuntime() {
    stop();
}

void CommandRuntime::spawn(asio::awaitable<void> task) {
    // The completion handler sees any exception that escapes the coroutine and logs it instead of
    // rethrowing.
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            travik::warn("[shell] a command task failed: {}", e.what());
        } catch (...) {
            travik::warn("[shell] a command task failed");
        }
    });
}

bool CommandRuntime::post_blocking(std::function<void()> job) {
    std::lock_guard lock(blocking_mutex_);
    if (stopping_)
        return false;
    blocking_jobs_.push_back(std::move(job));
    // Every queued job should find a thread of its own: a job that blocks must not hold up the next one.
    if (blocking_jobs_.size() > idle_blocking_threads_ && blocking_threads_.size() < max_blocking_threads_) {
        blocking_threads_.emplace_back([this] { blocking_thread_main(); });
    }
    blocking_wake_.notify_one();
    return true;
}

void CommandRuntime::blocking_thread_main() {
    travik::set_current_thread_name("travik-cmd-blk");
    std::unique_lock lock(blocking_mutex_);
    for (;;) {
        // The idle count covers only the wait itself, which lets `post_blocking` judge whether a
        // waiting thread will pick up the job.
        ++idle_blocking_threads_;
        blocking_wake_.wait(lock, [this] { return stopping_ || !blocking_jobs_.empty(); });
        --idle_blocking_threads_;
        if (stopping_)
            return;
        auto job = std::move(blocking_jobs_.front());
        blocking_jobs_.pop_front();
        // The job runs unlocked, so posting from inside a job does not deadlock on the mutex.
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            travik::warn("[shell] a blocking job failed: {}", e.what());
        } catch (...) {
            travik::warn("[shell] a blocking job failed");
        }
        // Captured state is destroyed before relocking, so a destructor that posts a blocking job
        // does not deadlock.
        job = nullptr;
        lock.lock();
    }
}

void CommandRuntime::stop() {
    std::lock_guard stop_lock(stop_mutex_);
    // `stop_mutex_` and the flag make repeated or concurrent calls, including the one from the
    // destructor, do the shutdown once.
    if (stopped_)
        return;
    stopped_ = true;
    work_.reset();
    io_.stop();
    for (auto& thread : async_threads_) {
        if (thread.joinable())
            thread.join();
    }
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(blocking_mutex_);
        // Setting the flag under the lock makes `post_blocking` refuse new jobs and makes waiting
        // threads return instead of taking queued ones.
        stopping_ = true;
        threads.swap(blocking_threads_);
        dropped.swap(blocking_jobs_);
        blocking_wake_.notify_all();
    }
    for (auto& thread : threads) {
        if (thread.joinable())
            thread.join();
    }
}

}  // namespace travik::webshell
