// Every way the core can send unreadable params to a terminal method, with the exact text it gets back.
// The methods are called as the link calls them; a refused request never reaches the core, so the table
// runs without one.
#include <gtest/gtest.h>

#include "terminal_harness.h"

namespace travik::shell_methods {
namespace {

using nlohmann::json;
using terminals::testing::TerminalHarness;

// One refusal: name becomes the test's name, method is called with params parsed from the JSON
// text, and message is the exact error text expected back.
struct DecoderCase {
    std::string name;
    std::string method;
    std::string params;  // JSON text
    // Compared whole, prefix included, so any change to a reader's wording shows up as a failure
    // here.
    std::string message;
};

// Lets gtest print a failing case as its method and params instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const DecoderCase& c) {
    return out << c.method << " " << c.params;
}

// A spawn request that decodes, with one member replaced (or removed when the value is "<absent>").
std::string spawn_with(const std::string& key, const std::string& value) {
    // Holds exactly the five required fields, each with a valid value, so the replaced member is
    // the only thing wrong. An empty kickoffPrompt is still a valid string.
    json request =
        json::parse(R"({"name":"a","role":"subagent","cliId":"sh","kickoffPrompt":"","workstationId":"w"})");
    // The "<absent>" marker removes the member. Any other value is parsed as JSON, so a text value
    // needs its own quotes, as in R"("yes")".
    if (value == "<absent>") {
        request.erase(key);
    } else {
        // operator[] adds the key when it is missing, so an optional member such as columns is
        // simply added with the given value.
        request[key] = json::parse(value);
    }
    // Sent without controlPort, so these cases test the request alone.
    return json{{"request", request}}.dump();
}

std::string usage_with(const std::string& key, const std::string& value) {
    // Only the five required counts; unattributedTokens and the costs are optional and left out.
    json usage = json::parse(
        R"({"inputTokens":1,"outputTokens":2,"cachedInputTokens":3,"reasoningOutputTokens":4,"totalTokens":10})");
    // Same marker rule as spawn_with.
    if (value == "<absent>") {
        usage.erase(key);
    } else {
        usage[key] = json::parse(value);
    }
    // Wrapped with a valid terminalId, so only the usage member is at fault.
    return json{{"terminalId", "terminal-1"}, {"usage", usage}}.dump();
}

// Each message is the reader's text behind the "unreadable parameters: " prefix from decode_error.
// The role case is the exception: its text comes from to_spawn_request after decoding, so it has
// no prefix. The array cases show the positional form. An array may stop after its last required
// field, so a five-element spawn request passes while four elements fail. An element past the
// field count fails with "expected fewer elements in array".
const std::vector<DecoderCase> kCases = {
    // The spawn envelope and its request.
    {"SpawnEmptyArray", "pty.spawn", "[]",
     "unreadable parameters: invalid length 0, expected struct TerminalSpawnEnvelope with 2 elements"},
    {"SpawnThreeElements", "pty.spawn", R"([["a","subagent","sh","","w"],8080,null])",
     "unreadable parameters: invalid length 3, expected fewer elements in array"},
    {"SpawnNull", "pty.spawn", "null",
     "unreadable parameters: invalid type: null, expected struct TerminalSpawnEnvelope"},
    {"SpawnNoRequest", "pty.spawn", R"({"controlPort":80})",
     "unreadable parameters: missing field `request`"},
    {"SpawnPortTooLarge", "pty.spawn", R"({"request":["a","subagent","sh","","w"],"controlPort":70000})",
     "unreadable parameters: invalid value: integer `70000`, expected u16"},
    {"SpawnPortNegative", "pty.spawn", R"({"request":["a","subagent","sh","","w"],"controlPort":-1})",
     "unreadable parameters: invalid value: integer `-1`, expected u16"},
    {"SpawnRequestNotARecord", "pty.spawn", R"({"request":true})",
     "unreadable parameters: invalid type: boolean `true`, expected struct TerminalSpawnRequestWire"},
    {"SpawnRequestArrayTooShort", "pty.spawn", R"({"request":["a","subagent","sh",""]})",
     "unreadable parameters: invalid length 4, expected struct TerminalSpawnRequestWire with 19 elements"},
    {"SpawnMissingWorkstation", "pty.spawn", spawn_with("workstationId", "<absent>"),
     "unreadable parameters: missing field `workstationId`"},
    {"SpawnWrongTypeBeatsMissing", "pty.spawn", R"({"request":{"name":5}})",
     "unreadable parameters: invalid type: integer `5`, expected a string"},
    {"SpawnNullLaunchArgs", "pty.spawn", spawn_with("extraLaunchArgs", "null"),
     "unreadable parameters: invalid type: null, expected a sequence"},
    {"SpawnLaunchArgElement", "pty.spawn", spawn_with("extraLaunchArgs", R"(["-c",1])"),
     "unreadable parameters: invalid type: integer `1`, expected a string"},
    {"SpawnColumnsFloat", "pty.spawn", spawn_with("columns", "80.0"),
     "unreadable parameters: invalid type: floating point `80.0`, expected u16"},
    {"SpawnRowsExponent", "pty.spawn", spawn_with("rows", "1e3"),
     "unreadable parameters: invalid type: floating point `1000.0`, expected u16"},
    {"SpawnRankTooLarge", "pty.spawn", spawn_with("leaderboardRank", "4294967296"),
     "unreadable parameters: invalid value: integer `4294967296`, expected u32"},
    {"SpawnAutonomousText", "pty.spawn", spawn_with("autonomousMode", R"("yes")"),
     "unreadable parameters: invalid type: string \"yes\", expected a boolean"},
    {"SpawnMcpIdsText", "pty.spawn", spawn_with("requestedMcpIds", R"("x")"),
     "unreadable parameters: invalid type: string \"x\", expected a sequence"},
    // A refused role leaves the port unstored, like every refusal before the spawn flow.
    {"SpawnRoleInOtherCase", "pty.spawn",
     R"({"request":["a","Orchestrator","sh","","w"],"controlPort":6000})",
     "unknown terminal role \"Orchestrator\""},

    // Listing, writing and messages.
    {"ListNull", "pty.list", "null",
     "unreadable parameters: invalid type: null, expected struct TerminalListPayload"},
    {"ListTwoElements", "pty.list", "[null,5]",
     "unreadable parameters: invalid length 2, expected fewer elements in array"},
    {"ListWorkstationNumber", "pty.list", R"({"workstationId":3})",
     "unreadable parameters: invalid type: integer `3`, expected a string"},
    {"WriteWithoutData", "pty.write", R"({"terminalId":"terminal-1"})",
     "unreadable parameters: missing field `data`"},
    {"WriteDataNumber", "pty.write", R"({"data":1})",
     "unreadable parameters: invalid type: integer `1`, expected a string"},
    {"WriteOneElement", "pty.write", R"(["terminal-1"])",
     "unreadable parameters: invalid length 1, expected struct TerminalWritePayload with 2 elements"},
    {"WriteText", "pty.write", R"("a \"b\"\n")",
     "unreadable parameters: invalid type: string \"a \\\"b\\\"\\n\", expected struct TerminalWritePayload"},
    {"MessageEmptyArray", "pty.writeMessage", "[]",
     "unreadable parameters: invalid length 0, expected struct TerminalWriteMessagePayload with 3 elements"},
    {"MessageTokenNumber", "pty.writeMessage", R"({"terminalId":"t","message":"m","submitToken":5})",
     "unreadable parameters: invalid type: integer `5`, expected a string"},

    // Sizes and marks.
    {"ResizeColumnsTooLarge", "pty.resize", R"({"terminalId":"t","columns":65536,"rows":24})",
     "unreadable parameters: invalid value: integer `65536`, expected u16"},
    {"ResizeColumnsNegative", "pty.resize", R"({"terminalId":"t","columns":-1,"rows":24})",
     "unreadable parameters: invalid value: integer `-1`, expected u16"},
    {"ResizeColumnsText", "pty.resize", R"({"terminalId":"t","columns":"80","rows":24})",
     "unreadable parameters: invalid type: string \"80\", expected u16"},
    {"ResizeRowsFraction", "pty.resize", R"({"terminalId":"t","columns":80,"rows":24.5})",
     "unreadable parameters: invalid type: floating point `24.5`, expected u16"},
    {"ResizeTwoElements", "pty.resize", R"(["t",80])",
     "unreadable parameters: invalid length 2, expected struct TerminalResizePayload with 3 elements"},
    {"ResizeFourElements", "pty.resize", R"(["t",80,24,1])",
     "unreadable parameters: invalid length 4, expected fewer elements in array"},
    {"MarkUnknownTransition", "pty.mark", R"({"terminalId":"t","transition":"sleep"})",
     "unreadable parameters: unknown variant `sleep`, expected one of `done`, `standby`, `resume`, `busy`, "
     "`ready`, "
     "`spawn-failed`"},
    {"MarkTransitionWithValue", "pty.mark", R"({"terminalId":"t","transition":{"standby":true}})",
     "unreadable parameters: invalid type: boolean `true`, expected unit"},
    {"MarkTransitionEmptyMap", "pty.mark", R"({"terminalId":"t","transition":{}})",
     "unreadable parameters: invalid value: map, expected map with a single key"},
    {"MarkTransitionTwoKeys", "pty.mark", R"({"terminalId":"t","transition":{"busy":null,"done":null}})",
     "unreadable parameters: invalid value: map, expected map with a single key"},
    {"MarkTransitionInArray", "pty.mark", R"({"terminalId":"t","transition":["standby"]})",
     "unreadable parameters: invalid type: sequence, expected string or map"},
    {"MarkReasonNumber", "pty.mark", R"({"terminalId":"t","transition":"spawn-failed","failureReason":5})",
     "unreadable parameters: invalid type: integer `5`, expected a string"},
    {"MarkOneElement", "pty.mark", R"(["t"])",
     "unreadable parameters: invalid length 1, expected struct TerminalMarkPayload with 3 elements"},

    // Teardown and backlog.
    {"KillEmptyObject", "pty.kill", "{}", "unreadable parameters: missing field `terminalId`"},
    {"KillEmptyArray", "pty.kill", "[]",
     "unreadable parameters: invalid length 0, expected struct TerminalIdPayload with 1 element"},
    {"KillWorkstationNull", "pty.killWorkstation", R"({"workstationId":null})",
     "unreadable parameters: invalid type: null, expected a string"},
    {"BacklogNull", "pty.backlog", "null",
     "unreadable parameters: invalid type: null, expected struct TerminalIdPayload"},

    // What the core reports.
    {"UsageWithoutTerminal", "pty.setUsage", R"({"usage":[1,2,3,4,null,10]})",
     "unreadable parameters: missing field `terminalId`"},
    {"UsageWithoutTotal", "pty.setUsage", usage_with("totalTokens", "<absent>"),
     "unreadable parameters: missing field `totalTokens`"},
    {"UsageFirstMissingInOrder", "pty.setUsage", R"({"terminalId":"t","usage":{"totalTokens":1}})",
     "unreadable parameters: missing field `inputTokens`"},
    {"UsageNegativeCount", "pty.setUsage", usage_with("inputTokens", "-5"),
     "unreadable parameters: invalid value: integer `-5`, expected u64"},
    {"UsageFractionalCount", "pty.setUsage", usage_with("inputTokens", "1.5"),
     "unreadable parameters: invalid type: floating point `1.5`, expected u64"},
    {"UsageCostText", "pty.setUsage", usage_with("inputCostUsd", R"("3")"),
     "unreadable parameters: invalid type: string \"3\", expected f64"},
    {"UsageShortArray", "pty.setUsage", R"(["t",[1,2,3]])",
     "unreadable parameters: invalid length 3, expected struct TerminalSessionUsageWire with 9 elements"},
    {"ResolvedDefaultArray", "pty.setResolvedDefaultRuntime", R"(["t","m"])",
     "unreadable parameters: invalid type: sequence, expected struct TerminalResolvedDefaultRuntimePayload"},
    {"ResolvedDefaultModelNumber", "pty.setResolvedDefaultRuntime", R"({"terminalId":"t","model":1})",
     "unreadable parameters: invalid type: integer `1`, expected a string"},
    {"PortTooLarge", "pty.controlEnvironment", R"({"port":65536})",
     "unreadable parameters: invalid value: integer `65536`, expected u16"},
    {"PortText", "pty.controlEnvironment", R"({"port":"80"})",
     "unreadable parameters: invalid type: string \"80\", expected u16"},
    {"PortEmptyArray", "pty.controlEnvironment", "[]",
     "unreadable parameters: invalid length 0, expected struct ControlEnvironmentPayload with 1 element"},
};

// No fixture state; each case builds its own harness.
class DecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTable, AnswersHandlerFailedWithTheReadersText) {
    // No core runs, which works because a refused request is answered before anything would reach
    // one.
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    const auto& c = GetParam();
    // Calls the registered method the way the link calls it, so the decoder, serve and the error
    // mapping all run.
    const auto answer = harness.call(c.method, json::parse(c.params));
    // On an unexpected success the answer is printed, so the case that got through is visible.
    ASSERT_FALSE(answer.ok()) << answer.value().dump();
    // Decoder refusals and the role refusal share the handler-failed code; only the message tells
    // them apart.
    EXPECT_EQ(answer.error().code, "handler-failed");
    EXPECT_EQ(answer.error().message, c.message);
    // Nothing was changed: no port stored, no terminal opened.
    EXPECT_EQ(harness.runtime->control_port(), 0);
    // Also checks that no terminal was opened, on any workstation.
    EXPECT_TRUE(harness.runtime->list_terminals(std::nullopt).empty());
}

// Test names come from DecoderCase::name, so each must be unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Params, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return tested.param.name; });

}  // namespace
}  // namespace travik::shell_methods
