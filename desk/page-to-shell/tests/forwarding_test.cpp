/*
 * Tests the path from a forwarded command to the core. It checks how invoke_core shapes ipc.invoke
 * params, that core answers pass unchanged, and that gateway failures become channel-led messages.
 * It also checks that the gateway reference is released before the answer is handed on.
 * BridgeAnswered's note must be written exactly once at the first success, including under
 * concurrent successes on a ThreadPoolRuntime.
 */
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "command_fakes.h"
#include "param_names.h"
#include "travik/commands/dispatcher.h"

namespace travik::commands {
namespace {

using nlohmann::json;
using testing::CapturedOutput;
using testing::ReplyLog;
using testing::ScriptedCore;
using testing::ThreadPoolRuntime;

// command is a table name, and the core fails every call with link_text.
struct LinkFailureCase {
    std::string label;
    std::string command;
    std::string link_text;  // the gateway's error text
    std::string message;    // what the page receives as {"message": ...}
};

class LinkFailure : public ::testing::TestWithParam<LinkFailureCase> {};

// Every failure of the gateway reaches the page as {"message": "{channel}: {link text}"}: one key, the text
// led by the channel (so the page never reads a link code from it), and the bridge flag stays down.
TEST_P(LinkFailure, BecomesTheChannelLedCommandError) {
    const LinkFailureCase& c = GetParam();
    auto core = std::make_shared<ScriptedCore>([&](const json&) { return Result<json>(Error{c.link_text}); });
    auto bridge = std::make_shared<BridgeAnswered>();
    // No terminals are given, since forwarding uses none.
    auto state = std::make_shared<const CommandState>(CommandState{core, bridge, nullptr});
    testing::ManualRuntime runtime;
    CommandDispatcher dispatcher(CommandHost{runtime.spawner(), [&] { return state; }, nullptr});
    ReplyLog replies;

    // Standard output is captured to show that a failure writes no bridge-live note.
    CapturedOutput out(STDOUT_FILENO);
    ASSERT_TRUE(dispatcher.handle_invoke(
        Invocation{c.command, json{{"request", {{"audio", "..."}}}}, replies.make(), "main"}));
    runtime.run_all();
    EXPECT_EQ(out.finish(), "");

    const testing::Settlement settled = replies.only();
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.value, (json{{"message", c.message}}));
    EXPECT_EQ(settled.value.size(), 1u);
    EXPECT_FALSE(bridge->answered());
}

// The channel comes from the table entry, not from the command name. For example, app_update_check
// goes out as app-update:check, and the message is that channel, a colon and a space, then the
// link text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFailure,
    ::testing::ValuesIn(std::vector<LinkFailureCase>{
        {"not_started", "skills_list", "the travik core has not started yet",
         "skills:list: the travik core has not started yet"},
        {"never_ready", "workstation_list",
         "the travik core is unavailable: no generation became ready within 30 s",
         "workstation:list: the travik core is unavailable: no generation became ready within 30 s"},
        {"timed_out", "voice_transcribe",
         "the travik core is unavailable: rpc call 'ipc.invoke' timed out after 120s waiting for a response",
         "voice:transcribe: the travik core is unavailable: rpc call 'ipc.invoke' timed out after 120s "
         "waiting for "
         "a response"},
        {"frame_limit", "voice_transcribe",
         "the travik core is unavailable: frame of 9000000 bytes exceeds the 8388608-byte limit",
         "voice:transcribe: the travik core is unavailable: frame of 9000000 bytes exceeds the 8388608-byte "
         "limit"},
        {"rejected_by_core", "skills_list", "handler-failed: no skills folder",
         "skills:list: handler-failed: no skills folder"},
        {"peer_gone", "app_update_check", "the travik core is unavailable: peer is gone: end of stream",
         "app-update:check: the travik core is unavailable: peer is gone: end of stream"},
    }),
    travik::testing::ByLabel());

// nlohmann::json keeps object keys sorted, so the dump lists args before channel and sorts nested
// keys too.
TEST(Forwarding, ParamsHoldExactlyArgsAndChannelWithKeysInAscendingOrder) {
    auto core = std::make_shared<ScriptedCore>();
    CommandState state{core, std::make_shared<BridgeAnswered>(), nullptr};
    ReplyLog replies;
    invoke_core(state, "quota:live-refresh",
                json::array({{{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}}}), replies.make());
    const auto calls = core->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ipc.invoke");
    EXPECT_EQ(calls[0].params.dump(),
              R"({"args":[{"alpha":{"a":null,"b":true},"zeta":1}],"channel":"quota:live-refresh"})");
}

TEST(Forwarding, TheCoreAnswerReachesThePageUnchangedNullIncluded) {
    // Answers of every JSON kind, null and false included, must arrive ok and equal to what the
    // core returned.
    for (const json& answer :
         {json(nullptr), json(false), json("text"), json::array({1, {{"b", 2}, {"a", 1}}}),
          json{{"version", "3.14.2"}, {"commit", nullptr}}}) {
        auto core = std::make_shared<ScriptedCore>([&](const json&) { return Result<json>(answer); });
        CommandState state{core, std::make_shared<BridgeAnswered>(), nullptr};
        ReplyLog replies;
        // Standard output is captured because the first success writes the bridge-live note there.
        CapturedOutput out(STDOUT_FILENO);
        invoke_core(state, "app:build-metadata", json::array(), replies.make());
        out.finish();
        const testing::Settlement settled = replies.only();
        EXPECT_TRUE(settled.ok);
        EXPECT_EQ(settled.value, answer);
    }
}

// A null core is refused with the same text as a core that has not started, led by the channel.
TEST(Forwarding, AStateWithoutAGatewayIsACoreThatHasNotStarted) {
    CommandState state{nullptr, std::make_shared<BridgeAnswered>(), nullptr};
    ReplyLog replies;
    invoke_core(state, "skills:list", json::array(), replies.make());
    EXPECT_EQ(replies.only().value, (json{{"message", "skills:list: the travik core has not started yet"}}));
}

// The core is deferred, so the call stays pending after the state that held the core has left
// scope.
TEST(Forwarding, TheGatewayReferenceIsReleasedBeforeTheAnswerIsHandedOn) {
    auto core =
        std::make_shared<ScriptedCore>([](const json&) { return Result<json>(json(1)); }, /*deferred=*/true);
    std::weak_ptr<ScriptedCore> watch = core;
    // Stays -1 unless the reply callback runs.
    long uses_when_answered = -1;
    {
        CommandState state{core, std::make_shared<BridgeAnswered>(), nullptr};
        invoke_core(state, "skills:list", json::array(),
                    Reply([&](bool, json) { uses_when_answered = watch.use_count(); }));
    }
    // Only the test's own reference and the pending call's are left; the answer comes after the call's is
    // gone.
    EXPECT_EQ(watch.use_count(), 2);
    CapturedOutput out(STDOUT_FILENO);
    core->answer(0);
    out.finish();
    // Inside the callback only the test's own reference is left, so the pending call's copy was
    // dropped before the reply ran.
    EXPECT_EQ(uses_when_answered, 1);
}

// The first success of the process writes the bridge-live note, exactly once however many succeed at the
// same moment on however many threads; failures before it write nothing and leave the flag down.
TEST(BridgeLive, NoteIsWrittenOnceUnderConcurrentSuccesses) {
    // Starts failing, so the first call shows that a failure leaves the flag down.
    std::atomic<bool> fail{true};
    auto core = std::make_shared<ScriptedCore>([&](const json&) {
        return fail.load() ? Result<json>(Error{"the travik core has not started yet"})
                           : Result<json>(json::object());
    });
    auto bridge = std::make_shared<BridgeAnswered>();
    auto state = std::make_shared<const CommandState>(CommandState{core, bridge, nullptr});
    ReplyLog replies;
    CapturedOutput out(STDOUT_FILENO);
    {
        // Eight worker threads run the tasks. The runtime leaves scope before the output is read.
        ThreadPoolRuntime runtime(8);
        CommandDispatcher dispatcher(CommandHost{runtime.spawner(), [&] { return state; }, nullptr});
        ASSERT_TRUE(
            dispatcher.handle_invoke(Invocation{"skills_list", json::object(), replies.make(), "main"}));
        // wait_for reports whether that many replies settled.
        ASSERT_TRUE(replies.wait_for(1));
        EXPECT_FALSE(bridge->answered());

        fail = false;
        // Two hundred concurrent successes on two channels must still yield one note, naming
        // whichever channel succeeded first.
        constexpr int kCalls = 200;
        for (int i = 0; i < kCalls; ++i) {
            const char* name = i % 2 == 0 ? "workstation_list" : "mcps_list";
            ASSERT_TRUE(dispatcher.handle_invoke(Invocation{name, json::object(), replies.make(), "main"}));
        }
        ASSERT_TRUE(replies.wait_for(1 + kCalls));
    }
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == "[renderer] the bridge is live: workstation:list was answered by the core" ||
                lines[0] == "[renderer] the bridge is live: mcps:list was answered by the core")
        << lines[0];
    EXPECT_TRUE(bridge->answered());
}

// Calls mark directly from eight threads, 100 times each; only the first mark writes, and the flag
// stays set.
TEST(BridgeLive, TheFlagStaysUpAndLaterSuccessesWriteNothing) {
    BridgeAnswered bridge;
    CapturedOutput out(STDOUT_FILENO);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j)
                bridge.mark("workstation:list");
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(out.lines(), std::vector<std::string>{
                               "[renderer] the bridge is live: workstation:list was answered by the core"});
    EXPECT_TRUE(bridge.answered());
}

}  // namespace
}  // namespace travik::commands
