#include "travik/rpc/runtime.h"

#include <csignal>
#include <cstring>
#include <system_error>

#include "travik/base/async_worker.h"
#include "travik/base/thread_name.h"

namespace travik::rpc {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_)
        return;  // the job (and any reply slot it holds) is destroyed here
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { run_thread(); });
    } else {
        wake_.notify_one();
    }
}

void BlockingPool::run_thread() {
    set_current_thread_name("travik-rpc-blk");
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!stopping_ && jobs_.empty()) {
            ++idle_;
            wake_.wait(lock);
            --idle_;
        }
        if (stopping_)
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // release what the job held before waiting again
        lock.lock();
    }
}

void BlockingPool::shutdown() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    dropped.clear();
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else if (t.joinable()) {
            t.join();
        }
    }
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool BlockingPool::runs_on_pool_thread() const {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    for (const auto& t : threads_) {
        if (t.get_id() == self)
            return true;
    }
    return false;
}

Result<std::shared_ptr<RpcRuntime>> RpcRuntime::create() {
    return create(Options{});
}

Result<std::shared_ptr<RpcRuntime>> RpcRuntime::create(Options options) {
    // Writes to a dead core's pipe must fail with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.workers == 0)
        return make_error("the RPC runtime needs at least one worker thread");
    std::shared_ptr<RpcRuntime> runtime(new RpcRuntime(std::move(options)), &RpcRuntime::release);
    try {
        for (std::size_t i = 0; i < runtime->options_.workers; ++i) {
            runtime->workers_.emplace_back([raw = runtime.get()] { raw->run_worker(); });
        }
    } catch (const std::system_error& e) {
        runtime->shutdown();
        return make_error("the RPC runtime could not start its workers: {}", e.what());
    }
    return runtime;
}

RpcRuntime::RpcRuntime(Options options)
    : options_(std::move(options)),
      io_(static_cast<int>(options_.workers)),
      blocking_(options_.max_blocking_threads) {
    guard_.emplace(io_.get_executor());
}

RpcRuntime::~RpcRuntime() {
    shutdown();
}

// A task or a blocking job can hold the last reference (through a gateway it keeps alive, say). Its thread
// is still inside the runtime (a worker in the io_context's run loop, a blocking thread in the pool's) and
// comes back to it once the task or job returns, so the runtime cannot be destroyed there: a thread of its
// own destroys it, joining that thread too after it has come back.
void RpcRuntime::release(RpcRuntime* runtime) {
    if (runtime->runs_on_worker() || runtime->blocking_.runs_on_pool_thread()) {
        try {
            std::thread([runtime] { delete runtime; }).detach();
        } catch (const std::system_error& e) {
            // Destroying it here would pull the run loop from under this thread; leaking it is the safe end.
            warn("[sidecar] the RPC runtime is left running: no thread to end it on: {}", e.what());
        }
    } else {
        delete runtime;
    }
}

void RpcRuntime::run_worker() {
    set_current_thread_name(options_.worker_name);
    mark_current_thread_as_async_worker();
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            warn("[sidecar] a task on the RPC runtime failed: {}", e.what());
        } catch (...) {
            warn("[sidecar] a task on the RPC runtime failed with an unknown exception");
        }
    }
}

void RpcRuntime::spawn(asio::awaitable<void> task, std::string what) {
    asio::co_spawn(task_executor(), std::move(task), [what = std::move(what)](std::exception_ptr error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            warn("[sidecar] {} failed: {}", what, e.what());
        } catch (...) {
            warn("[sidecar] {} failed with an unknown exception", what);
        }
    });
}

bool RpcRuntime::runs_on_worker() const {
    auto self = std::this_thread::get_id();
    for (const auto& t : workers_) {
        if (t.get_id() == self)
            return true;
    }
    return false;
}

void RpcRuntime::shutdown() {
    std::lock_guard lock(shutdown_mutex_);
    if (shut_down_)
        return;
    shut_down_ = true;
    guard_.reset();
    io_.stop();
    for (auto& t : workers_) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else if (t.joinable()) {
            t.join();
        }
    }
    blocking_.shutdown();
}

}  // namespace travik::rpc
