// The launch planner and the control environment against the stand-in core: what each operation makes of
// a good answer, an odd one and a failed call, with the warning it writes; and the reading of launch plans.
#include "travik/terminals/launch_planner.h"

#include <gtest/gtest.h>

#include <regex>

#include "terminal_harness.h"

namespace travik::terminals {
namespace {

using nlohmann::json;
using testing::Lines;
using testing::TerminalHarness;

// ---- Reading a launch plan --------------------------------------------------------------------------

json plan_json(const PtyLaunchPlan& plan) {
    // Turns a plan into JSON with fixed keys so a case can compare the whole plan as one value;
    // each omission goes through mcp_omission_json.
    json omitted = json::array();
    for (const auto& omission : plan.omitted_mcp_servers)
        omitted.push_back(mcp_omission_json(omission));
    // The environment is written as an array of pairs in the plan's own order, which the
    // EverythingInOrder case shows by keeping Z before A.
    return json{{"args", plan.args},
                {"environment", plan.environment},
                {"omitted", omitted},
                {"promptDeliveredByArgs", plan.prompt_delivered_by_args}};
}

struct PlanCase {
    std::string name;
    std::string answer;
    std::string expected;  // the plan as plan_json, or the reader's error
};

// Names the case in test listings (instead of dumping its bytes).
std::ostream& operator<<(std::ostream& out, const PlanCase& c) {
    return out << c.name;
}

class LaunchPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LaunchPlans, AreReadStrictly) {
    const auto& c = GetParam();
    // read_launch_plan takes the parsed answer and returns a Result holding either the plan or an
    // error whose message the cases compare.
    const auto plan = read_launch_plan(json::parse(c.answer));
    if (plan.ok()) {
        // On success the expected text is parsed and compared as JSON, so spacing and key order in
        // the case text do not matter.
        EXPECT_EQ(plan_json(plan.value()), json::parse(c.expected));
    } else {
        EXPECT_EQ(plan.error().message, c.expected);
    }
}

// Only args and promptDeliveredByArgs are required; environment and omittedMcpServers default to
// empty, and unknown keys such as "extra" are ignored. An omission may be an object, a one-element
// array with the id, or a two-element array with the id and the secret ids; missing secret ids
// become an empty list. A failure reports the first problem found, with the length or type that
// was wrong.
INSTANTIATE_TEST_SUITE_P(
    Plans, LaunchPlans,
    ::testing::ValuesIn(std::vector<PlanCase>{
        {"OnlyTheRequiredKeys", R"({"args":["--yes"],"promptDeliveredByArgs":false})",
         R"({"args":["--yes"],"environment":[],"omitted":[],"promptDeliveredByArgs":false})"},
        {"EverythingInOrder",
         R"({"args":["b","a"],"environment":[["Z","1"],["A","2"]],"promptDeliveredByArgs":true,
             "omittedMcpServers":[{"mcpId":"fs","missingSecretIds":["k"]},["git"],["web",["t1","t2"]]],"extra":1})",
         R"({"args":["b","a"],"environment":[["Z","1"],["A","2"]],
             "omitted":[{"mcpId":"fs","missingSecretIds":["k"]},{"mcpId":"git","missingSecretIds":[]},
                        {"mcpId":"web","missingSecretIds":["t1","t2"]}],"promptDeliveredByArgs":true})"},
        {"OmissionWithOnlyItsId",
         R"({"args":[],"promptDeliveredByArgs":false,"omittedMcpServers":[{"mcpId":"m"}]})",
         R"({"args":[],"environment":[],"omitted":[{"mcpId":"m","missingSecretIds":[]}],"promptDeliveredByArgs":false})"},
        {"NoPromptFlag", R"({"args":["x"]})", "missing field `promptDeliveredByArgs`"},
        {"NoArgs", R"({"promptDeliveredByArgs":false})", "missing field `args`"},
        {"OmissionWithoutId",
         R"({"args":[],"promptDeliveredByArgs":false,"omittedMcpServers":[{"missingSecretIds":[]}]})",
         "missing field `mcpId`"},
        {"OmissionArrayTooLong",
         R"({"args":[],"promptDeliveredByArgs":false,"omittedMcpServers":[["m",[],1]]})",
         "invalid length 3, expected fewer elements in array"},
        {"EnvironmentPairTooShort", R"({"args":[],"promptDeliveredByArgs":false,"environment":[["A"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {"EnvironmentValueNumber", R"({"args":[],"promptDeliveredByArgs":false,"environment":[["A",1]]})",
         "invalid type: integer `1`, expected a string"},
        {"EnvironmentAsObject", R"({"args":[],"promptDeliveredByArgs":false,"environment":{"A":"1"}})",
         "invalid type: map, expected a sequence"},
        {"ArgsText", R"({"args":"x","promptDeliveredByArgs":false})",
         "invalid type: string \"x\", expected a sequence"},
        {"Null", "null", "invalid type: null, expected struct CliLaunchPlanWire"},
    }),
    [](const auto& tested) { return tested.param.name; });

// Only members with string values are kept, sorted by name: {"B":"2","A":"1","C":3,"D":null} gives
// A=1 then B=2; an array gives no pairs at all.
TEST(LaunchPlanner, CleaningVariablesAreTheStringMembersSortedByName) {
    const auto pairs = string_pairs(json::parse(R"({"B":"2","A":"1","C":3,"D":null})"));
    EXPECT_EQ(pairs, (std::vector<pty::EnvPair>{{"A", "1"}, {"B", "2"}}));
    EXPECT_TRUE(string_pairs(json::parse(R"(["A","1"])")).empty());
}

// cliId, autonomousMode, inheritUserCliConfig, kickoffPrompt and workspacePath are always written,
// the flags defaulting to false and the prompt to ""; the optional fields appear only when set.
TEST(LaunchPlanner, TheLaunchRequestLeavesOutWhatIsAbsent) {
    PtyLaunchRequest request;
    request.cli_id = "claude";
    request.workspace_path = "/w";
    // An empty but present list is written as [], which is not the same as leaving the key out.
    request.requested_mcp_ids = std::vector<std::string>{};
    EXPECT_EQ(launch_request_json(request), (json{{"cliId", "claude"},
                                                  {"autonomousMode", false},
                                                  {"inheritUserCliConfig", false},
                                                  {"kickoffPrompt", ""},
                                                  {"workspacePath", "/w"},
                                                  {"requestedMcpIds", json::array()}}));
    request.model = "m";
    request.effort = "e";
    request.isolated_skills_directory = "/s";
    request.isolated_mcp_directory = "/m";
    // Once reset, the key disappears from the request instead of being written as null or [].
    request.requested_mcp_ids.reset();
    request.autonomous_mode = true;
    const json full = launch_request_json(request);
    EXPECT_EQ(full["model"], "m");
    EXPECT_EQ(full["effort"], "e");
    EXPECT_EQ(full["isolatedSkillsDirectory"], "/s");
    EXPECT_EQ(full["isolatedMcpDirectory"], "/m");
    EXPECT_EQ(full["autonomousMode"], true);
    EXPECT_FALSE(full.contains("requestedMcpIds"));
}

// ---- Each operation against a core that answers well, oddly, or not at all ---------------------------

enum class Core { Answers, AnswersOddly, Fails, Absent };

// The well-answering scenario groups answers under "cli" by operation and then by CLI id; the
// others answer per RPC method name with a result or an error. Absent gives an empty scenario, and
// the test does not start the core for it.
json scenario_of(Core core) {
    // One error shared by every method; its code and message appear as "boom: no luck" in the
    // results and warnings.
    const json failure{{"error", {{"code", "boom"}, {"message", "no luck"}}}};
    switch (core) {
        case Core::Answers:
            return json{
                {"cli",
                 {{"launch",
                   {{"claude",
                     {{"args", {"--print", ""}},
                      {"environment", json::array({json::array({"CLAUDE_HOME", "/c"})})},
                      {"promptDeliveredByArgs", true},
                      {"omittedMcpServers", {{{"mcpId", "github"}, {"missingSecretIds", {"token"}}}}}}}}},
                  {"binaries", {{"claude", "/opt/claude/bin/claude"}}},
                  {"cleanEnvironment", {{"claude", {{"B", "2"}, {"A", "1"}, {"C", 3}}}}},
                  {"isolatedSkills", {"claude"}},
                  {"isolatedMcp", {"claude"}}}}};
        case Core::AnswersOddly:
            // Each answer has the wrong shape for its method: a plan without
            // promptDeliveredByArgs, a null binary, an array where an object belongs, the text
            // "true", the number 1, objects or numbers where a path or token belongs.
            return json{{"methods",
                         {{"cli.buildLaunch", {{"result", {{"args", {"x"}}}}}},
                          {"cli.defaultBinary", {{"result", nullptr}}},
                          {"cli.cleanEnvironment", {{"result", {"A=1"}}}},
                          {"cli.requiresIsolatedSkillsDirectory", {{"result", "true"}}},
                          {"cli.requiresIsolatedMcpDirectory", {{"result", 1}}},
                          {"cli.ensureFolderTrusted", {{"result", {{"trusted", false}}}}},
                          {"cli.ensureIsolatedSkillsDirectory", {{"result", {{"path", "/x"}}}}},
                          {"cli.ensureIsolatedMcpDirectory", {{"result", 42}}},
                          {"control.issueTerminalToken", {{"result", 7}}}}}};
        // Every method the operations call answers the same error.
        case Core::Fails: {
            json methods = json::object();
            for (const char* method :
                 {"cli.buildLaunch", "cli.defaultBinary", "cli.cleanEnvironment",
                  "cli.requiresIsolatedSkillsDirectory", "cli.requiresIsolatedMcpDirectory",
                  "cli.ensureFolderTrusted", "cli.ensureIsolatedSkillsDirectory",
                  "cli.ensureIsolatedMcpDirectory", "control.issueTerminalToken"}) {
                methods[method] = failure;
            }
            return json{{"methods", methods}};
        }
        case Core::Absent:
            return json::object();
    }
    // Reached only for a value outside the enum; it keeps every path returning a value.
    return json::object();
}

// References to the planner and the control environment living in the test body, handed to each
// case's run function.
struct Planners {
    RpcLaunchPlanner& planner;
    RpcControlEnvironment& control;
};

struct OperationCase {
    std::string name;
    Core core;
    std::function<std::string(Planners&)> run;  // the operation's result, as text
    std::string result;                         // that text, or a regular expression when it starts with "~"
    std::string warning;                        // the one warning expected, or none
};

std::ostream& operator<<(std::ostream& out, const OperationCase& c) {
    return out << c.name;
}

// An error is turned into its message with an "error: " prefix, so a case states a failure as
// plain text.
std::string text_of(const Result<std::string>& result) {
    return result.ok() ? result.value() : "error: " + result.error().message;
}

// Each of these runs one operation against the case's core and turns its result into the text that
// OperationCase::result is compared with.
const std::function<std::string(Planners&)> kBuildLaunch = [](Planners& p) {
    PtyLaunchRequest request;
    request.cli_id = "claude";
    request.workspace_path = "/w";
    // build_launch returns a plan rather than a Result, so a failed or unreadable answer shows up
    // as the fallback plan.
    return plan_json(p.planner.build_launch(request)).dump();
};
const std::function<std::string(Planners&)> kDefaultBinary = [](Planners& p) {
    // Falls back to the CLI id itself, "claude", when the core gives no usable binary.
    return p.planner.default_binary("claude");
};
const std::function<std::string(Planners&)> kCleanEnvironment = [](Planners& p) {
    return json(p.planner.clean_environment("claude")).dump();
};
const std::function<std::string(Planners&)> kSkillsQuestion = [](Planners& p) {
    // Any answer other than a JSON true reads as false: the cases with "true" as text and the
    // number 1 both give false.
    return std::string(p.planner.requires_isolated_skills_directory("claude") ? "true" : "false");
};
const std::function<std::string(Planners&)> kMcpQuestion = [](Planners& p) {
    // The second argument is sent as inheritUserCliConfig, as QuestionsCarryTheirParams shows.
    return std::string(p.planner.requires_isolated_mcp_directory("claude", true) ? "true" : "false");
};
const std::function<std::string(Planners&)> kFolderTrust = [](Planners& p) {
    const auto trusted = p.planner.ensure_folder_trusted("claude", "/w");
    // Only success or failure is kept; whatever the core answered on success is not looked at.
    return trusted.ok() ? std::string("trusted") : "error: " + trusted.error().message;
};
const std::function<std::string(Planners&)> kSkillsDirectory = [](Planners& p) {
    return text_of(p.planner.ensure_isolated_skills_directory());
};
const std::function<std::string(Planners&)> kMcpDirectory = [](Planners& p) {
    return text_of(p.planner.ensure_isolated_mcp_directory());
};
const std::function<std::string(Planners&)> kToken = [](Planners& p) {
    // Gives an empty string when no token is issued, and the warning says why.
    return p.control.issue_terminal_token("terminal-1");
};

// Empty args and environment, no omissions, and promptDeliveredByArgs true.
const std::string kFallbackPlan = R"({"args":[],"environment":[],"omitted":[],"promptDeliveredByArgs":true})";

class Operations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(Operations, AbsorbTheCoresFailuresAsTheirFallbacks) {
    const auto& c = GetParam();
    // For Absent the core is not started, so every call fails with "the travik core has not
    // started yet".
    TerminalHarness harness(
        TerminalHarness::Options{.scenario = scenario_of(c.core), .start_core = c.core != Core::Absent});
    Lines warnings;
    // The sink collects every warning line, so a case can expect exactly one or none.
    RpcLaunchPlanner planner(harness.gateway, warnings.sink());
    // A fresh port cell, never set; the token operation does not need a port.
    RpcControlEnvironment control(harness.gateway, std::make_shared<ControlPortCell>(), warnings.sink());
    Planners planners{planner, control};
    const std::string result = c.run(planners);
    // A leading "~" makes the rest a regular expression that must match the whole text:
    // "~[0-9a-f]{32}" accepts any token of 32 lowercase hex digits.
    if (!c.result.empty() && c.result[0] == '~') {
        EXPECT_TRUE(std::regex_match(result, std::regex(c.result.substr(1)))) << result;
    } else {
        EXPECT_EQ(result, c.result);
    }
    const auto written = warnings.get();
    if (c.warning.empty()) {
        // The streamed message is evaluated only when the check fails, that is when written is not
        // empty, so written[0] exists whenever it is read.
        EXPECT_TRUE(written.empty()) << written[0];
    } else {
        // Exactly one warning, with the exact text.
        EXPECT_EQ(written, std::vector<std::string>{c.warning});
    }
}

// A failed call: the plan, binary, cleaning and both questions fall back with a warning, folder
// trust and the directories return the error without one, and the token comes back empty with a
// warning. An odd answer: the plan, binary and token warn, cleaning and the questions fall back
// silently, folder trust accepts anything, and the directories fail with the answer in the
// message.
INSTANTIATE_TEST_SUITE_P(
    Planner, Operations,
    ::testing::ValuesIn(std::vector<OperationCase>{
        // A core that answers.
        {"PlanAsSent", Core::Answers, kBuildLaunch,
         R"({"args":["--print",""],"environment":[["CLAUDE_HOME","/c"]],"omitted":[{"mcpId":"github","missingSecretIds":["token"]}],"promptDeliveredByArgs":true})",
         ""},
        {"BinaryAsNamed", Core::Answers, kDefaultBinary, "/opt/claude/bin/claude", ""},
        {"CleaningSorted", Core::Answers, kCleanEnvironment, R"([["A","1"],["B","2"]])", ""},
        {"SkillsIsolated", Core::Answers, kSkillsQuestion, "true", ""},
        {"McpIsolated", Core::Answers, kMcpQuestion, "true", ""},
        {"FolderTrusted", Core::Answers, kFolderTrust, "trusted", ""},
        {"SkillsDirectory", Core::Answers, kSkillsDirectory, "~/.*/skills", ""},
        {"McpDirectory", Core::Answers, kMcpDirectory, "~/.*/mcp", ""},
        {"Token", Core::Answers, kToken, "~[0-9a-f]{32}", ""},
        // A core whose answers are of the wrong kind.
        {"PlanUnreadable", Core::AnswersOddly, kBuildLaunch, kFallbackPlan,
         "[terminals] the core could not describe this launch (unreadable answer: missing field "
         "`promptDeliveredByArgs`)"},
        {"BinaryNotAString", Core::AnswersOddly, kDefaultBinary, "claude",
         "[terminals] the core named a non-string binary for claude: null"},
        {"CleaningNotAnObject", Core::AnswersOddly, kCleanEnvironment, "[]", ""},
        {"SkillsQuestionTextTrue", Core::AnswersOddly, kSkillsQuestion, "false", ""},
        {"McpQuestionNumber", Core::AnswersOddly, kMcpQuestion, "false", ""},
        {"FolderTrustAnyAnswer", Core::AnswersOddly, kFolderTrust, "trusted", ""},
        {"SkillsDirectoryObject", Core::AnswersOddly, kSkillsDirectory,
         R"(error: the core answered a non-string skills directory: {"path":"/x"})", ""},
        {"McpDirectoryNumber", Core::AnswersOddly, kMcpDirectory,
         "error: the core answered a non-string MCP directory: 42", ""},
        {"TokenNumber", Core::AnswersOddly, kToken, "",
         "[terminals] the core answered a non-string control token: 7"},
        // A core that refuses every call.
        {"PlanFailed", Core::Fails, kBuildLaunch, kFallbackPlan,
         "[terminals] the core could not describe this launch (boom: no luck)"},
        {"BinaryFailed", Core::Fails, kDefaultBinary, "claude",
         "[terminals] the core could not name the binary for claude: boom: no luck"},
        {"CleaningFailed", Core::Fails, kCleanEnvironment, "[]",
         "[terminals] the core could not describe the isolation environment for claude: boom: no luck"},
        {"SkillsQuestionFailed", Core::Fails, kSkillsQuestion, "false",
         "[terminals] the core could not answer the skills isolation question for claude: boom: no luck"},
        {"McpQuestionFailed", Core::Fails, kMcpQuestion, "false",
         "[terminals] the core could not answer the MCP isolation question for claude: boom: no luck"},
        {"FolderTrustFailed", Core::Fails, kFolderTrust, "error: boom: no luck", ""},
        {"SkillsDirectoryFailed", Core::Fails, kSkillsDirectory, "error: boom: no luck", ""},
        {"McpDirectoryFailed", Core::Fails, kMcpDirectory, "error: boom: no luck", ""},
        {"TokenFailed", Core::Fails, kToken, "",
         "[terminals] the core refused a control token: boom: no luck"},
        // No core at all.
        {"PlanWithoutCore", Core::Absent, kBuildLaunch, kFallbackPlan,
         "[terminals] the core could not describe this launch (the travik core has not started yet)"},
        {"FolderTrustWithoutCore", Core::Absent, kFolderTrust, "error: the travik core has not started yet",
         ""},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(LaunchPlanner, QuestionsCarryTheirParams) {
    TerminalHarness harness;
    // No sink is given: the test looks only at what the core received.
    RpcLaunchPlanner planner(harness.gateway);
    (void)planner.requires_isolated_mcp_directory("codex", true);
    (void)planner.ensure_folder_trusted("codex", "/srv/p");
    std::map<std::string, json> params;
    // record("received") lists what the core got; if a method was called twice, the later params
    // replace the earlier.
    for (const auto& received : harness.record("received")) {
        // Only request entries are kept.
        if (received.value("kind", "") == "request")
            params[received["method"]] = received["params"];
    }
    EXPECT_EQ(params["cli.requiresIsolatedMcpDirectory"],
              (json{{"cliId", "codex"}, {"inheritUserCliConfig", true}}));
    EXPECT_EQ(params["cli.ensureFolderTrusted"], (json{{"cliId", "codex"}, {"folderPath", "/srv/p"}}));
}

TEST(ControlEnvironment, ThePortIsTheCellsLatestValue) {
    // The port is read from the cell at each call: 0 before any set, then the last value set.
    auto cell = std::make_shared<ControlPortCell>();
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    RpcControlEnvironment control(harness.gateway, cell);
    EXPECT_EQ(control.port(), 0);
    cell->set(4711);
    cell->set(4712);
    EXPECT_EQ(control.port(), 4712);
}

// A failed token does not stop the terminal: it starts with an empty one.
TEST(ControlEnvironment, ATerminalStartsWithAnEmptyTokenWhenTheCoreRefusesOne) {
    // The token method fails with code c and message m.
    TerminalHarness harness(
        json{{"methods", {{"control.issueTerminalToken", {{"error", {{"code", "c"}, {"message", "m"}}}}}}}});
    const json descriptor = harness.spawn(
        TerminalHarness::shell_request("t", "printf 'token=[%s]\\n' \"$TRAVIK_CTL_TOKEN\"; exec sleep 600"));
    // The spawn still answers a descriptor even though the token was refused.
    ASSERT_TRUE(descriptor.is_object());
    const std::string id = descriptor["id"];
    EXPECT_TRUE(testing::eventually(
        [&] { return harness.runtime->backlog(id).data.find("token=[]") != std::string::npos; }));
}

}  // namespace
}  // namespace travik::terminals
