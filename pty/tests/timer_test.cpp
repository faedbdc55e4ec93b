#include "travik/pty/timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "test_support.h"
#include "travik/testing/eventually.h"

namespace travik::pty {
namespace {

using namespace std::chrono_literals;
using testing_support::kPatience;

// Collects the labels of the callbacks that ran, in order.
class Runs {
  public:
    TimerScheduler::Callback record(int label) {
        return [this, label] {
            {
                std::lock_guard lock(mutex_);
                labels_.push_back(label);
            }
            changed_.notify_all();
        };
    }
    bool wait_for_count(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return labels_.size() >= count; });
    }
    std::vector<int> labels() {
        std::lock_guard lock(mutex_);
        return labels_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> labels_;
};

TEST(TimerScheduler, RunsByDeadlineThenBySchedulingOrder) {
    Runs runs;  // outlives the scheduler, whose thread uses it until the end
    TimerScheduler scheduler;
    // Hold the thread in a first callback so that every later timer is due when it looks again.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    scheduler.schedule(0ms, [released] { released.wait(); });
    scheduler.schedule(30ms, runs.record(3));
    scheduler.schedule(10ms, runs.record(1));
    scheduler.schedule(10ms, runs.record(2));
    scheduler.schedule(0ms, runs.record(0));
    // Every deadline lies at most 30 ms after this instant; wait until all of them have passed.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 30ms);
    release.set_value();
    ASSERT_TRUE(runs.wait_for_count(4));
    EXPECT_EQ(runs.labels(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(TimerScheduler, CancelledTimersNeverRun) {
    Runs runs;  // outlives the scheduler, whose thread uses it until the end
    TimerScheduler scheduler;
    const TimerHandle cancelled = scheduler.schedule(20ms, runs.record(1));
    scheduler.schedule(40ms, runs.record(2));
    cancelled.cancel();
    cancelled.cancel();  // twice is harmless
    ASSERT_TRUE(runs.wait_for_count(1));
    const TimerHandle ran = scheduler.schedule(0ms, runs.record(3));
    ASSERT_TRUE(runs.wait_for_count(2));
    ran.cancel();  // after it ran: no effect
    EXPECT_EQ(runs.labels(), (std::vector<int>{2, 3}));
}

TEST(TimerScheduler, CallbacksMayScheduleMoreTimers) {
    Runs runs;  // outlives the scheduler, whose thread uses it until the end
    TimerScheduler scheduler;
    auto second = runs.record(2);
    scheduler.schedule(0ms, [&scheduler, &runs, second] {
        scheduler.schedule(0ms, second);
        runs.record(1)();
    });
    ASSERT_TRUE(runs.wait_for_count(2));
    EXPECT_EQ(runs.labels(), (std::vector<int>{1, 2}));
}

TEST(TimerScheduler, DestructionWaitsForARunningCallbackAndDropsTheRest) {
    Runs runs;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TimerHandle late;
    std::thread finisher;
    {
        TimerScheduler scheduler;
        scheduler.schedule(0ms, [&] {
            entered.set_value();
            released.wait();
            runs.record(1)();
        });
        late = scheduler.schedule(10s, runs.record(2));
        entered.get_future().wait();
        finisher = std::thread([&] { release.set_value(); });
    }  // joins the timer thread: the running callback has finished
    finisher.join();
    EXPECT_EQ(runs.labels(), (std::vector<int>{1}));
    late.cancel();  // the scheduler is gone: nothing happens
}

TEST(TimerScheduler, MayBeDestroyedByItsOwnCallback) {
    auto scheduler = std::make_shared<TimerScheduler>();
    std::promise<void> done;
    std::weak_ptr<TimerScheduler> weak = scheduler;
    // The callback holds the last owner, as a manager kept alive only by its own timer would be.
    auto owner = std::make_shared<std::shared_ptr<TimerScheduler>>(scheduler);
    scheduler->schedule(0ms, [owner, &done] {
        owner->reset();
        done.set_value();
    });
    scheduler.reset();
    done.get_future().wait();
    EXPECT_TRUE(travik::testing::eventually([&] { return weak.expired(); }));
}

}  // namespace
}  // namespace travik::pty
