// The async primitives under the link: a permit pool that is fair and closable, a broadcast that tells a
// slow reader what it missed, and a watch that never loses a change.
#include <future>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "test_support.h"
#include "travik/base/async_worker.h"
#include "travik/base/thread_name.h"
#include "travik/rpc/sync.h"

namespace travik::rpc {
namespace {

using testing::make_runtime;
using testing::run_on;
using testing::start_on;
using namespace std::chrono_literals;

TEST(Semaphore, HandsPermitsOutInArrivalOrderAndFailsWaitersOnClose) {
    auto runtime = make_runtime();
    auto pool = Semaphore::create(1);
    auto [first, held] = pool->try_acquire();
    ASSERT_EQ(first, Semaphore::TryResult::Acquired);

    std::vector<int> order;
    std::mutex order_mutex;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(start_on(*runtime,
                                   [](std::shared_ptr<Semaphore> p, int n, std::vector<int>& o,
                                      std::mutex& m) -> asio::awaitable<bool> {
                                       auto permit = co_await p->acquire();
                                       if (!permit)
                                           co_return false;
                                       std::lock_guard lock(m);
                                       o.push_back(n);
                                       co_return true;
                                   }(pool, i, order, order_mutex)));
        // Each waiter is queued before the next starts.
        ASSERT_TRUE(testing::eventually([&] { return pool->waiting() == static_cast<std::size_t>(i + 1); }));
    }
    held.release();
    EXPECT_TRUE(waiters[0].get());
    EXPECT_TRUE(waiters[1].get());
    EXPECT_TRUE(waiters[2].get());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    auto [again, kept] = pool->try_acquire();
    ASSERT_EQ(again, Semaphore::TryResult::Acquired);
    auto late = start_on(*runtime, [](std::shared_ptr<Semaphore> p) -> asio::awaitable<bool> {
        auto permit = co_await p->acquire();
        co_return permit.has_value();
    }(pool));
    pool->close();
    EXPECT_FALSE(late.get());
    EXPECT_EQ(pool->try_acquire().first, Semaphore::TryResult::Closed);
}

TEST(Semaphore, ACancelledWaiterGivesItsGrantOn) {
    using namespace asio::experimental::awaitable_operators;
    auto runtime = make_runtime();
    auto pool = Semaphore::create(0);
    // Waits in an `||` with a short timer, which wins: the waiter leaves the queue.
    bool timed_out = run_on(*runtime, [](std::shared_ptr<Semaphore> p) -> asio::awaitable<bool> {
        asio::steady_timer t(co_await asio::this_coro::executor, 20ms);
        auto r = co_await (p->acquire() || t.async_wait(asio::use_awaitable));
        co_return r.index() == 1;
    }(pool));
    EXPECT_TRUE(timed_out);
    Semaphore::Permit returned(pool);
    returned.release();  // one permit enters the pool; nobody waits for it any more
    EXPECT_EQ(pool->available(), 1u);
}

TEST(Broadcast, ASlowReceiverLearnsHowManyItMissed) {
    auto runtime = make_runtime();
    Broadcast<int>::Sender tx(4);
    EXPECT_EQ(tx.send(0), 0u) << "nobody subscribed yet";
    auto rx = std::make_shared<Broadcast<int>::Receiver>(tx.subscribe());
    for (int i = 1; i <= 6; ++i)
        tx.send(i);
    auto read = [rx]() -> asio::awaitable<Broadcast<int>::Received> { co_return co_await rx->recv(); };
    auto lagged = run_on(*runtime, read());
    EXPECT_EQ(lagged.kind, Broadcast<int>::Received::Kind::Lagged);
    EXPECT_EQ(lagged.missed, 2u);
    for (int expected = 3; expected <= 6; ++expected)
        EXPECT_EQ(*run_on(*runtime, read()).value, expected);
    { Broadcast<int>::Sender gone = std::move(tx); }
    EXPECT_EQ(run_on(*runtime, read()).kind, Broadcast<int>::Received::Kind::Closed);
}

TEST(Broadcast, AWaitingReceiverIsWokenForEverySend) {
    auto runtime = make_runtime();
    Broadcast<int>::Sender tx(8);
    auto rx = std::make_shared<Broadcast<int>::Receiver>(tx.subscribe());
    // A named lambda: a coroutine lambda refers to its closure, which must outlive the coroutine.
    auto next_value = [rx]() -> asio::awaitable<int> {
        auto received = co_await rx->recv();
        co_return *received.value;
    };
    for (int i = 0; i < 5; ++i) {
        auto next = start_on(*runtime, next_value());
        tx.send(i);
        EXPECT_EQ(next.get(), i) << "a wake-up was lost";
    }
}

TEST(Watch, AWaiterSeesAChangeMadeBeforeItWaitedAndTheClose) {
    auto runtime = make_runtime();
    auto [tx, rx] = Watch<int>::channel(0);
    auto receiver = std::make_shared<Watch<int>::Receiver>(rx);
    tx.send(1);
    auto changed = [receiver]() -> asio::awaitable<bool> { co_return co_await receiver->changed(); };
    EXPECT_TRUE(run_on(*runtime, changed()));
    EXPECT_EQ(receiver->borrow(), 1);
    for (int value = 2; value < 5; ++value) {
        auto waiting = start_on(*runtime, changed());
        tx.send(value);
        EXPECT_TRUE(waiting.get()) << "a wake-up was lost";
    }
    { auto gone = std::move(tx); }
    EXPECT_FALSE(run_on(*runtime, changed()));
    EXPECT_EQ(receiver->borrow(), 4) << "the last value stays readable";
}

TEST(RpcRuntimeThreads, WorkersAreNamedAndMarkedAndTheBlockingPoolIsNot) {
    auto runtime = make_runtime();
    auto on_worker = run_on(*runtime, []() -> asio::awaitable<std::pair<std::string, bool>> {
        co_return std::make_pair(current_thread_name(), current_thread_is_async_worker());
    }());
    EXPECT_EQ(on_worker.first, "travik-rpc");
    EXPECT_TRUE(on_worker.second);
    // Results travel back through a future, which needs a default value: hence the optional.
    using Where = std::pair<std::string, bool>;
    auto on_pool =
        run_on(*runtime, [](std::shared_ptr<RpcRuntime> rt) -> asio::awaitable<std::optional<Result<Where>>> {
            co_return co_await rt->spawn_blocking(
                [] { return std::make_pair(current_thread_name(), current_thread_is_async_worker()); });
        }(runtime));
    ASSERT_TRUE(on_pool->ok());
    EXPECT_EQ(on_pool->value().first, "travik-rpc-blk");
    EXPECT_FALSE(on_pool->value().second);
    auto thrown =
        run_on(*runtime, [](std::shared_ptr<RpcRuntime> rt) -> asio::awaitable<std::optional<Result<int>>> {
            co_return co_await rt->spawn_blocking(
                []() -> int { throw std::runtime_error("spawn went wrong"); });
        }(runtime));
    ASSERT_FALSE(thrown->ok());
    EXPECT_EQ(thrown->error().message, "the blocking job failed: spawn went wrong");
}

// A task or a blocking job can end up holding the last reference to the runtime (through a gateway it keeps
// alive). Letting go there must not tear the runtime down under the thread still running it (the thread
// sanitizer build sees that), and every thread must still end (the leftover check sees that).
TEST(RpcRuntimeThreads, TheLastOwnerMayLetGoOnOneOfTheRuntimesOwnThreads) {
    for (const bool on_blocking_thread : {false, true}) {
        SCOPED_TRACE(on_blocking_thread ? "a blocking job" : "a task");
        auto runtime = make_runtime();
        std::weak_ptr<RpcRuntime> watched = runtime;
        std::promise<void> owner_left;
        auto hold_then_let_go = [last = runtime, left = owner_left.get_future().share()]() mutable {
            left.wait();
            last.reset();
        };
        if (on_blocking_thread) {
            runtime->post_blocking(std::move(hold_then_let_go));
        } else {
            asio::post(runtime->executor(), std::move(hold_then_let_go));
        }
        runtime.reset();
        owner_left.set_value();
        EXPECT_TRUE(testing::eventually([&] { return watched.expired(); }));
    }
}

}  // namespace
}  // namespace travik::rpc
