/*
 * Tests the page-load watchdog with a scheduler that the test drives by hand. The fixture gives
 * each test a fresh tracker, a manual clock and a bridge flag that the test sets. It feeds load
 * events through `track_page_load` and compares the lines written to stdout and stderr. Other
 * tests cover the renderer-gone line, distinct generations under concurrent `begin` calls, and
 * `AsioScheduler` running its task on the executor's thread after the delay.
 */
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "captured_output.h"
#include "travik/renderer/asio_scheduler.h"
#include "travik/renderer/observability.h"

namespace travik::renderer {
namespace {

using namespace std::chrono_literals;
using testing::CapturedOutput;

// A scheduler on a clock that moves only when the test moves it.
class ManualClock : public Scheduler {
  public:
    // Tasks due at the same time run in the order they were scheduled, because a multimap places
    // an equal key after the existing ones.
    void schedule_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers_.emplace(now_ + delay, std::move(task));
    }
    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        while (!timers_.empty() && timers_.begin()->first <= until) {
            // The node is extracted before its task runs, so a task may schedule more tasks
            // without disturbing the loop. `now_` takes the task's due time, so a new delay counts
            // from when that task fired. A task that becomes due by `until` still runs within this
            // same call.
            auto node = timers_.extract(timers_.begin());
            now_ = node.key();
            node.mapped()();
        }
        now_ = until;
    }

  private:
    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
};

class LoadWatchFixture : public ::testing::Test {
  protected:
    LoadWatchFixture() {
        watch_.tracker = std::make_shared<RendererLoadTracker>();
        watch_.scheduler = clock_;
        // The lambda reads `bridge_` when a watchdog fires, not when the load starts, so a test
        // may flip it between loads.
        watch_.bridge_answered = [this] { return bridge_; };
    }

    void load(std::string_view window, std::string_view url, PageLoadEvent event) {
        track_page_load(watch_, window, url, event);
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    LoadWatch watch_;
    bool bridge_ = false;
};

TEST_F(LoadWatchFixture, EveryLoadEventIsNotedWithItsQueryRedacted) {
    bridge_ = true;
    CapturedOutput out(STDOUT_FILENO);
    load("main", "travik://localhost/index.html", PageLoadEvent::started);
    load("signin", "travik://localhost/index.html?window=signin", PageLoadEvent::finished);
    // A sign-in address loaded by a window keeps its code out of the log.
    load("signin", "oxlen://callback?code=secret&state=s1", PageLoadEvent::started);
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{
                  "[renderer] Started travik://localhost/index.html in window main",
                  "[renderer] Finished travik://localhost/index.html?<redacted> in window signin",
                  "[renderer] Started oxlen://callback?<redacted> in window signin",
              }));
}

TEST_F(LoadWatchFixture, ALoadThatNeverFinishesIsReportedOnceAfterTwentySeconds) {
    bridge_ = true;
    CapturedOutput errors(STDERR_FILENO);
    load("main", "travik://localhost/index.html", PageLoadEvent::started);
    // The watchdog is due at exactly 20000 ms: after 19999 ms it has not run, the next 1 ms runs
    // it, and the extra 60 s show it fires only once.
    clock_->advance(19999ms);
    clock_->advance(1ms);
    clock_->advance(60s);
    EXPECT_EQ(errors.lines(),
              std::vector<std::string>{
                  "[renderer-load-failed] travik://localhost/index.html never finished loading within 20 s"});
}

TEST_F(LoadWatchFixture, OfTwoUnfinishedLoadsOnlyTheLaterIsReported) {
    CapturedOutput errors(STDERR_FILENO);
    load("main", "travik://localhost/first", PageLoadEvent::started);
    clock_->advance(5s);
    load("main", "travik://localhost/second?code=x", PageLoadEvent::started);
    // The watchdogs are due at 20 s and 25 s. At 20 s the slot holds the second generation, so the
    // first watchdog falls through to the core check with `bridge_` false. At 25 s the second load
    // is still pending.
    clock_->advance(30s);
    // The first watchdog finds another load pending and goes on to the core check.
    EXPECT_EQ(
        errors.lines(),
        (std::vector<std::string>{
            "[renderer-bridge-missing] window main loaded but no command reached the core within 20 s",
            "[renderer-load-failed] travik://localhost/second?<redacted> never finished loading within 20 s",
        }));
}

TEST_F(LoadWatchFixture, AFinishedLoadOfOneWindowClearsThePendingLoadOfAnother) {
    bridge_ = true;
    CapturedOutput errors(STDERR_FILENO);
    load("main", "travik://localhost/index.html", PageLoadEvent::started);
    load("menubar", "travik://localhost/index.html?window=menubar", PageLoadEvent::started);
    // The finished load of a third window clears the one shared slot, so neither watchdog finds
    // its generation at 20 s. With `bridge_` true, the core check stays silent.
    load("splash", "travik-splash://localhost", PageLoadEvent::finished);
    clock_->advance(21s);
    EXPECT_EQ(errors.finish(), "");
}

TEST_F(LoadWatchFixture, AMissingBridgeNamesTheMainWindowWhicheverWindowLoaded) {
    CapturedOutput errors(STDERR_FILENO);
    load("signin", "travik://localhost/index.html?window=signin", PageLoadEvent::started);
    load("signin", "travik://localhost/index.html?window=signin", PageLoadEvent::finished);
    // The signin watchdog fires with its load already finished and `bridge_` false, so only the
    // bridge line is written, and it names main.
    clock_->advance(20s);
    // Once one command has been answered, no load reports the bridge again.
    bridge_ = true;
    load("menubar", "travik://localhost/index.html?window=menubar", PageLoadEvent::started);
    load("menubar", "travik://localhost/index.html?window=menubar", PageLoadEvent::finished);
    clock_->advance(20s);
    EXPECT_EQ(
        errors.lines(),
        std::vector<std::string>{
            "[renderer-bridge-missing] window main loaded but no command reached the core within 20 s"});
}

TEST_F(LoadWatchFixture, AShortenedDelayIsWrittenAsItIs) {
    // 50 ms is written as 0.05, since the delay is formatted as a double count of seconds.
    watch_.delay = 50ms;
    CapturedOutput errors(STDERR_FILENO);
    load("main", "travik://localhost/index.html", PageLoadEvent::started);
    clock_->advance(50ms);
    EXPECT_EQ(
        errors.lines(),
        std::vector<std::string>{
            "[renderer-load-failed] travik://localhost/index.html never finished loading within 0.05 s"});
}

TEST(RendererGone, WritesOneLineAndNothingElse) {
    CapturedOutput errors(STDERR_FILENO);
    report_renderer_gone("main");
    EXPECT_EQ(errors.finish(), "[renderer-gone] the web content process of window main terminated\n");
}

TEST(LoadTracker, LoadsStartedAtOnceGetDistinctGenerations) {
    RendererLoadTracker tracker;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::uint64_t>> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                seen[t].push_back(tracker.begin("travik://localhost/" + std::to_string(i)));
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint64_t> all;
    for (const auto& list : seen)
        all.insert(list.begin(), list.end());
    // 8 threads × 500 calls give 4000 generations, dense from 0 to 3999, because `fetch_add` hands
    // out each value exactly once.
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(*all.rbegin(), 3999u);
    // Exactly the last generation handed out by some thread can still be pending.
    int pending = 0;
    // Only the `begin` that stored last under the lock holds the slot, and it is its thread's
    // final call, so exactly one thread's last generation matches.
    for (const auto& list : seen)
        pending += tracker.pending_url(list.back()).has_value() ? 1 : 0;
    EXPECT_EQ(pending, 1);
}

TEST(AsioScheduler, RunsTheTaskAfterTheDelayOnTheExecutor) {
    asio::io_context context;
    // The work guard keeps `run()` from returning while no timer is pending yet.
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    AsioScheduler scheduler(context.get_executor());
    std::promise<std::thread::id> ran;
    const auto start = std::chrono::steady_clock::now();
    scheduler.schedule_after(30ms, [&] { ran.set_value(std::this_thread::get_id()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    // The task must run on the runner thread, the only one calling `run()`. The 20 s bound keeps a
    // lost task from hanging the test.
    EXPECT_EQ(future.get(), runner.get_id());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    // Releasing the guard and stopping the context let `run()` return, so the runner can be
    // joined.
    guard.reset();
    context.stop();
    runner.join();
}

}  // namespace
}  // namespace travik::renderer
