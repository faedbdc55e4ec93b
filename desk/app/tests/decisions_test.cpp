// The pure decisions of start-up, one table each: the launch's deep link, the core's environment, the boot
// payload, the gate answer, the gate method's params and the smoke report.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "travik/app/boot.h"
#include "travik/app/core_command.h"
#include "travik/app/launch_arguments.h"
#include "travik/app/shutdown.h"
#include "travik/app/smoke.h"
#include "travik/config/manifest.h"
#include "travik/platform/app_environment.h"

namespace travik::app {
namespace {

using nlohmann::json;

// ---- the launch's deep link

struct DeepLinkCase {
    std::string name;
    std::vector<std::string> arguments;  // without the program name
    // nullopt means that no argument may be taken as a deep link.
    std::optional<std::string> expected;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DeepLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LaunchDeepLink : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(LaunchDeepLink, IsTheFirstArgumentWithTheScheme) {
    std::vector<const char*> argv = {"travik-desk"};
    for (const auto& argument : GetParam().arguments)
        argv.push_back(argument.c_str());
    EXPECT_EQ(find_launch_deep_link(argv), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchDeepLink,
                         ::testing::ValuesIn(std::vector<DeepLinkCase>{
                             {"FirstMatchWinsCaseSensitively",
                              {"--foo", "OXLEN://x", "oxlen://auth?code=1", "oxlen://second"},
                              "oxlen://auth?code=1"},
                             {"BareSchemeCounts", {"oxlen://"}, "oxlen://"},
                             {"ShorterPrefixDoesNot", {"oxlen:/", "oxlen:"}, std::nullopt},
                             {"InvalidUtf8IsReplaced", {"oxlen://a\xff"}, "oxlen://a\xEF\xBF\xBD"},
                         }),
                         [](const auto& test_case) { return test_case.param.name; });

// argv[0] is skipped even when it has the scheme, so only arguments after the program name count.
TEST(LaunchDeepLinkOfProgramName, IsNeverTaken) {
    const std::vector<const char*> argv = {"oxlen://program", "--flag"};
    EXPECT_EQ(find_launch_deep_link(argv), std::nullopt);
}

// ---- the core's environment

TEST(CoreEnvironment, LeavesOutWhatChangesHowNodeLoadsCode) {
    // Exact loader and Node names are dropped, including LD_ with nothing after it. NODE_PATHS and
    // lower-case ld_preload are kept, so the matching is case-sensitive and by name, not by a
    // NODE_PATH prefix.
    const EnvPairs login = {{"DYLD_LIBRARY_PATH", "/x"},
                            {"HOME", "/h"},
                            {"LD_", "1"},
                            {"LD_PRELOAD", "/evil.so"},
                            {"NODE_COMPILE_CACHE", "c"},
                            {"NODE_OPTIONS", "--require x"},
                            {"NODE_PATH", "/m"},
                            {"NODE_PATHS", "kept"},
                            {"NODE_REPL_EXTERNAL_MODULE", "r"},
                            {"PATH", "/usr/bin"},
                            {"ld_preload", "kept"}};
    // The pairs that survive keep their input order.
    const EnvPairs expected = {
        {"HOME", "/h"}, {"NODE_PATHS", "kept"}, {"PATH", "/usr/bin"}, {"ld_preload", "kept"}};
    EXPECT_EQ(core_environment_pairs(login), expected);
}

TEST(CoreEnvironment, CommandRunsTheScriptInTheApplicationRoot) {
    // The script is the only argument and the application root becomes the working directory. The
    // env pairs pass through unchanged.
    const auto command =
        sidecar_command("/opt/node", "/app/standin-core/core.mjs", {{"PATH", "/bin"}}, "/app");
    EXPECT_EQ(command.program, "/opt/node");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"/app/standin-core/core.mjs"}));
    EXPECT_EQ(command.working_directory, "/app");
    EXPECT_EQ(command.env_pairs, (EnvPairs{{"PATH", "/bin"}}));

    // Pins every supervisor setting produced from this command with a default second argument. For
    // example, a frame may be up to 8 × 1024 × 1024 = 8,388,608 bytes, and at most 3 restarts are
    // allowed.
    const auto config = supervisor_config(command, {});
    EXPECT_EQ(config.token_variable, "TRAVIK_RPC_TOKEN");
    EXPECT_EQ(config.handshake_timeout, std::chrono::seconds(10));
    EXPECT_EQ(config.link.call_timeout, std::chrono::seconds(120));
    EXPECT_EQ(config.link.inbound_limit, 256u);
    EXPECT_EQ(config.link.outbound_limit, 128u);
    EXPECT_EQ(config.link.outgoing_queue_capacity, 64u);
    EXPECT_EQ(config.link.event_capacity, 256u);
    EXPECT_EQ(config.link.max_frame_bytes, 8u * 1024 * 1024);
    EXPECT_EQ(config.restart_delay, std::chrono::milliseconds(250));
    EXPECT_EQ(config.stable_after, std::chrono::seconds(30));
    EXPECT_EQ(config.max_restarts, 3u);
    EXPECT_EQ(config.kill_grace, std::chrono::seconds(2));
}

// The platform library recognises the environment kind by the identifier the manifest declares.
TEST(CoreEnvironment, ManifestAndPlatformAgreeOnTheBundleIdentifier) {
    EXPECT_EQ(platform::kProductionBundleIdentifier, config::kBundleIdentifier);
    // rfind(prefix, 0) == 0 is a starts-with test: the manifest's identifier must begin with the
    // bundle identifier and may carry a suffix.
    EXPECT_EQ(config::application_manifest().identifier.rfind(std::string(config::kBundleIdentifier), 0), 0u);
}

// ---- the boot exchange

TEST(BootPayload, CarriesThePathsTheEnvironmentAndTheKey) {
    // tool_directory is set here but does not appear in the expected payload; the other paths each
    // map to their own key.
    platform::ApplicationPaths paths;
    paths.user_data_directory = "/d/travik-oru";
    paths.application_data_directory = "/d";
    paths.application_root = "/app";
    paths.resources_directory = "/app";
    paths.tool_directory = "/app/bin";
    paths.version = "3.14.2";
    platform::LoginShellEnvironment environment;
    environment.path_value = "/usr/bin:/bin";
    // The variables are given out of order to show that the payload sorts them.
    environment.environment = {{"PATH", "/usr/bin:/bin"}, {"B", "2"}, {"A", "1"}};
    environment.searched_directories = {"/usr/bin", "/bin"};
    environment.source = platform::EnvironmentSource::LoginShell;

    // Release maps to "release", LoginShell to "login-shell", and the 64-character key is passed
    // through unchanged.
    const json with_key = boot_payload(paths, platform::AppEnvironment::Release, environment,
                                       std::string(64, 'a'), "/app/travik-desk");
    EXPECT_EQ(with_key, (json{{"userDataPath", "/d/travik-oru"},
                              {"appDataPath", "/d"},
                              {"applicationRootPath", "/app"},
                              {"bundledResourcesPath", "/app"},
                              {"version", "3.14.2"},
                              {"appEnvironment", "release"},
                              {"environment",
                               {{"pathValue", "/usr/bin:/bin"},
                                {"variables", {{"A", "1"}, {"B", "2"}, {"PATH", "/usr/bin:/bin"}}},
                                {"searchedDirectories", {"/usr/bin", "/bin"}},
                                {"source", "login-shell"}}},
                              {"secretEncryptionKey", std::string(64, 'a')},
                              {"shellExecutablePath", "/app/travik-desk"}}));
    // The variables go out in byte order of their names.
    EXPECT_EQ(with_key["environment"]["variables"].dump(), R"({"A":"1","B":"2","PATH":"/usr/bin:/bin"})");

    // Without a key, the field is still present as JSON null; at() would throw if the key were
    // missing.
    const json without_key =
        boot_payload(paths, platform::AppEnvironment::Production, environment, std::nullopt, "/x");
    EXPECT_TRUE(without_key.at("secretEncryptionKey").is_null());
}

struct GateAnswerCase {
    std::string name;
    json answer;
    bool entitled;
};
void PrintTo(const GateAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class GateAnswer : public ::testing::TestWithParam<GateAnswerCase> {};

// lets_user_in accepts only an object whose state is exactly the string "entitled".
TEST_P(GateAnswer, OnlyTheEntitledStateLetsTheUserIn) {
    EXPECT_EQ(lets_user_in(GetParam().answer), GetParam().entitled);
}

// Extra keys are ignored. Other letter case, a boolean flag, a state that is not a string, null
// and an array all count as not entitled.
INSTANTIATE_TEST_SUITE_P(Cases, GateAnswer,
                         ::testing::ValuesIn(std::vector<GateAnswerCase>{
                             {"Entitled", {{"state", "entitled"}}, true},
                             {"OtherKeysIgnored", {{"state", "entitled"}, {"plan", "pro"}}, true},
                             {"LetterCaseCounts", {{"state", "Entitled"}}, false},
                             {"SignedOut", {{"state", "signed-out"}}, false},
                             {"BooleanFlagInsteadOfState", {{"entitled", true}}, false},
                             {"StateNotAString", {{"state", true}}, false},
                             {"Null", nullptr, false},
                             {"ArrayIsNoRecord", json::array({"entitled"}), false},
                         }),
                         [](const auto& test_case) { return test_case.param.name; });

TEST(BootRefusal, NamesTheCoresError) {
    // The core's message is inserted verbatim between two blank lines of fixed text.
    EXPECT_EQ(
        core_did_not_boot_text("the travik core is unavailable: x"),
        "Oxlen started, but its core did not.\n\nthe travik core is unavailable: x\n\nThe window would open "
        "with nothing behind it, so the app is closing instead. The full reason is in this app's log "
        "output.");
}

// ---- the smoke report

platform::LoginShellEnvironment login_environment(std::string path_value) {
    // Only the PATH value changes between smoke cases. The three searched directories give
    // directories=3 in the expected lines.
    platform::LoginShellEnvironment environment;
    environment.path_value = path_value;
    environment.searched_directories = {"/usr/bin", "/bin", "/opt/bin"};
    environment.source = platform::EnvironmentSource::LoginShell;
    return environment;
}

struct SmokeCase {
    std::string name;
    bool resources_scope;
    std::string path_value;
    json answer;
    std::vector<std::string> lines;  // a pass
    std::string failure;             // or this failure
};
void PrintTo(const SmokeCase& c, std::ostream* os) {
    *os << c.name;
}

class SmokeEvaluation : public ::testing::TestWithParam<SmokeCase> {};

// Mirrors the caller. An unreadable answer becomes a failure prefixed with "the core's smoke
// answer was unreadable: ", and otherwise evaluate_smoke decides. An empty failure means the case
// must pass with exactly its lines.
TEST_P(SmokeEvaluation, PassesWithItsLinesOrFailsWithItsText) {
    const auto& c = GetParam();
    const auto report = read_smoke_report(c.answer);
    Result<std::vector<std::string>> verdict =
        report.ok() ? evaluate_smoke(c.resources_scope, login_environment(c.path_value), report.value())
                    : Result<std::vector<std::string>>(
                          make_error("the core's smoke answer was unreadable: {}", report.error().message));
    if (c.failure.empty()) {
        ASSERT_TRUE(verdict.ok()) << verdict.error().message;
        EXPECT_EQ(verdict.value(), c.lines);
    } else {
        ASSERT_FALSE(verdict.ok());
        EXPECT_EQ(verdict.error().message, c.failure);
    }
}

// These two fields are required for a readable answer: MissingManualIsUnreadable shows that
// dropping one fails parsing.
const json kMinimal = {{"resourcesAvailable", true}, {"manualPublished", true}};

// When resources fail, only that failure is reported, even if the manual also failed, and a
// missing reason gets fixed text. A resources-scope run passes with no lines. A CLI failure still
// passes with one diagnostic line. Entries with the same id are each printed, and the default
// resolves because a later entry is installed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmokeEvaluation,
    ::testing::ValuesIn(std::vector<SmokeCase>{
        {"MinimalFullRun",
         false,
         "/usr/bin",
         kMinimal,
         {"[smoke-environment] source=login-shell directories=3", "[smoke-default-cli] id=- resolved=no"},
         ""},
        {"MissingManualIsUnreadable",
         false,
         "/usr/bin",
         {{"resourcesAvailable", true}},
         {},
         "the core's smoke answer was unreadable: missing field `manualPublished`"},
        {"OnlyTheResourcesFailureIsReported",
         false,
         "/usr/bin",
         {{"resourcesAvailable", false}, {"manualPublished", false}, {"resourcesFailure", "no dist folder"}},
         {},
         "bundled resources unavailable: no dist folder"},
        {"ResourcesFailureWithoutReason",
         false,
         "/usr/bin",
         {{"resourcesAvailable", false}, {"manualPublished", true}, {"resourcesFailure", nullptr}},
         {},
         "bundled resources unavailable: the core did not say why"},
        {"ManualNotPublished",
         false,
         "/usr/bin",
         {{"resourcesAvailable", true}, {"manualPublished", false}},
         {},
         "the travik manual could not be published"},
        {"EmptyPath",
         false,
         "",
         kMinimal,
         {},
         "environment resolution did not run or produced an empty PATH"},
        {"ResourcesScopePrintsNothing", true, "/usr/bin", kMinimal, {}, ""},
        {"DefaultResolvedByALaterInstalledEntry",
         false,
         "/usr/bin",
         {{"resourcesAvailable", true},
          {"manualPublished", true},
          {"defaultCliId", "codex"},
          {"cliStatuses",
           {{{"id", "codex"}, {"installed", false}},
            {{"id", "codex"}, {"installed", true}, {"binaryPath", "/usr/bin/codex"}}}}},
         {"[smoke-environment] source=login-shell directories=3", "[smoke-cli] codex installed=no binary=-",
          "[smoke-cli] codex installed=yes binary=/usr/bin/codex",
          "[smoke-default-cli] id=codex resolved=yes"},
         ""},
        {"CliFailureIsStillAPass",
         false,
         "/usr/bin",
         {{"resourcesAvailable", true},
          {"manualPublished", true},
          {"cliFailure", "which is missing"},
          {"cliStatuses", {{{"id", "claude"}, {"installed", true}}}}},
         {"[smoke-environment] source=login-shell directories=3",
          "[smoke] cli diagnostics unavailable: which is missing"},
         ""},
        {"BadStatusEntry",
         false,
         "/usr/bin",
         {{"resourcesAvailable", true}, {"manualPublished", true}, {"cliStatuses", {{{"installed", 1}}}}},
         {},
         "the core's smoke answer was unreadable: invalid type: integer `1`, expected a boolean"},
        {"UnknownKeysIgnored",
         true,
         "/usr/bin",
         {{"resourcesAvailable", true}, {"manualPublished", true}, {"scope", "resources"}},
         {},
         ""},
    }),
    [](const auto& test_case) { return test_case.param.name; });

// The names are the exact strings the core receives, so they are compared literally.
TEST(TeardownReasons, AreNamedAsTheCoreExpects) {
    EXPECT_EQ(name(TeardownReason::WindowAllClosed), "window-all-closed");
    EXPECT_EQ(name(TeardownReason::BeforeQuit), "before-quit");
    EXPECT_EQ(name(TeardownReason::WillQuit), "will-quit");
}

}  // namespace
}  // namespace travik::app
