// The signal task: the first SIGTERM or SIGINT runs the teardown once and then the exit callback; a
// second signal during the teardown is absorbed.
#include <csignal>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>

#include "test_support.h"
#include "travik/rpc/signal_teardown.h"

namespace travik::rpc {
namespace {

class SignalTeardown : public ::testing::TestWithParam<int> {};

TEST_P(SignalTeardown, RunsTheTeardownOnceThenAsksToExit) {
    auto runtime = testing::make_runtime();
    std::atomic<int> teardowns{0}, exits{0};
    auto gate = std::make_shared<Watch<bool>::Sender>(Watch<bool>::channel(false).first);
    install_signal_teardown(
        *runtime,
        [&, gate]() -> asio::awaitable<void> {
            ++teardowns;
            auto rx = gate->subscribe();
            while (!rx.borrow_and_mark_seen())
                co_await rx.changed();
        },
        [&] { ++exits; });
    std::raise(GetParam());
    ASSERT_TRUE(testing::eventually([&] { return teardowns.load() == 1; }));
    std::raise(GetParam());  // absorbed while the teardown runs
    gate->send(true);
    ASSERT_TRUE(testing::eventually([&] { return exits.load() == 1; }));
    EXPECT_EQ(teardowns.load(), 1);
    runtime.reset();
    EXPECT_EQ(exits.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTeardown, ::testing::Values(SIGTERM, SIGINT), [](const auto& p) {
    return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGINT");
});

}  // namespace
}  // namespace travik::rpc
