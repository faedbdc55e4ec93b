// The command runtime: marked async workers, blocking threads on demand, results across the hop.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <future>
#include <stdexcept>

#include "harness.h"
#include "travik/base/async_worker.h"
#include "travik/base/thread_name.h"
#include "travik/webshell/command_runtime.h"

namespace travik::webshell {
namespace {

using testing::kPatience;

// Tests the command runtime by spawning coroutines on its async workers and handing jobs to its
// blocking threads, with each result reported back through a std::promise that the test thread
// waits on for at most kPatience. The coroutines record which kind of thread each step ran on, and
// what run_blocking returns for a plain value, an error Result, a thrown exception and a void job.
// Other tests post plain blocking jobs, stop the runtime twice, and let a spawned coroutine throw
// before checking that later work still runs.
struct ThreadFacts {
    bool async_worker;
    std::string name;
};

// Both marks are read from the calling thread, so where facts runs decides what it reports.
ThreadFacts facts() {
    return {travik::current_thread_is_async_worker(), travik::current_thread_name()};
}

// Coroutines are plain functions here: a lambda coroutine would reach its captures through a closure that
// is gone once the coroutine first suspends.
asio::awaitable<void> observe_threads(CommandRuntime& runtime,
                                      std::promise<std::pair<ThreadFacts, ThreadFacts>>& seen) {
    // Taken before the first co_await, so it describes the async worker that started the
    // coroutine.
    ThreadFacts on_worker = facts();
    auto on_blocking = co_await runtime.run_blocking([] { return facts(); });
    // The blocking result is dereferenced without a check; the test depends on the job always
    // yielding a value.
    seen.set_value({on_worker, *on_blocking});
}

asio::awaitable<void> collect_outcomes(CommandRuntime& runtime, std::vector<std::string>& outcomes,
                                       std::promise<void>& done) {
    // Each outcome is stored as the value in text or as the error message, so the vector keeps the
    // order of the four calls.
    auto value = co_await runtime.run_blocking([] { return 7; });
    outcomes.push_back(value ? std::to_string(*value) : value.error().message);
    // A job that returns a Result comes back as that Result rather than a nested one, so its
    // formatted message reads "refused 3".
    auto passed = co_await runtime.run_blocking([]() -> Result<int> { return make_error("refused {}", 3); });
    outcomes.push_back(passed ? std::to_string(*passed) : passed.error().message);
    // The thrown exception does not escape the coroutine; it comes back as an error whose message
    // is the exception's text.
    auto thrown =
        co_await runtime.run_blocking([]() -> int { throw std::runtime_error("the reader stopped"); });
    outcomes.push_back(thrown ? std::to_string(*thrown) : thrown.error().message);
    // A void job yields a Result that tests true and has no value.
    auto nothing = co_await runtime.run_blocking([] {});
    outcomes.push_back(nothing ? "void" : nothing.error().message);
    // The test reads outcomes only after this fires, so the vector is never touched by two threads
    // at once.
    done.set_value();
}

// Throws before any suspension; the unreachable co_return is what makes this function a coroutine.
asio::awaitable<void> fail() {
    throw std::runtime_error("a command failed");
    co_return;
}

asio::awaitable<void> notify_done(std::promise<void>& done) {
    done.set_value();
    co_return;
}

TEST(CommandRuntime, AsyncWorkersAreMarkedAndBlockingThreadsAreNot) {
    CommandRuntime runtime({2, 4});
    std::promise<std::pair<ThreadFacts, ThreadFacts>> seen;
    runtime.spawn(observe_threads(runtime, seen));
    auto future = seen.get_future();
    // ASSERT ends the test before get() when nothing was reported, so a lost coroutine cannot
    // block forever.
    ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
    auto [worker, blocking] = future.get();
    EXPECT_TRUE(worker.async_worker);
    EXPECT_EQ(worker.name, "travik-cmd");
    EXPECT_FALSE(blocking.async_worker) << "blocking calls must be allowed on blocking threads";
    EXPECT_EQ(blocking.name, "travik-cmd-blk");
}

TEST(CommandRuntime, RunBlockingCarriesValuesErrorsAndExceptions) {
    CommandRuntime runtime({2, 4});
    std::promise<void> done;
    std::vector<std::string> outcomes;
    runtime.spawn(collect_outcomes(runtime, outcomes, done));
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"7", "refused 3", "the reader stopped", "void"}));
}

TEST(CommandRuntime, EachWaitingBlockingJobGetsAThreadOfItsOwn) {
    // The first job waits for the second: with a single shared thread they would wait for ever.
    CommandRuntime runtime({1, 8});
    std::promise<void> second_ran;
    auto second_future = second_ran.get_future().share();
    std::promise<bool> first_done;
    ASSERT_TRUE(runtime.post_blocking([second_future, &first_done] {
        // The first job waits up to kPatience for the second; it sees ready only if the second ran
        // on another thread meanwhile.
        first_done.set_value(second_future.wait_for(kPatience) == std::future_status::ready);
    }));
    ASSERT_TRUE(runtime.post_blocking([&] { second_ran.set_value(); }));
    auto future = first_done.get_future();
    ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST(CommandRuntime, StopJoinsAndRefusesLaterWork) {
    CommandRuntime runtime({2, 2});
    runtime.stop();
    // post_blocking reports refusal by returning false once the runtime has stopped.
    EXPECT_FALSE(runtime.post_blocking([] {}));
    runtime.stop();  // a second stop is harmless
}

TEST(CommandRuntime, AnEscapingExceptionLeavesTheWorkersServing) {
    CommandRuntime runtime({1, 2});
    runtime.spawn(fail());
    std::promise<void> later;
    // Runs after fail() has thrown on a worker; the promise firing shows that the worker kept
    // serving.
    runtime.spawn(notify_done(later));
    EXPECT_EQ(later.get_future().wait_for(kPatience), std::future_status::ready);
}

}  // namespace
}  // namespace travik::webshell
