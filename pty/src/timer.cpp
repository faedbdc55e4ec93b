#include "travik/pty/timer.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <queue>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "travik/base/diagnostics.h"
#include "travik/base/thread_name.h"

namespace travik::pty {
namespace detail {

struct ScheduledTimer {
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t id;
    TimerScheduler::Callback callback;
};

// Orders the heap so that the earliest deadline, then the smallest id, is on top.
struct LaterFirst {
    bool operator()(const ScheduledTimer& a, const ScheduledTimer& b) const {
        if (a.deadline != b.deadline)
            return a.deadline > b.deadline;
        return a.id > b.id;
    }
};

struct SchedulerInner {
    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<ScheduledTimer, std::vector<ScheduledTimer>, LaterFirst> heap;
    // Timers in the heap that may still be cancelled, and those that were; an id leaves both when its
    // timer is popped, so cancelling a timer that already ran leaves nothing behind.
    std::unordered_set<std::uint64_t> pending;
    std::unordered_set<std::uint64_t> cancelled;
    std::uint64_t next_id = 1;
    bool shutdown = false;
};

}  // namespace detail

namespace {

void run_timer_thread(const std::shared_ptr<detail::SchedulerInner>& inner) {
    set_current_thread_name("travik-ptimers");
    std::unique_lock lock(inner->mutex);
    while (!inner->shutdown) {
        if (inner->heap.empty()) {
            inner->wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = inner->heap.top().deadline;
        if (deadline > now) {
            inner->wake.wait_until(lock, deadline);
            continue;
        }
        // priority_queue::top is const; the callback is moved out before the pop, which only reorders.
        auto callback = std::move(const_cast<detail::ScheduledTimer&>(inner->heap.top()).callback);
        const std::uint64_t id = inner->heap.top().id;
        inner->heap.pop();
        inner->pending.erase(id);
        // A cancelled timer's callback is destroyed here, under the lock, without running.
        if (inner->cancelled.erase(id) > 0)
            continue;
        lock.unlock();
        callback();
        callback = nullptr;  // captured state dies on this thread, before the lock is taken again
        lock.lock();
    }
}

}  // namespace

void TimerHandle::cancel() const {
    const auto inner = inner_.lock();
    if (!inner)
        return;
    {
        std::lock_guard lock(inner->mutex);
        if (inner->pending.count(id_) == 0)
            return;
        inner->cancelled.insert(id_);
    }
    inner->wake.notify_all();
}

TimerScheduler::TimerScheduler() : inner_(std::make_shared<detail::SchedulerInner>()) {
    try {
        thread_ = std::thread(run_timer_thread, inner_);
    } catch (const std::system_error&) {
        warn("[terminals] failed to start the timer scheduler thread");
        std::abort();
    }
}

TimerScheduler::~TimerScheduler() {
    {
        std::lock_guard lock(inner_->mutex);
        inner_->shutdown = true;
    }
    inner_->wake.notify_all();
    // The last owner may be a timer callback itself (it held the only strong reference to what owns this
    // scheduler); the thread cannot join itself, and it ends on its own once the callback returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

TimerHandle TimerScheduler::schedule(std::chrono::nanoseconds delay, Callback callback) {
    const auto now = std::chrono::steady_clock::now();
    if (delay.count() < 0)
        delay = std::chrono::nanoseconds::zero();
    if (delay > std::chrono::steady_clock::time_point::max() - now) {
        warn("[terminals] a timer deadline lies beyond the clock's range");
        std::abort();
    }
    std::uint64_t id;
    {
        std::lock_guard lock(inner_->mutex);
        id = inner_->next_id++;
        inner_->pending.insert(id);
        inner_->heap.push(detail::ScheduledTimer{now + delay, id, std::move(callback)});
    }
    inner_->wake.notify_all();
    return TimerHandle(inner_, id);
}

}  // namespace travik::pty
