// One thread that runs every terminal's short one-shot timers (kickoff quiet and busy probes, readiness
// time-outs, delivery checks).
//
// A timer is a deadline on the monotonic clock plus a callback. Timers run in deadline order; timers with
// the same deadline run in the order they were scheduled. Callbacks run one at a time on the scheduler's
// thread ("travik-ptimers") with no lock of the scheduler held, so a callback may take other locks and
// schedule or cancel timers. A slow callback delays every later timer.
//
// Thread safety: `schedule` and `TimerHandle::cancel` may be called from any thread, also from a callback
// and while holding other locks (the terminal manager calls them under its state lock). Destroying the
// scheduler stops its thread: timers not yet run never run, and a callback that is running is waited for
// (unless the scheduler is destroyed by that very callback, in which case the thread ends after it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace travik::pty {

namespace detail {
struct SchedulerInner;
}

// Refers to one scheduled timer. Dropping a handle does not cancel the timer.
class TimerHandle {
  public:
    TimerHandle() = default;

    // The callback will not run unless it has started already. No effect after it ran, when it was
    // cancelled before, or when the scheduler is gone.
    void cancel() const;

    std::uint64_t id() const { return id_; }

  private:
    friend class TimerScheduler;
    TimerHandle(std::weak_ptr<detail::SchedulerInner> inner, std::uint64_t id)
        : inner_(std::move(inner)), id_(id) {}

    std::weak_ptr<detail::SchedulerInner> inner_;
    std::uint64_t id_ = 0;
};

class TimerScheduler {
  public:
    using Callback = std::function<void()>;

    // Starts the timer thread; failing to start it is fatal.
    TimerScheduler();
    ~TimerScheduler();
    TimerScheduler(const TimerScheduler&) = delete;
    TimerScheduler& operator=(const TimerScheduler&) = delete;

    // Runs `callback` once on the timer thread, no earlier than `delay` from now, unless cancelled first.
    TimerHandle schedule(std::chrono::nanoseconds delay, Callback callback);

  private:
    std::shared_ptr<detail::SchedulerInner> inner_;
    std::thread thread_;
};

}  // namespace travik::pty
