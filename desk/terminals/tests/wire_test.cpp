// The descriptor, usage and backlog records as the core and the web UI receive them.
#include "travik/terminals/wire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace travik::terminals {
namespace {

using nlohmann::json;

pty::TerminalDescriptor plain_descriptor() {
    pty::TerminalDescriptor descriptor;
    descriptor.id = "terminal-3";
    descriptor.name = "agent";
    descriptor.role = pty::TerminalRole::Orchestrator;
    descriptor.cli_id = "claude";
    descriptor.status = pty::TerminalStatus::Running;
    descriptor.workstation_id = "ws";
    descriptor.working_directory = "/home/u/project";
    descriptor.autonomous_mode = false;
    return descriptor;
}

struct WireCase {
    std::string name;
    std::function<void(TerminalDescriptorWire&)> change;
    json expected;  // the members that differ from the plain descriptor's JSON; null removes one
};

json plain_json() {
    return json{{"id", "terminal-3"},
                {"name", "agent"},
                {"role", "orchestrator"},
                {"cliId", "claude"},
                {"status", "running"},
                {"workstationId", "ws"},
                {"workingDirectory", "/home/u/project"},
                {"autonomousMode", false},
                {"ready", false},
                {"awaitingHuman", false}};
}

// Names the case in test listings (instead of dumping its bytes).
std::ostream& operator<<(std::ostream& out, const WireCase& c) {
    return out << c.name;
}

class DescriptorWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(DescriptorWire, WritesPresentKeysAndLeavesOutAbsentOnes) {
    const auto& c = GetParam();
    // The wire form wraps a copy of the plain descriptor, so each case's change only touches this
    // test's own value and every case starts from the same baseline.
    TerminalDescriptorWire wire{plain_descriptor()};
    c.change(wire);
    json expected = plain_json();
    // The case's patch is applied to plain_json: a null member erases that key and any other value
    // adds or replaces it. For EmptyWorkstationAndNoMode this keeps "workstationId" as "" but
    // removes "autonomousMode", so an empty string is still written while a reset optional is left
    // out.
    for (const auto& [key, value] : c.expected.items()) {
        if (value.is_null()) {
            expected.erase(key);
        } else {
            expected[key] = value;
        }
    }
    // The whole object is compared, so a key the writer adds beyond the patched expectation fails
    // the case just as a missing one does.
    EXPECT_EQ(wire.to_json(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, DescriptorWire,
    ::testing::ValuesIn(std::vector<WireCase>{
        {"Plain", [](TerminalDescriptorWire&) {}, json::object()},
        {"Exited",
         [](TerminalDescriptorWire& w) {
             w.descriptor.status = pty::TerminalStatus::Exited;
             // A negative exit code is written as given, and "exitCode" only appears once the
             // descriptor carries one.
             w.descriptor.exit_code = -1;
         },
         {{"status", "exited"}, {"exitCode", -1}}},
        {"SubagentClosing",
         [](TerminalDescriptorWire& w) {
             w.descriptor.role = pty::TerminalRole::Subagent;
             w.descriptor.status = pty::TerminalStatus::Closing;
         },
         {{"role", "subagent"}, {"status", "closing"}}},
        {"RoutingFacts",
         [](TerminalDescriptorWire& w) {
             w.descriptor.model = "m";
             w.descriptor.effort = "high";
             w.descriptor.leaderboard_category_id = "coding";
             w.descriptor.leaderboard_rank = 4294967295u;
             w.descriptor.leaderboard_fallback_reason = "none left";
             w.descriptor.image_cli_id = "img";
             // An empty failure reason is still set, so it is written as "" rather than left out
             // like the unset optionals in the plain case.
             w.descriptor.failure_reason = "";
         },
         {{"model", "m"},
          {"effort", "high"},
          {"leaderboardCategoryId", "coding"},
          {"leaderboardRank", 4294967295u},
          {"leaderboardFallbackReason", "none left"},
          {"imageCliId", "img"},
          {"failureReason", ""}}},
        {"EmptyWorkstationAndNoMode",
         [](TerminalDescriptorWire& w) {
             w.descriptor.workstation_id.clear();
             w.descriptor.autonomous_mode.reset();
         },
         {{"workstationId", ""}, {"autonomousMode", nullptr}}},
        {"ResolvedModelOnly",
         [](TerminalDescriptorWire& w) { w.resolved_default.model = "gpt"; },
         {{"resolvedDefaultModel", "gpt"}}},
        {"OmissionWithoutMissingSecrets",
         [](TerminalDescriptorWire& w) {
             // A server omitted with no missing secrets still gets a "missingSecretIds" member,
             // written as an empty array.
             w.descriptor.omitted_mcp_servers = {{"fs", {}}};
         },
         {{"omittedMcpServers", json::array({{{"mcpId", "fs"}, {"missingSecretIds", json::array()}}})}}},
        {"UsageWithoutOptionalCounters",
         [](TerminalDescriptorWire& w) {
             // The usage members go by position: input, output, cached input and reasoning output
             // tokens, unattributed tokens, total tokens, then input, output and total cost. An
             // absent unattributed count is left out, while absent costs are written as null.
             w.usage = TerminalSessionUsageWire{
                 1, 2, 3, 4, std::nullopt, 10, std::nullopt, std::nullopt, std::nullopt};
         },
         {{"usage",
           {{"inputTokens", 1},
            {"outputTokens", 2},
            {"cachedInputTokens", 3},
            {"reasoningOutputTokens", 4},
            {"totalTokens", 10},
            {"inputCostUsd", nullptr},
            {"outputCostUsd", nullptr},
            {"totalCostUsd", nullptr}}}}},
        {"UsageWithEverything",
         [](TerminalDescriptorWire& w) {
             // A finite cost such as 0.25 is kept, but NaN and infinity are written as null, the
             // same as an absent cost.
             w.usage = TerminalSessionUsageWire{1, 2, 3, 4, 5, 15, 0.25, std::nan(""), INFINITY};
         },
         {{"usage",
           {{"inputTokens", 1},
            {"outputTokens", 2},
            {"cachedInputTokens", 3},
            {"reasoningOutputTokens", 4},
            {"unattributedTokens", 5},
            {"totalTokens", 15},
            {"inputCostUsd", 0.25},
            {"outputCostUsd", nullptr},
            {"totalCostUsd", nullptr}}}}},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(Wire, FlagsAndOmissionsAreWrittenWhole) {
    auto descriptor = plain_descriptor();
    descriptor.ready = true;
    descriptor.awaiting_human = true;
    // Two servers, one with secret ids and one without, check that every entry and its ids come
    // out in order and that an empty list still becomes an empty array.
    descriptor.omitted_mcp_servers = {{"a", {"k1", "k2"}}, {"b", {}}};
    const json written = TerminalDescriptorWire{descriptor}.to_json();
    EXPECT_EQ(written["ready"], true);
    EXPECT_EQ(written["awaitingHuman"], true);
    EXPECT_EQ(written["omittedMcpServers"], (json{{{"mcpId", "a"}, {"missingSecretIds", {"k1", "k2"}}},
                                                  {{"mcpId", "b"}, {"missingSecretIds", json::array()}}}));
    // Usage was never set on this wire form, so the member is absent rather than null.
    EXPECT_FALSE(written.contains("usage"));
}

TEST(Wire, BacklogIsDataAndEndOffset) {
    // Even the default backlog writes both members, with empty data and a zero end offset.
    EXPECT_EQ((TerminalBacklogWire{}).to_json(), (json{{"data", ""}, {"endOffset", 0}}));
    // Non-ASCII text and a full-width 64-bit end offset must both come through unchanged.
    EXPECT_EQ((TerminalBacklogWire{"ü", 18446744073709551615ull}).to_json(),
              (json{{"data", "ü"}, {"endOffset", 18446744073709551615ull}}));
}

}  // namespace
}  // namespace travik::terminals
