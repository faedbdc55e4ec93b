// The gateway's contract end to end: its error texts, events delivered in the order they were given,
// the blocking call and where it refuses to run, and calls from another async runtime.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "e2e_support.h"
#include "travik/base/async_worker.h"
#include "travik/testing/files.h"

namespace travik::rpc {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// How long a core that never answers the hello keeps its first generation starting. The test's stop waits
// for that boot to end, so the 30 s of the other tests would make each of these last 30 s; the checks come
// right after the start, far within it.
constexpr auto kSilentHandshake = 5s;

// Before start, the blocking call, emit and tear_down each report the not-started state. emit is
// checked by its error kind, the other two by their text.
TEST(Gateway, BeforeStartEverythingFailsAsNotStarted) {
    Harness h;
    EXPECT_EQ(h.call("app.boot").error().text(), "the travik core has not started yet");
    auto emitted =
        testing::run_on(*h.runtime, [](std::shared_ptr<SidecarGateway> g) -> asio::awaitable<bool> {
            auto sending = g->emit("terminal.status", nullptr);
            auto sent = co_await std::move(sending);
            co_return !sent.ok() && sent.error().kind == SidecarError::Kind::NotStarted;
        }(h.gateway));
    EXPECT_TRUE(emitted);
    auto torn =
        testing::run_on(*h.runtime, [](std::shared_ptr<SidecarGateway> g) -> asio::awaitable<std::string> {
            auto tearing = g->tear_down("will-quit");
            auto result = co_await std::move(tearing);
            co_return result.ok() ? std::string("ok") : result.error().message;
        }(h.gateway));
    EXPECT_EQ(torn, "the travik core has not started yet");
}

TEST(Gateway, ACoreThatNeverBecomesReadyEndsTheWait) {
    // A ready timeout of 300 ms appears as 0.3 s in the text. The longer handshake keeps
    // generation 1 still starting when the wait gives up.
    Harness h(R"({"hello":{"silent":true}})", 300ms);
    h.config.handshake_timeout = kSilentHandshake;
    h.start();
    EXPECT_EQ(h.call("app.boot").error().text(),
              "the travik core is unavailable: no generation became ready within 0.3 s");
}

TEST(Gateway, TheCoresRefusalKeepsItsCodeAndMessage) {
    Harness h(
        R"({"methods":{"app.shutdown":{"error":{"code":"handler-failed","message":"teardown broke"}}}})");
    h.start();
    auto torn =
        testing::run_on(*h.runtime, [](std::shared_ptr<SidecarGateway> g) -> asio::awaitable<std::string> {
            auto tearing = g->tear_down("window-all-closed");
            auto result = co_await std::move(tearing);
            co_return result.ok() ? std::string("ok") : result.error().message;
        }(h.gateway));
    EXPECT_EQ(torn, "handler-failed: teardown broke");
}

// A core that sends the token back in the wrong place must not see it printed: the decoder's texts quote
// what they read, and they reach the lifecycle lines, the boot's failure line and the "cannot start" dialog.
class TokenInTheWrongPlace : public ::testing::TestWithParam<std::string> {};

TEST_P(TokenInTheWrongPlace, NeverAppearsInTheLinksTexts) {
    Harness h;
    // The core writes the token it received to this file, so the test can search every text for
    // it.
    const std::string token_file = h.dir.file("token");
    h.config.sidecar_command.arguments = {TRAVIK_TEST_TOKEN_ECHO_CORE, GetParam()};
    h.config.sidecar_command.env_pairs = {{"TRAVIK_TEST_TOKEN_FILE", token_file}};
    // With no restarts, the supervisor gives up after the first failure, and the Failed line marks
    // that.
    h.config.max_restarts = 0;
    h.start();
    auto booted = h.call("app.boot");
    ASSERT_FALSE(booted.ok());
    ASSERT_TRUE(travik::testing::eventually([&] {
        auto lines = h.warnings.get();
        // rfind at position 0 checks only whether the last line starts with the prefix.
        return !lines.empty() && lines.back().rfind("[sidecar] Failed {", 0) == 0;
    })) << "the supervisor did not give up";

    const std::string token = travik::testing::read_file(token_file);
    // A 64-character token gives 57 windows of 8 characters (i from 0 to 56). Any window found in
    // any warning or in the call's error text fails the test.
    ASSERT_EQ(token.size(), 64u);
    std::vector<std::string> texts = h.warnings.get();
    texts.push_back(booted.error().text());
    for (const auto& text : texts) {
        for (std::size_t i = 0; i + 8 <= token.size(); ++i)
            ASSERT_EQ(text.find(token.substr(i, 8)), std::string::npos) << text;
    }
    // What went wrong is still told, with the token's place marked.
    EXPECT_THAT(booted.error().text(),
                ::testing::HasSubstr(GetParam() == "id" ? "undecodable frame: " : "undecodable hello: "));
    // Whichever core variant is used, the error text must still contain the redaction marker.
    EXPECT_THAT(booted.error().text(), ::testing::HasSubstr("<redacted>"));
}

INSTANTIATE_TEST_SUITE_P(Cores, TokenInTheWrongPlace, ::testing::Values("versions", "unterminated", "id"));

TEST(Gateway, ALinkFailureIsAnUnavailability) {
    // The core is told to fail app.boot without an error body. With no restarts, the call must
    // come back as Unavailable with the peer-gone text.
    Harness h(R"({"methods":{"app.boot":{"failWithoutBody":true}}})");
    h.config.max_restarts = 0;
    h.start();
    auto result = h.call("app.boot");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, SidecarError::Kind::Unavailable);
    EXPECT_THAT(result.error().text(),
                ::testing::StartsWith("the travik core is unavailable: peer is gone: "));
}

TEST(Gateway, AnArgumentOverTheFrameLimitIsRefusedAloneAndTheLinkStaysUp) {
    Harness h;
    // The 5000-character argument plus the request's other fields makes a request of about 5000
    // bytes. That is over 4096, and the regex allows for the exact count.
    h.config.link.max_frame_bytes = 4096;
    h.start();
    ASSERT_TRUE(h.call("app.boot").ok());
    const Json params = {{"channel", "voice:transcribe"}, {"args", {std::string(5000, 'a')}}};
    auto refused = h.call("ipc.invoke", params);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SidecarError::Kind::TooLarge);
    EXPECT_THAT(refused.error().text(),
                ::testing::MatchesRegex("the argument is too large: its request is 50[0-9][0-9] bytes, over "
                                        "the core link's 4096-byte frame limit"));
    // Nothing of it reached the core, and the next call is answered on the same link.
    auto next = h.call("app.boot");
    EXPECT_TRUE(next.ok()) << next.error().text();
    // None of the requests the core logged may be the refused method.
    for (const auto& request : h.record("received"))
        EXPECT_NE(request.value("method", ""), "ipc.invoke");
    // No Died line appears, so the refusal did not take the link down.
    for (const auto& line : h.warnings.get())
        EXPECT_EQ(line.find("Died"), std::string::npos) << line;
}

TEST(Gateway, ForwardedCommandsAreAnsweredFromFixtures) {
    Harness h;
    // Appended rather than assigned, so the log and scenario variables set by the harness stay in
    // place.
    h.config.sidecar_command.env_pairs.emplace_back("TRAVIK_STANDIN_IPC_FIXTURES", TRAVIK_TEST_IPC_FIXTURES);
    h.start();
    auto listed = h.call("ipc.invoke", Json{{"channel", "workstation:list"}, {"args", Json::array()}});
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    EXPECT_EQ(listed.value()["workstations"][0]["id"], "ws-1");
    EXPECT_EQ(
        h.call("ipc.invoke", Json{{"channel", "no-such:thing"}, {"args", Json::array()}}).error().text(),
        "unknown-channel: the stand-in core has no answer for no-such:thing");
    EXPECT_EQ(
        h.call("ipc.invoke", Json{{"channel", "../../etc/passwd"}, {"args", Json::array()}}).error().text(),
        "bad-channel: \"../../etc/passwd\" is not a command channel");
}

TEST(Gateway, DetachedEventsReachTheCoreInTheOrderTheyWereGiven) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.call("app.boot").ok());
    const char* channels[] = {"terminal.status", "terminal.startupOutput", "terminal.removed"};
    constexpr int kEvents = 300;
    // Payload padding cycles through 0 to 600 bytes (i % 7 * 100), so frames of different sizes
    // are interleaved.
    for (int i = 0; i < kEvents; ++i) {
        h.gateway->emit_detached(channels[i % 3],
                                 Json{{"seq", i}, {"padding", std::string(i % 7 * 100, 'p')}});
    }
    // Waits until all 300 events have been logged, then checks that seq rises by one each time and
    // the channel follows i % 3.
    ASSERT_TRUE(testing::eventually([&] {
        int n = 0;
        for (auto& e : h.record("received"))
            n += e.value("kind", "") == "event";
        return n == kEvents;
    }));
    int expected = 0;
    for (auto& e : h.record("received")) {
        if (e.value("kind", "") != "event")
            continue;
        EXPECT_EQ(e["payload"]["seq"], expected) << "events were reordered";
        EXPECT_EQ(e["channel"], channels[expected % 3]);
        ++expected;
    }
    EXPECT_TRUE(h.warnings.get().size() == 1u) << "only the Started line was expected";
}

TEST(Gateway, ADetachedEventBeforeTheCoreIsLiveIsLostWithAWarning) {
    // With the hello silenced, generation 1 never becomes ready, so the event is dropped with
    // exactly the warning checked below.
    Harness h(R"({"hello":{"silent":true}})");
    h.config.handshake_timeout = kSilentHandshake;
    h.start();
    h.gateway->emit_detached("terminal.status", Json{{"id", "terminal-1"}});
    ASSERT_TRUE(h.wait_for_warnings(1));
    EXPECT_EQ(h.warnings.get()[0],
              "[sidecar] event terminal.status was not delivered: the travik core is unavailable: sidecar "
              "generation 1 is still starting");
}

TEST(Gateway, TheBlockingCallRefusesToRunOnAnAsyncWorker) {
    Harness h;
    h.start();
    // Runs inside a coroutine on the runtime, so the calling thread is one of its async workers.
    auto refused =
        testing::run_on(*h.runtime, [](std::shared_ptr<SidecarGateway> g) -> asio::awaitable<std::string> {
            co_return g->call_blocking("app.boot", nullptr).error().text();
        }(h.gateway));
    EXPECT_EQ(refused,
              "the travik core is unavailable: a blocking call cannot run on an async worker thread");
    // Another runtime that marks its threads the same way (the window host's command runtime) is refused
    // too, while the runtime's own blocking pool may call.
    std::string from_marked;
    // A plain thread marked through mark_current_thread_as_async_worker is refused the same way.
    std::thread marked([&] {
        mark_current_thread_as_async_worker();
        from_marked = h.call("app.boot").error().text();
    });
    marked.join();
    EXPECT_THAT(from_marked, ::testing::HasSubstr("cannot run on an async worker thread"));
    auto from_pool =
        testing::run_on(*h.runtime, [](std::shared_ptr<SidecarGateway> g) -> asio::awaitable<bool> {
            // spawn_blocking runs the call on the runtime's blocking pool, where it is allowed and
            // must succeed.
            auto job =
                g->runtime()->spawn_blocking([g] { return g->call_blocking("app.boot", nullptr).ok(); });
            auto ran = co_await std::move(job);
            co_return ran.ok() && ran.value();
        }(h.gateway));
    EXPECT_TRUE(from_pool);
}

// The call is awaited from a separate io_context run on the test thread, and it must resume on
// that thread, not on a runtime worker.
TEST(Gateway, ACallFromAnotherAsyncRuntimeResumesThere) {
    Harness h;
    h.start();
    asio::io_context other;
    std::optional<SidecarResult> answer;
    std::thread::id resumed_on;
    asio::co_spawn(
        other,
        [&]() -> asio::awaitable<void> {
            auto request = h.gateway->call("auth.restore", nullptr);
            answer = co_await std::move(request);
            resumed_on = std::this_thread::get_id();
        },
        asio::detached);
    // run() returns once the coroutine has finished, so the answer can be checked right after.
    other.run();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(), (Json{{"state", "entitled"}}));
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

TEST(Gateway, ASecondStartKeepsTheFirstSupervisor) {
    Harness h;
    auto first = h.start();
    // A second supervisor is started with the same config and handed to the gateway, which must
    // keep the first. The test shuts the second down itself.
    auto second = Supervisor::start(h.runtime->executor(), h.config);
    h.gateway->start(second);
    EXPECT_EQ(h.gateway->supervisor(), first);
    testing::run_on(*h.runtime, second->shutdown());
}

}  // namespace
}  // namespace travik::rpc
