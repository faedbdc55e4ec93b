// The multiplexed link against a core side driven by the test over real pipes: the shell's calls and
// events, the closing rules, and the serving of the core's requests under the inbound limit.
#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include "fake_core.h"
#include "test_support.h"
#include "travik/rpc/peer.h"

namespace travik::rpc {
namespace {

using namespace std::chrono_literals;
using testing::FakeCore;
using testing::make_runtime;
using testing::run_on;
using testing::start_on;

// Calling install_leftover_check in a namespace-scope initializer runs it during static
// initialization, before any test starts; the comma operator just yields a bool to initialize
// with.
const bool leftover_check = (testing::install_leftover_check(), true);

// A 60-second call limit keeps calls from timing out unless a test lowers it.
LinkSettings quick_settings() {
    LinkSettings s;
    s.call_timeout = 60s;
    return s;
}

// Parameters are taken by value so the coroutine frame keeps its own copies across suspension.
asio::awaitable<CallResult> call(PeerHandle peer, std::string method, Json params = nullptr) {
    // Built before the co_await: GCC 12 mishandles class-type temporaries inside a co_await expression.
    auto request = peer.call(std::move(method), std::move(params));
    co_return co_await std::move(request);
}

// With a 256-byte limit, a call carrying a 300-character string is refused locally yet still
// consumes an id, so the ids run 1, 2 (refused), 3.
TEST(PeerCalls, IdsCountFromOneAndAnOversizedRequestStillUsesItsId) {
    auto runtime = make_runtime();
    LinkSettings settings = quick_settings();
    settings.max_frame_bytes = 256;
    FakeCore core(*runtime, settings);

    auto first = start_on(*runtime, call(core.peer(), "a.first"));
    auto request = core.read_as<Request>();
    EXPECT_EQ(request.id, 1u);
    EXPECT_EQ(request.method, "a.first");
    core.send(success_response(1, Json{{"n", 1}}));
    EXPECT_EQ(first.get().value(), (Json{{"n", 1}}));

    // Encoded, this request exceeds 256 bytes, so the call ends TooLarge without waiting for the
    // core.
    auto big = start_on(*runtime, call(core.peer(), "a.big", Json(std::string(300, 'x'))));
    auto refused = big.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, CallError::Kind::TooLarge);
    EXPECT_THAT(refused.error().text(),
                ::testing::MatchesRegex("frame of [0-9]+ bytes exceeds the 256-byte limit"));

    auto third = start_on(*runtime, call(core.peer(), "a.third"));
    EXPECT_EQ(core.read_as<Request>().id, 3u) << "the oversized request took id 2";
    core.send(Response{3, true, std::nullopt, std::nullopt});
    EXPECT_EQ(third.get().value(), Json(nullptr)) << "ok without a result reads as null";
    EXPECT_TRUE(core.nothing_readable()) << "the oversized request was written";
}

// Starts 129 calls against a limit of 128 in flight. The core sees ids 1 through 128, and id 129
// goes out only after one answer frees a permit.
TEST(PeerCalls, At128CallsInFlightTheNextWaitsForAPermit) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    std::vector<std::future<CallResult>> calls;
    for (int i = 0; i < 129; ++i)
        calls.push_back(start_on(*runtime, call(core.peer(), "slow")));

    std::set<std::uint64_t> seen;
    for (int i = 0; i < 128; ++i)
        seen.insert(core.read_as<Request>().id);
    EXPECT_EQ(seen.size(), 128u);
    EXPECT_EQ(*seen.rbegin(), 128u);
    EXPECT_TRUE(core.nothing_readable()) << "a 129th request went out while 128 were in flight";

    // Answering id 5 ends one call and releases its permit.
    core.send(success_response(5, "five"));
    auto next = core.read_as<Request>();
    EXPECT_EQ(next.id, 129u) << "the waiting call is sent once a permit is free";
    core.shared().close("the test is done");
    // After the close, the 127 unanswered calls of the first batch plus the 129th fail with the
    // close reason: 129 minus the one answered gives 128.
    int gone = 0;
    for (auto& c : calls) {
        auto r = c.get();
        if (!r.ok() && r.error().text() == "peer is gone: the test is done")
            ++gone;
    }
    EXPECT_EQ(gone, 128);
}

TEST(PeerCalls, TimeOutWithTheMethodAndDurationThenALateAnswerIsIgnored) {
    auto runtime = make_runtime();
    LinkSettings settings = quick_settings();
    // format_duration prints this limit as "150ms" in the error text checked below.
    settings.call_timeout = 150ms;
    FakeCore core(*runtime, settings);

    auto slow = start_on(*runtime, call(core.peer(), "core.slow"));
    auto request = core.read_as<Request>();
    auto result = slow.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "rpc call 'core.slow' timed out after 150ms waiting for a response");
    // A timed-out call is removed from the pending table at once.
    EXPECT_EQ(core.shared().pending_count(), 0u);

    // The late answer carries an id that is no longer pending; the checks below show the link
    // stays open and the next call works.
    core.send(success_response(request.id, "late"));
    auto after = start_on(*runtime, call(core.peer(), "core.after"));
    auto second = core.read_as<Request>();
    core.send(success_response(second.id, "fine"));
    EXPECT_EQ(after.get().value(), Json("fine")) << "the late answer closed the link";
    EXPECT_FALSE(core.shared().closed_reason().has_value());
}

// With one outbound permit, a call given up by its caller must return that permit, or the next
// call could never be sent.
TEST(PeerCalls, AnAbandonedCallLeavesNothingPendingAndFreesItsPermit) {
    using namespace asio::experimental::awaitable_operators;
    auto runtime = make_runtime();
    LinkSettings settings = quick_settings();
    settings.outbound_limit = 1;
    FakeCore core(*runtime, settings);
    // The caller gives up on the call through a deadline of its own, as a handler with a time limit would.
    auto abandon = [](PeerHandle peer) -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
        auto request = peer.call("core.never", nullptr);
        // The || operator yields a variant of whichever operation finished first and cancels the
        // other; index 1 means the 50 ms timer won.
        auto first = co_await (std::move(request) || timer.async_wait(asio::use_awaitable));
        co_return first.index() == 1;
    };
    EXPECT_TRUE(run_on(*runtime, abandon(core.peer())));
    // The request was written before the caller gave up, so the core still reads it.
    auto abandoned = core.read_as<Request>();
    EXPECT_EQ(core.shared().pending_count(), 0u);

    core.send(success_response(abandoned.id, "late"));
    auto next = start_on(*runtime, call(core.peer(), "core.next"));
    auto second = core.read_as<Request>();
    core.send(success_response(second.id, "fine"));
    EXPECT_EQ(next.get().value(), Json("fine")) << "the only permit came back";
}

// The writer is held up by an event larger than the pipe, which the core does not read yet, so requests
// wait in a queue of two frames and a third waits for room in it. The second call's caller gives up once the
// third waits, when the test tells it to. The third call's limit starts once the core reads and the writer
// queues its request: within the limit the core reads the large event and the request and answers it, which
// took more than 300 ms under ThreadSanitizer on a loaded machine; the first call's time-out makes the test
// wait out the limit once, and must not come before the three calls are pending.
TEST(PeerCalls, ARequestWhoseCallEndedWhileItWaitedForTheWriterIsNeverWritten) {
    using namespace asio::experimental::awaitable_operators;
    using travik::testing::eventually;
    auto runtime = make_runtime();
    LinkSettings settings = quick_settings();
    settings.call_timeout = 10s;
    // The outgoing queue holds two frames. While the writer is busy with the large event, the
    // first two requests fill it and the third call waits for room.
    settings.outgoing_queue_capacity = 2;
    FakeCore core(*runtime, settings);

    auto big = run_on(*runtime, [](PeerHandle peer) -> asio::awaitable<EmitResult> {
        // 256 KiB of payload keeps the writer blocked until the core starts reading.
        auto sending = peer.emit("core.big", Json(std::string(256 * 1024, 'x')));
        co_return co_await std::move(sending);
    }(core.peer()));
    ASSERT_TRUE(big.ok());
    // eventually polls until the predicate holds or gives up; the first bytes of the event show
    // the writer has started.
    ASSERT_TRUE(eventually([&] { return !core.nothing_readable(); })) << "the writer never started";

    auto timed_out = start_on(*runtime, call(core.peer(), "core.times-out"));
    // Each wait on pending_count makes sure the previous call is registered before the next
    // starts, so the ids come out 1, 2, 3 in order.
    ASSERT_TRUE(eventually([&] { return core.shared().pending_count() == 1; }));
    // Notify lets the test choose the moment the second caller gives up.
    auto give_up = std::make_shared<Notify>(runtime->executor());
    auto abandon = [](PeerHandle peer, std::shared_ptr<Notify> told) -> asio::awaitable<bool> {
        auto request = peer.call("core.abandoned", nullptr);
        auto first = co_await (std::move(request) || told->wait());
        co_return first.index() == 1;
    };
    auto abandoned = start_on(*runtime, abandon(core.peer(), give_up));
    ASSERT_TRUE(eventually([&] { return core.shared().pending_count() == 2; }));
    auto waited_for_room = start_on(*runtime, call(core.peer(), "core.waits-for-room"));
    ASSERT_TRUE(eventually([&] { return core.shared().pending_count() == 3; }));
    // Fired only once all three calls are pending, so the abandoned request is still queued when
    // its call ends.
    give_up->notify();

    EXPECT_TRUE(abandoned.get());
    // This waits out the 10-second limit of the first call.
    auto failed = timed_out.get();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, CallError::Kind::Timeout);
    EXPECT_EQ(core.shared().pending_count(), 1u)
        << "the call waiting for room timed out: its limit started before its request was queued";

    // The event comes first and then only id 3: neither the timed-out id 1 nor the abandoned id 2
    // was written.
    EXPECT_EQ(core.read_as<Event>().channel, "core.big");
    auto written = core.read_as<Request>();
    EXPECT_EQ(written.method, "core.waits-for-room") << "a request whose call had ended was written";
    EXPECT_EQ(written.id, 3u);
    core.send(success_response(written.id, "answered"));
    EXPECT_EQ(waited_for_room.get().value(), Json("answered"));
    EXPECT_TRUE(core.nothing_readable());
}

// Checks that the reader reassembles answer frames split at an arbitrary point, here inside a
// length prefix.
TEST(PeerCalls, AnswersArriveWhereverThePipeSplitsTheirFrames) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    std::vector<std::future<CallResult>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(start_on(*runtime, call(core.peer(), "core.echo")));
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        auto request = core.read_as<Request>();
        // Each answer's result is its request id times ten, so ids 1, 2 and 3 give the results 10,
        // 20 and 30.
        auto payload = encode_message(success_response(request.id, Json(request.id * 10))).value();
        auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(payload.size()));
        bytes += std::string(prefix.begin(), prefix.end()) + payload;
    }
    // Two answers and the head of the third in one write (cut inside its length prefix), the rest later.
    const std::size_t cut = bytes.size() - (bytes.size() / 3) + 2;
    core.write_all(bytes.substr(0, cut));
    core.write_all(bytes.substr(cut));
    std::set<std::uint64_t> answers;
    for (auto& c : calls)
        answers.insert(c.get().value().get<std::uint64_t>());
    EXPECT_EQ(answers, (std::set<std::uint64_t>{10, 20, 30}));
}

// Whole seconds print as seconds, fractions above a second as decimal seconds, and anything below
// a second as milliseconds.
TEST(PeerCalls, DurationsReadInTheirShortForm) {
    EXPECT_EQ(format_duration(120s), "120s");
    EXPECT_EQ(format_duration(1500ms), "1.5s");
    EXPECT_EQ(format_duration(250ms), "250ms");
    EXPECT_EQ(CallError::timeout("app.boot", 120s).text(),
              "rpc call 'app.boot' timed out after 120s waiting for a response");
}

// A refusal with an error body ends only that call, as kind Remote with the peer's code and
// message in its text.
TEST(PeerCalls, RemoteRefusalKeepsCodeAndMessage) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    auto refused = start_on(*runtime, call(core.peer(), "m"));
    auto request = core.read_as<Request>();
    core.send(error_response(request.id, RpcErrorBody{"handler-failed", "it broke"}));
    auto result = refused.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, CallError::Kind::Remote);
    EXPECT_EQ(result.error().text(), "remote rejected the call with handler-failed: it broke");
}

// A failure answer without an error body closes the whole link, so every pending call and every
// later call fails with that reason.
TEST(PeerCalls, FailureWithoutBodyClosesTheLinkForEveryPendingCall) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    auto first = start_on(*runtime, call(core.peer(), "one"));
    auto r1 = core.read_as<Request>();
    auto second = start_on(*runtime, call(core.peer(), "two"));
    (void)core.read_as<Request>();
    core.send(Response{r1.id, false, std::nullopt, std::nullopt});

    const std::string reason = fmt::format("response {} claimed failure but carried no error body", r1.id);
    auto a = first.get();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind, CallError::Kind::PeerGone);
    EXPECT_EQ(second.get().error().text(), "peer is gone: " + reason);
    // A call made after the close fails at once with the same reason.
    EXPECT_EQ(run_on(*runtime, call(core.peer(), "three")).error().text(), "peer is gone: " + reason);
}

// Each case pairs an action on the core side with the close reason the link must report.
struct CloseCase {
    std::string name;
    std::function<void(FakeCore&)> cause;
    std::string reason;
    friend std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.name; }
};

class PeerCloses : public ::testing::TestWithParam<CloseCase> {};

// A call is pending when the cause fires, so the reason must reach that call, later calls, and
// closed().
TEST_P(PeerCloses, PendingAndLaterCallsFailWithTheReason) {
    auto runtime = make_runtime();
    LinkSettings settings = quick_settings();
    // This lower limit lets a prefix announcing 4096 bytes trip it without any payload being sent.
    settings.max_frame_bytes = 1024;
    FakeCore core(*runtime, settings);
    auto pending = start_on(*runtime, call(core.peer(), "waiting"));
    (void)core.read_as<Request>();
    GetParam().cause(core);
    const std::string expected = "peer is gone: " + GetParam().reason;
    EXPECT_EQ(pending.get().error().text(), expected);
    EXPECT_EQ(run_on(*runtime, call(core.peer(), "later")).error().text(), expected);
    // closed() completes with the reason once the link has closed.
    EXPECT_EQ(run_on(*runtime, core.peer().closed()), GetParam().reason);
    // A second close must leave the first reason in place.
    core.shared().close("a second reason");
    EXPECT_EQ(core.shared().closed_reason(), GetParam().reason) << "the first reason stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerCloses,
    ::testing::ValuesIn(std::vector<CloseCase>{
        {"CoreClosedItsOutput", [](FakeCore& c) { c.close_output(); }, "peer closed the stream"},
        {"HelloAfterHandshake",
         [](FakeCore& c) {
             // A hello is valid only as the first frame; after the handshake it closes the link.
             c.send(Hello{{1}, "t"});
         },
         "handshake frame arrived after the handshake"},
        {"HelloOkAfterHandshake", [](FakeCore& c) { c.send(HelloOk{1}); },
         "handshake frame arrived after the handshake"},
        {"UndecodableFrame", [](FakeCore& c) { c.send_raw("{\"kind\":\"nope\"}"); },
         "undecodable frame: unknown variant `nope`, expected one of `hello`, `hello-ok`, `hello-error`, "
         "`request`, "
         "`response`, `event`"},
        {"OversizedIncomingFrame", [](FakeCore& c) { c.write_all(std::string("\0\0\x10\0", 4)); },
         "incoming frame of 4096 bytes exceeds the 1024-byte limit"},
        {"EmptyIncomingFrame", [](FakeCore& c) { c.write_all(std::string(4, '\0')); },
         "frame read failed: empty frames are not part of the protocol"},
        {"CutInsideAFrame",
         [](FakeCore& c) {
             // The prefix announces 9 bytes but only the 4 after it follow. The explicit length of
             // 8 keeps the embedded NUL bytes in the string.
             c.write_all(std::string("\0\0\0\x09{\"ki", 8));
             // Closing the output then ends the stream in the middle of that frame.
             c.close_output();
         },
         "frame read failed: stream ended in the middle of a frame"},
        {"ClosedLocally", [](FakeCore& c) { c.shared().close("supervisor shutdown"); },
         "supervisor shutdown"},
    }),
    [](const auto& p) { return p.param.name; });

// An event sent by the core is dropped without closing the link, as the successful call at the end
// shows. The shell's 20 events arrive in the order they were emitted.
TEST(PeerEvents, EventsFromTheCoreAreDroppedAndTheShellsGoOutInOrder) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    core.send(Event{"core.noise", Json{{"a", 1}}});
    for (int i = 0; i < 20; ++i) {
        auto emit = [](PeerHandle p, Json payload) -> asio::awaitable<EmitResult> {
            auto sending = p.emit("terminal.status", std::move(payload));
            auto sent = co_await std::move(sending);
            co_return sent;
        };
        // Each emit is awaited before the next one starts.
        auto sent = run_on(*runtime, emit(core.peer(), Json{{"n", i}}));
        ASSERT_TRUE(sent.ok());
    }
    for (int i = 0; i < 20; ++i) {
        auto event = core.read_as<Event>();
        EXPECT_EQ(event.channel, "terminal.status");
        EXPECT_EQ(event.payload, (Json{{"n", i}}));
    }
    auto fine = start_on(*runtime, call(core.peer(), "still.open"));
    core.send(success_response(core.read_as<Request>().id, true));
    EXPECT_TRUE(fine.get().ok());
}

// Events whose n is a multiple of 3 carry 20000 bytes of padding (14 of the 40), the rest one
// byte. The core must still read n in order from 0 through 39.
TEST(PeerEvents, SmallFramesNeverOvertakeLargeOnesStillBeingWritten) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    // Large events (past what the pipe takes in one piece, and together past its capacity) go through
    // the writer; the small ones between them may be written at once only when nothing waits before them.
    constexpr int kEvents = 40;
    auto emit_all = [](PeerHandle p) -> asio::awaitable<bool> {
        for (int i = 0; i < kEvents; ++i) {
            Json payload{{"n", i}, {"pad", std::string(i % 3 == 0 ? 20000 : 1, 'x')}};
            auto sending = p.emit("terminal.output", std::move(payload));
            if (!(co_await std::move(sending)).ok())
                co_return false;
        }
        co_return true;
    };
    ASSERT_TRUE(run_on(*runtime, emit_all(core.peer())));
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(core.read_as<Event>().payload["n"], i);
}

// Callers that the reader resumes while it routes a batch of answers send at once; what they send is
// gathered and leaves when the batch is done, in the order it was sent, a large frame (which goes
// through the writer) after the small ones sent before it.
TEST(PeerEvents, WhatCallersSendWhileABatchIsRoutedLeavesInOrder) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    constexpr int kCallers = 6;
    // Each caller waits for its answer and then emits two events; caller 3's second event is
    // padded to 20000 bytes, so it is the large frame.
    auto call_then_emit = [](PeerHandle p, int n) -> asio::awaitable<bool> {
        auto request = p.call("core.wait", n);
        if (!(co_await std::move(request)).ok())
            co_return false;
        for (int part = 0; part < 2; ++part) {
            Json payload{
                {"n", n}, {"part", part}, {"pad", std::string(n == 3 && part == 1 ? 20000 : 1, 'x')}};
            auto sending = p.emit("after.answer", std::move(payload));
            if (!(co_await std::move(sending)).ok())
                co_return false;
        }
        co_return true;
    };
    std::vector<std::future<bool>> callers;
    std::vector<std::uint64_t> ids;
    for (int n = 0; n < kCallers; ++n) {
        callers.push_back(start_on(*runtime, call_then_emit(core.peer(), n)));
        auto request = core.read_as<Request>();
        // The params confirm that request n came from caller n, so ids[n] is that caller's id.
        ASSERT_EQ(request.params, Json(n));
        ids.push_back(request.id);
    }
    // All the answers in one write, so the reader routes them as one batch.
    std::string answers;
    // Answers are written in reverse call order, so routing order differs from the order of the
    // calls.
    for (int n = kCallers - 1; n >= 0; --n) {
        auto payload = encode_message(success_response(ids[n], n)).value();
        auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(payload.size()));
        answers.append(prefix.begin(), prefix.end());
        answers += payload;
    }
    core.write_all(answers);
    for (auto& caller : callers)
        EXPECT_TRUE(caller.get());
    // Each caller's two events arrive in the order it sent them.
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 2 * kCallers; ++i) {
        auto event = core.read_as<Event>();
        seen.emplace_back(event.payload["n"].get<int>(), event.payload["part"].get<int>());
    }
    // Only each caller's own pair is checked for order; events of different callers may
    // interleave.
    for (int n = 0; n < kCallers; ++n) {
        auto first = std::find(seen.begin(), seen.end(), std::pair{n, 0});
        auto second = std::find(seen.begin(), seen.end(), std::pair{n, 1});
        ASSERT_NE(first, seen.end());
        ASSERT_NE(second, seen.end());
        EXPECT_LT(first, second) << "caller " << n;
    }
    // Nothing beyond the twelve events was sent.
    EXPECT_TRUE(core.nothing_readable());
}

// Closing the core's input makes the next write fail with a broken pipe, and that failure closes
// the link with the write error as its reason.
TEST(PeerEvents, AWriteFailureClosesTheLink) {
    auto runtime = make_runtime();
    FakeCore core(*runtime, quick_settings());
    core.close_input();
    auto result = run_on(*runtime, call(core.peer(), "into.the.void"));
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().text(), ::testing::StartsWith("peer is gone: frame write failed: "));
    EXPECT_THAT(*core.shared().closed_reason(), ::testing::HasSubstr("Broken pipe"));
}

// ---- serving the core's requests --------------------------------------------------------------------

// Handlers for the serving tests. "hold" waits until the test opens the gate named in its params.
struct Gates {
    // Only the sender half of the new channel is kept; handlers subscribe through it.
    Watch<std::set<std::string>>::Sender tx = Watch<std::set<std::string>>::channel({}).first;
    // Copies the current set, adds the name and publishes the new set, which wakes handlers
    // waiting for a change.
    void open(const std::string& name) {
        auto s = tx.borrow();
        s.insert(name);
        tx.send(s);
    }
};

// Registers the handlers the serving tests call by name. gates and explosions are shared with the
// fixture so the tests can steer them.
Handlers serving_handlers(std::shared_ptr<Gates> gates, std::shared_ptr<std::atomic<int>> explosions) {
    Handlers h;
    h.register_handler("echo",
                       [](Json params, PeerHandle) -> asio::awaitable<HandlerOutcome> { co_return params; });
    h.register_handler("refuse", [](Json, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        co_return RpcErrorBody{"x-code", "y message"};
    });
    h.register_handler("explode", [explosions](Json, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        // fetch_add returns the count before the increment, so only the first call throws and
        // every later one returns "calm".
        if (explosions->fetch_add(1) == 0)
            throw std::runtime_error("boom");
        co_return Json("calm");
    });
    h.register_handler("huge", [](Json params, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        co_return Json(std::string(params.get<std::size_t>(), 'h'));
    });
    h.register_handler("hold", [gates](Json params, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        auto rx = gates->tx.subscribe();
        const std::string name = params.get<std::string>();
        // The current value is checked before each wait, so a gate opened before this handler
        // subscribed is still seen.
        while (!rx.borrow_and_mark_seen().count(name))
            co_await rx.changed();
        co_return Json(name);
    });
    // Calls back into the core over the same link while the core's own request is still being
    // served.
    h.register_handler("ask-back", [](Json, PeerHandle peer) -> asio::awaitable<HandlerOutcome> {
        auto asking = peer.call("core.question", nullptr);
        auto answer = co_await std::move(asking);
        if (!answer)
            co_return RpcErrorBody{"handler-failed", answer.error().text()};
        co_return Json{{"core said", answer.value()}};
    });
    return h;
}

// Each test calls start with its settings. gates_ and explosions_ exist before start, so the
// handlers can capture them.
class Serving : public ::testing::Test {
  protected:
    void start(LinkSettings settings) {
        runtime_ = make_runtime();
        core_ = std::make_unique<FakeCore>(*runtime_, settings, serving_handlers(gates_, explosions_));
    }
    // The FakeCore is destroyed before the runtime it runs on.
    void TearDown() override {
        core_.reset();
        runtime_.reset();
    }
    // Sends one request and returns the next frame, which must be a response.
    Response ask(std::uint64_t id, std::string method, Json params = nullptr) {
        core_->send(Request{id, std::move(method), std::move(params)});
        return core_->read_as<Response>();
    }

    std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
    std::shared_ptr<std::atomic<int>> explosions_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<RpcRuntime> runtime_;
    std::unique_ptr<FakeCore> core_;
};

TEST_F(Serving, AnswersWithTheHandlersValueOrErrorBody) {
    start(quick_settings());
    auto echoed = ask(1, "echo", Json{{"k", "v"}});
    // last_payload gives the exact JSON of the answer, so key order and the omitted fields are
    // checked too.
    EXPECT_EQ(core_->last_payload(), R"({"kind":"response","id":1,"ok":true,"result":{"k":"v"}})");
    EXPECT_TRUE(echoed.ok);
    ask(2, "refuse");
    EXPECT_EQ(core_->last_payload(),
              R"({"kind":"response","id":2,"ok":false,"error":{"code":"x-code","message":"y message"}})");
    // An unregistered method is answered method-not-found, and the link stays open.
    ask(3, "never.registered");
    EXPECT_EQ(
        core_->last_payload(),
        R"({"kind":"response","id":3,"ok":false,"error":{"code":"method-not-found","message":"no handler registered for never.registered"}})");
}

TEST_F(Serving, AThrowingHandlerIsAnsweredHandlerFailedAndTheNextRequestIsServed) {
    start(quick_settings());
    // The first call throws and is answered handler-failed with the exception's message; the
    // second shows that the link and the handler still serve.
    auto failed = ask(7, "explode");
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->code, "handler-failed");
    EXPECT_EQ(failed.error->message, "handler for explode panicked: task panicked with message \"boom\"");
    auto calm = ask(8, "explode");
    EXPECT_TRUE(calm.ok);
    EXPECT_EQ(calm.result, Json("calm"));
}

TEST_F(Serving, AnOversizedAnswerIsReplacedByFrameTooLarge) {
    start(quick_settings());
    // 9 MiB, above the 8388608-byte (8 MiB) frame limit named in the message.
    const std::size_t size = 9 * 1024 * 1024;
    auto refused = ask(4, "huge", size);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, "frame-too-large");
    // The header string ends with both quotes of the empty string value, so adding size puts the
    // characters between them, and the + 1 counts the closing brace.
    const std::size_t encoded =
        std::string(R"({"kind":"response","id":4,"ok":true,"result":"")").size() + size + 1;
    EXPECT_EQ(refused.error->message,
              fmt::format("result of {} bytes exceeds the 8388608-byte frame limit", encoded));
    // The replaced answer leaves the link open.
    EXPECT_TRUE(ask(5, "echo", 1).ok) << "the link closed";
}

// 256 hold requests take every inbound permit, and none of them finishes until the gate opens.
TEST_F(Serving, Over256RequestsInFlightTheNextIsBusyUntilOneAnswers) {
    start(quick_settings());
    for (std::uint64_t id = 1; id <= 256; ++id)
        core_->send(Request{id, "hold", "gate"});
    // The 257th request is refused busy at once, and its response keeps the request's id.
    auto busy = ask(257, "hold", "gate");
    EXPECT_EQ(busy.id, 257u);
    ASSERT_TRUE(busy.error.has_value());
    EXPECT_EQ(busy.error->code, "busy");
    EXPECT_EQ(busy.error->message, "inbound in-flight limit reached, refusing hold");

    // Opening the gate releases all 256 held handlers.
    gates_->open("gate");
    std::set<std::uint64_t> answered;
    for (int i = 0; i < 256; ++i)
        answered.insert(core_->read_as<Response>().id);
    EXPECT_EQ(answered.size(), 256u);
    // A request holds its permit until its answer is queued, which can be a moment after the core has
    // read it: wait for the permits to come back.
    ASSERT_TRUE(testing::eventually([&] { return core_->shared().inbound_available() == 256u; }));
    EXPECT_TRUE(ask(258, "echo", "again").ok);
}

// Each handler waits on its own gate, so opening "second" first makes id 2 answer before id 1.
TEST_F(Serving, AnswersLeaveInTheOrderHandlersFinish) {
    start(quick_settings());
    core_->send(Request{1, "hold", "first"});
    core_->send(Request{2, "hold", "second"});
    gates_->open("second");
    EXPECT_EQ(core_->read_as<Response>().id, 2u);
    gates_->open("first");
    EXPECT_EQ(core_->read_as<Response>().id, 1u);
}

// The response to 11 comes only after the core answers the handler's own request, so both
// directions run at once on one link.
TEST_F(Serving, AHandlerCanCallTheCoreOnTheSameLink) {
    start(quick_settings());
    core_->send(Request{11, "ask-back", nullptr});
    auto question = core_->read_as<Request>();
    EXPECT_EQ(question.method, "core.question");
    core_->send(success_response(question.id, 42));
    auto answer = core_->read_as<Response>();
    EXPECT_EQ(answer.id, 11u);
    EXPECT_EQ(answer.result, (Json{{"core said", 42}}));
}

// With an inbound limit of 0 every request is answered busy. The busy message repeats the
// 140-character method name, so that response frame exceeds 200 bytes.
TEST_F(Serving, ABusyAnswerOverTheFrameLimitClosesTheLinkThroughTheWriter) {
    LinkSettings settings = quick_settings();
    settings.inbound_limit = 0;
    settings.max_frame_bytes = 200;
    start(settings);
    core_->send(Request{1, std::string(140, 'm'), nullptr});
    // 19 is the length of "frame write failed:". The oversize closes the link through the writer
    // instead of being answered frame-too-large.
    EXPECT_EQ(run_on(*runtime_, core_->peer().closed()).substr(0, 19), "frame write failed:");
    EXPECT_THAT(*core_->shared().closed_reason(), ::testing::HasSubstr("exceeds the 200-byte limit"));
}

}  // namespace
}  // namespace travik::rpc
