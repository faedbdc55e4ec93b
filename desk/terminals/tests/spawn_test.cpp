// The spawn flow over a terminal manager whose processes and signals are fakes, with a planner and a
// control environment that answer from fields the test sets.
#include "travik/terminals/spawn.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "fake_terminals.h"
#include "travik/testing/temporary_folder.h"

namespace travik::terminals {
namespace {

using namespace std::chrono_literals;
using pty::McpOmission;
using pty::PtySpawnCommand;
using pty::TerminalDescriptor;
using pty::TerminalRole;
using pty::TerminalStatus;
using pty::testing_support::FakeProcess;
using pty::testing_support::PrintTo;
using travik::testing::TemporaryFolder;
namespace fs = std::filesystem;

// Answers the core's questions from fields the test sets, and records which were asked.
class FakePlanner final : public LaunchPlanner {
  public:
    // Returned as-is by every build_launch call. Tests set its args, environment, MCP omissions or
    // prompt_delivered_by_args before spawning to see how the spawn uses a plan.
    PtyLaunchPlan plan;
    // Answer of default_binary. A request without binary_path gets "/bin/true" as its program, as
    // the command test checks.
    std::string binary = "/bin/true";
    // What clean_environment answers. build_environment overlays these pairs on the base
    // environment, replacing same-named keys where they stand and appending new ones.
    std::vector<EnvPair> cleaning;
    // When true, the spawn asks ensure_isolated_skills_directory for a folder. The inheriting test
    // shows the question is not even asked when the user's configuration is inherited.
    bool skills_isolated = false;
    // When true, the spawn asks ensure_isolated_mcp_directory. The IsolatedFolder tests set it so
    // that the answered path is removed when the terminal exits.
    bool mcp_isolated = false;
    // Success by default. Setting an Error here makes the spawn fail with exactly that message and
    // register nothing.
    Result<void> trust = Result<void>();
    // Default folder answered when isolation is asked for. A test can replace it with an Error to
    // make the spawn fail at this step.
    Result<std::string> skills_directory = std::string("/tmp/skills");
    // Default MCP folder. IsolatedFolder tests point it at real temporary paths so its removal on
    // exit can be observed.
    Result<std::string> mcp_directory = std::string("/tmp/mcp");

    std::function<void()> while_planning;  // runs inside build_launch, as a slow core would let things happen
    std::function<void()> while_cleaning;  // runs inside clean_environment, after the spawn's checks

    PtyLaunchPlan build_launch(const PtyLaunchRequest& request) override {
        // Every override records its name first, so calls() shows the exact order in which the
        // spawn consulted the planner.
        record("build_launch");
        // The hook runs while mutex_ is not held. A hook that spawns again, and so re-enters this
        // planner, does not block on this non-recursive mutex.
        if (while_planning)
            while_planning();
        // Taken only after the hook returns, for the same reason.
        std::lock_guard lock(mutex_);
        launch_requests_.push_back(request);
        return plan;
    }
    std::string default_binary(const std::string&) override {
        record("default_binary");
        return binary;
    }
    std::vector<EnvPair> clean_environment(const std::string&) override {
        record("clean_environment");
        // Runs after the spawn's name, orchestrator and shutdown checks but before any process
        // starts. Tests use it to race a second spawn or a shutdown against a spawn already
        // reserved.
        if (while_cleaning)
            while_cleaning();
        return cleaning;
    }
    bool requires_isolated_skills_directory(const std::string&) override {
        record("requires_isolated_skills_directory");
        return skills_isolated;
    }
    bool requires_isolated_mcp_directory(const std::string&, bool inherit) override {
        // A separate label for the inheriting call lets tests assert whether inherit reached the
        // planner.
        record(inherit ? "requires_isolated_mcp_directory(inherit)" : "requires_isolated_mcp_directory");
        return mcp_isolated;
    }
    Result<void> ensure_folder_trusted(const std::string&, const std::string&) override {
        record("ensure_folder_trusted");
        return trust;
    }
    Result<std::string> ensure_isolated_skills_directory() override {
        record("ensure_isolated_skills_directory");
        return skills_directory;
    }
    Result<std::string> ensure_isolated_mcp_directory() override {
        record("ensure_isolated_mcp_directory");
        return mcp_directory;
    }

    // Returns a copy taken under the lock, so a test reads a stable snapshot while spawns on other
    // threads may still be recording.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Every PtyLaunchRequest build_launch received, in order, copied under the lock like calls().
    std::vector<PtyLaunchRequest> launch_requests() {
        std::lock_guard lock(mutex_);
        return launch_requests_;
    }

  private:
    // Shared by all overrides. It locks briefly and releases before the caller runs any hook.
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Guards calls_ and launch_requests_, which concurrent spawns may append to from several
    // threads.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<PtyLaunchRequest> launch_requests_;
};

// A control environment with a fixed port and a token derived from the terminal id. For
// "terminal-7" the token is "token-for-terminal-7", so tests can predict TRAVIK_CTL_TOKEN exactly.
class FakeControl final : public ControlEnvironment {
  public:
    explicit FakeControl(std::uint16_t port) : port_(port) {}
    std::uint16_t port() override { return port_; }
    std::string issue_terminal_token(const std::string& terminal_id) override {
        return "token-for-" + terminal_id;
    }

  private:
    std::uint16_t port_;
};

// Minimal valid request: a name, a fixed CLI id and a workstation, defaulting to "ws-1" so name
// and orchestrator clashes with other defaults apply. Every other field keeps its default.
TerminalSpawnRequest request_named(std::string name, std::string workstation = "ws-1") {
    TerminalSpawnRequest request;
    request.name = std::move(name);
    request.cli_id = "claude";
    request.workstation_id = std::move(workstation);
    return request;
}

// The spawn flow over a manager with fake processes: the settings, the planner and the control environment
// are the test's to change before it spawns.
class FakeSpawns {
  public:
    // Options go straight to the fake terminal set, which owns the manager, the fake process
    // spawner and the event recorder.
    explicit FakeSpawns(pty::PtyManagerOptions options = {}) : fakes_(std::move(options)) {}

    // Builds a fresh TerminalSpawner on every call from the current settings, planner and control.
    // Changes made between spawns take effect, as PlannerFailure relies on when it swaps the
    // planner.
    Result<TerminalDescriptor> spawn(const TerminalSpawnRequest& request) {
        TerminalSpawner spawner(fakes_.manager().shared_from_this(), settings, planner, control);
        auto spawned = spawner.spawn(request);
        // Only a successful spawn is mapped, to the fake process the spawner started most
        // recently. This lets process(id) later reach that process's command and event sink.
        if (spawned) {
            // spawn may run on several threads at once, as in the concurrent-name test, so the map
            // is guarded.
            std::lock_guard lock(mutex_);
            processes_[spawned->id] = fakes_.spawner().last();
        }
        return spawned;
    }

    // Turns a failed spawn into a non-fatal test failure carrying the spawn's message. It returns
    // an empty descriptor so the test can go on.
    TerminalDescriptor open(const TerminalSpawnRequest& request) {
        auto spawned = spawn(request);
        if (!spawned) {
            ADD_FAILURE() << spawned.error().message;
            return {};
        }
        return spawned.value();
    }
    TerminalDescriptor open(const std::string& name, const std::string& workstation = "ws-1") {
        return open(request_named(name, workstation));
    }

    // at() throws for an id that no successful spawn recorded.
    std::shared_ptr<FakeProcess> process(const std::string& id) {
        std::lock_guard lock(mutex_);
        return processes_.at(id);
    }
    // Output of the terminal's program, and its end, as its reader thread would hand them over.
    void feed(const std::string& id, std::string bytes) { process(id)->events->on_data(std::move(bytes)); }
    // Delivers the process end with the given code. This drives the manager's exit handling,
    // including the removal of an isolated MCP folder that IsolatedFolder observes.
    void exit(const std::string& id, std::int64_t code) { process(id)->events->on_exit(code); }

    pty::PtyManager& manager() { return fakes_.manager(); }
    pty::testing_support::FakeSpawner& spawner() { return fakes_.spawner(); }
    pty::testing_support::EventRecorder& events() { return fakes_.events(); }

    // Tool folder "/app/bin", default working folder "/home/user", base environment with PATH
    // "/usr/bin". A plain spawn thus gets cwd "/home/user" and PATH "/app/bin:/usr/bin".
    SpawnSettings settings{"/app/bin", "/home/user", std::vector<EnvPair>{{"PATH", "/usr/bin"}}};
    std::shared_ptr<FakePlanner> planner = std::make_shared<FakePlanner>();
    std::shared_ptr<ControlEnvironment> control;  // none unless the test gives one

  private:
    // Declared before the members below; owns the manager that every spawner shares.
    pty::testing_support::FakeTerminals fakes_;
    std::mutex mutex_;
    // Terminal id to the fake process started for it, filled only by successful spawns.
    std::map<std::string, std::shared_ptr<FakeProcess>> processes_;
};

// ---- Child environment --------------------------------------------------------------------------------

struct EnvironmentCase {
    // Case label, also used as the generated test name.
    std::string name;
    // The settings' base environment, used instead of the process environment.
    std::vector<EnvPair> base;
    // What the planner's clean_environment answers for this case.
    std::vector<EnvPair> cleaning;
    // Whether the user's CLI configuration is inherited, which skips the cleaning.
    bool inherit;
    // The plan's environment, laid over base and cleaning.
    std::vector<EnvPair> plan;
    // Whether a FakeControl with port 4567 is passed, adding port and token.
    bool control;
    // The full expected environment, in order.
    std::vector<EnvPair> expected;
};

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

// Calls build_environment directly with terminal name "agent" and id "terminal-7". It also checks
// that clean_environment is asked once exactly when the configuration is not inherited.
TEST_P(ChildEnvironment, IsBuiltInFirstSetOrder) {
    const auto& param = GetParam();
    const SpawnSettings settings{"/app/bin", "/home/user", param.base};
    FakePlanner planner;
    planner.cleaning = param.cleaning;
    FakeControl control(4567);
    // A null control leaves out the port and token pairs entirely.
    const auto env = build_environment(settings, planner, param.control ? &control : nullptr, "agent",
                                       "terminal-7", "claude", param.inherit, param.plan);
    EXPECT_EQ(env, param.expected);
    const auto calls = planner.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clean_environment"), param.inherit ? 0 : 1);
}

// Order traced from the cases: base pairs, then cleaning and plan pairs, each replacing a
// same-named key in place or appending. Then PATH gets "/app/bin:" in front, or is appended as
// "/app/bin" when absent. The terminal name is set in place or appended last, followed by control
// port and token.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildEnvironment,
    ::testing::ValuesIn(std::vector<EnvironmentCase>{
        {"base_order_kept_and_path_prefixed",
         {{"A", "1"}, {"PATH", "/usr/bin"}, {"B", "2"}},
         {},
         false,
         {},
         false,
         {{"A", "1"}, {"PATH", "/app/bin:/usr/bin"}, {"B", "2"}, {"TRAVIK_TERMINAL_NAME", "agent"}}},
        {"plan_path_gets_the_tool_folder_in_front",
         {{"PATH", "/usr/bin"}},
         {},
         false,
         {{"X", "1"}, {"PATH", "/plan/bin"}},
         false,
         {{"PATH", "/app/bin:/plan/bin"}, {"X", "1"}, {"TRAVIK_TERMINAL_NAME", "agent"}}},
        {"no_path_gives_the_tool_folder_alone",
         {{"HOME", "/h"}},
         {},
         false,
         {},
         false,
         {{"HOME", "/h"}, {"PATH", "/app/bin"}, {"TRAVIK_TERMINAL_NAME", "agent"}}},
        {"terminal_name_set_by_the_plan_keeps_its_place",
         {{"A", "1"}},
         {},
         false,
         {{"TRAVIK_TERMINAL_NAME", "from-plan"}, {"Z", "1"}},
         false,
         {{"A", "1"}, {"TRAVIK_TERMINAL_NAME", "agent"}, {"Z", "1"}, {"PATH", "/app/bin"}}},
        {"cleaning_replaces_in_place",
         {{"HOME", "/h"}, {"CLAUDE_CONFIG_DIR", "/user"}},
         {{"CLAUDE_CONFIG_DIR", "/isolated"}, {"NEW", "1"}},
         false,
         {},
         false,
         {{"HOME", "/h"},
          {"CLAUDE_CONFIG_DIR", "/isolated"},
          {"NEW", "1"},
          {"PATH", "/app/bin"},
          {"TRAVIK_TERMINAL_NAME", "agent"}}},
        {"inheriting_skips_the_cleaning",
         {{"HOME", "/h"}, {"CLAUDE_CONFIG_DIR", "/user"}},
         {{"CLAUDE_CONFIG_DIR", "/isolated"}, {"NEW", "1"}},
         true,
         {},
         false,
         {{"HOME", "/h"},
          {"CLAUDE_CONFIG_DIR", "/user"},
          {"PATH", "/app/bin"},
          {"TRAVIK_TERMINAL_NAME", "agent"}}},
        {"control_adds_port_and_token",
         {{"PATH", "/usr/bin"}},
         {},
         false,
         {},
         true,
         {{"PATH", "/app/bin:/usr/bin"},
          {"TRAVIK_TERMINAL_NAME", "agent"},
          {"TRAVIK_CTL_PORT", "4567"},
          {"TRAVIK_CTL_TOKEN", "token-for-terminal-7"}}},
        {"stale_control_values_are_replaced_in_place",
         {{"TRAVIK_CTL_TOKEN", "stale"}, {"A", "1"}},
         {},
         false,
         {},
         true,
         {{"TRAVIK_CTL_TOKEN", "token-for-terminal-7"},
          {"A", "1"},
          {"PATH", "/app/bin"},
          {"TRAVIK_TERMINAL_NAME", "agent"},
          {"TRAVIK_CTL_PORT", "4567"}}},
    }),
    [](const auto& test_info) { return test_info.param.name; });

// With no base environment, the spawn falls back to the process's own environment. A marker is set
// with overwrite and removed afterwards so other tests do not see it.
TEST(ChildEnvironment, WithoutABaseTheProcessEnvironmentIsUsed) {
    ::setenv("TRAVIK_SPAWN_TEST_MARK", "present", 1);
    const SpawnSettings settings{"/app/bin", "/home/user", std::nullopt};
    FakePlanner planner;
    // Inheriting, so the fake planner's empty cleaning is not consulted.
    const auto env = build_environment(settings, planner, nullptr, "agent", "terminal-1", "claude", true, {});
    EXPECT_NE(std::find(env.begin(), env.end(), EnvPair{"TRAVIK_SPAWN_TEST_MARK", "present"}), env.end());
    ::unsetenv("TRAVIK_SPAWN_TEST_MARK");
}

// ---- Arguments ----------------------------------------------------------------------------------------

struct ArgumentsCase {
    // Case label, also the generated test name.
    std::string name;
    // The launch arguments before stripping.
    std::vector<std::string> plan;
    // Whether a kickoff prompt exists.
    bool prompt_present;
    // The arguments expected afterwards.
    std::vector<std::string> expected;
};

class PromptArgument : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(PromptArgument, AnEmptyTrailingPromptIsDroppedOnlyWithoutAPrompt) {
    // Per the cases, only a final empty argument is dropped, and only when no prompt is present.
    // {"", ""} becomes {""}, so a single pass removes just one.
    EXPECT_EQ(strip_empty_positional_prompt(GetParam().plan, GetParam().prompt_present), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PromptArgument,
                         ::testing::ValuesIn(std::vector<ArgumentsCase>{
                             {"empty_list", {}, false, {}},
                             {"trailing_empty_without_prompt", {"--model", "x", ""}, false, {"--model", "x"}},
                             {"trailing_empty_with_prompt", {"--model", ""}, true, {"--model", ""}},
                             {"no_trailing_empty", {"--flag"}, false, {"--flag"}},
                             {"only_the_last_is_dropped", {"", ""}, false, {""}},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

// With "--extra" requested and plan args {"--plan", ""}, the extra arguments come first and the
// plan's trailing empty argument is dropped because there is no prompt. Without a control
// environment, the terminal name is the last environment pair.
TEST(Spawn, CommandHasExtraArgumentsFirstAndTheResolvedFolderAndSize) {
    FakeSpawns terminals;
    terminals.planner->plan.args = {"--plan", ""};
    terminals.planner->plan.environment = {{"PLAN_VAR", "1"}};
    auto request = request_named("agent");
    request.extra_launch_args = {"--extra"};
    const auto descriptor = terminals.open(request);
    const PtySpawnCommand& command = terminals.process(descriptor.id)->command;
    EXPECT_EQ(command.program, "/bin/true");  // the planner's default binary
    EXPECT_EQ(command.args, (std::vector<std::string>{"--extra", "--plan"}));
    EXPECT_EQ(command.cwd, "/home/user");
    EXPECT_EQ(descriptor.working_directory, "/home/user");
    EXPECT_EQ(command.env.back(), (EnvPair{"TRAVIK_TERMINAL_NAME", "agent"}));
}

// Requested sizes, each optional, and the columns and rows the spawned command must carry.
struct SizeCase {
    std::string name;
    std::optional<std::uint16_t> columns;
    std::optional<std::uint16_t> rows;
    std::uint16_t expected_columns;
    std::uint16_t expected_rows;
};

class InitialSize : public ::testing::TestWithParam<SizeCase> {};

// A missing dimension defaults on its own, to 80 columns or 24 rows, without affecting the other.
TEST_P(InitialSize, DefaultsEachDimensionOnItsOwn) {
    FakeSpawns terminals;
    auto request = request_named("agent");
    request.columns = GetParam().columns;
    request.rows = GetParam().rows;
    const auto id = terminals.open(request).id;
    EXPECT_EQ(terminals.process(id)->command.columns, GetParam().expected_columns);
    EXPECT_EQ(terminals.process(id)->command.rows, GetParam().expected_rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitialSize,
                         ::testing::ValuesIn(std::vector<SizeCase>{
                             {"absent", std::nullopt, std::nullopt, 80, 24},
                             {"columns_only", 120, std::nullopt, 120, 24},
                             {"rows_only", std::nullopt, 50, 80, 50},
                             {"both", 200, 60, 200, 60},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

// Fills every optional request field and checks each is copied to the descriptor. A fresh manager
// draws "terminal-1" first, and the status starts as Starting, not ready.
TEST(Spawn, DescriptorCopiesTheRequestAndThePlansOmissions) {
    FakeSpawns terminals;
    terminals.planner->plan.omitted_mcp_servers = {{"github", {"token"}}};
    auto request = request_named("agent", "ws-9");
    request.role = TerminalRole::Orchestrator;
    request.working_directory = "/work/project";
    request.binary_path = "/opt/agent";
    request.model = "big";
    request.effort = "high";
    request.autonomous_mode = true;
    request.leaderboard_category_id = "coding";
    request.leaderboard_rank = 2;
    request.leaderboard_fallback_reason = "none";
    request.image_cli_id = "img";
    const auto d = terminals.open(request);
    EXPECT_EQ(d.id, "terminal-1");
    EXPECT_EQ(d.name, "agent");
    EXPECT_EQ(d.role, TerminalRole::Orchestrator);
    EXPECT_EQ(d.cli_id, "claude");
    EXPECT_EQ(d.status, TerminalStatus::Starting);
    EXPECT_EQ(d.workstation_id, "ws-9");
    EXPECT_EQ(d.working_directory, "/work/project");
    EXPECT_EQ(d.model, "big");
    EXPECT_EQ(d.effort, "high");
    EXPECT_EQ(d.autonomous_mode, true);
    EXPECT_EQ(d.leaderboard_category_id, "coding");
    EXPECT_EQ(d.leaderboard_rank, 2u);
    EXPECT_EQ(d.leaderboard_fallback_reason, "none");
    EXPECT_EQ(d.image_cli_id, "img");
    EXPECT_FALSE(d.ready);
    EXPECT_FALSE(d.awaiting_human);
    EXPECT_FALSE(d.exit_code.has_value());
    EXPECT_FALSE(d.failure_reason.has_value());
    EXPECT_EQ(d.omitted_mcp_servers, (std::vector<McpOmission>{{"github", {"token"}}}));
    // An explicit binary_path replaces the planner's default binary.
    EXPECT_EQ(terminals.process(d.id)->command.program, "/opt/agent");
    // The new terminal was announced before spawn answered.
    EXPECT_EQ(terminals.events().statuses(d.id).size(), 1u);
}

// When the plan says the arguments carry the prompt, the kickoff prompt must not also be typed
// into the terminal.
TEST(Spawn, APromptTheLaunchArgumentsCarryIsNeverTyped) {
    FakeSpawns terminals;
    terminals.planner->plan.prompt_delivered_by_args = true;
    auto request = request_named("agent");
    request.kickoff_prompt = "go";
    const auto id = terminals.open(request).id;
    // First output from the program, which moves the terminal to Running.
    terminals.feed(id, "\x1b[?2004h");
    // It runs at its first output, as a terminal without a prompt does, and nothing is typed into it.
    EXPECT_EQ(terminals.manager().find_terminal_by_id(id)->status, TerminalStatus::Running);
    // Nothing was written to the fake process's input.
    EXPECT_TRUE(terminals.process(id)->written().empty());
}

// ---- Planner questions --------------------------------------------------------------------------------

TEST(Spawn, AsksThePlannerInOrderAndPassesTheIsolatedFolders) {
    // Both isolation flags are on, so each ensure_* call follows its requires_* question. Trust is
    // checked after build_launch, cleaning comes next, and default_binary is asked last because
    // the request names no binary.
    FakeSpawns terminals;
    terminals.planner->skills_isolated = true;
    terminals.planner->mcp_isolated = true;
    auto request = request_named("agent");
    request.kickoff_prompt = "go";
    request.model = "m";
    request.requested_mcp_ids = std::vector<std::string>{"github"};
    terminals.open(request);
    EXPECT_EQ(terminals.planner->calls(),
              (std::vector<std::string>{"requires_isolated_skills_directory",
                                        "ensure_isolated_skills_directory", "requires_isolated_mcp_directory",
                                        "ensure_isolated_mcp_directory", "build_launch",
                                        "ensure_folder_trusted", "clean_environment", "default_binary"}));
    // The first and only launch request of this single spawn.
    const auto launch = terminals.planner->launch_requests().front();
    EXPECT_EQ(launch.cli_id, "claude");
    EXPECT_EQ(launch.kickoff_prompt, "go");
    // With no working_directory in the request, the settings' home folder is the workspace.
    EXPECT_EQ(launch.workspace_path, "/home/user");
    EXPECT_EQ(launch.model, "m");
    EXPECT_EQ(launch.isolated_skills_directory, "/tmp/skills");
    EXPECT_EQ(launch.isolated_mcp_directory, "/tmp/mcp");
    EXPECT_EQ(launch.requested_mcp_ids, (std::vector<std::string>{"github"}));
}

// With inherit on, the skills question is never asked, even though skills_isolated is true, and
// cleaning is skipped. mcp_isolated is false, so no MCP folder is ensured, and a given binary_path
// skips default_binary.
TEST(Spawn, InheritingTheUsersConfigurationSkipsSkillsAndCleaning) {
    FakeSpawns terminals;
    terminals.planner->skills_isolated = true;
    auto request = request_named("agent");
    request.inherit_user_cli_config = true;
    request.binary_path = "/opt/agent";
    terminals.open(request);
    EXPECT_EQ(terminals.planner->calls(),
              (std::vector<std::string>{"requires_isolated_mcp_directory(inherit)", "build_launch",
                                        "ensure_folder_trusted"}));
}

// break_it puts the planner into one failing state. message is the error text the spawn must
// return unchanged.
struct PlannerFailureCase {
    std::string name;
    std::function<void(FakePlanner&)> break_it;
    std::string message;
};

class PlannerFailure : public ::testing::TestWithParam<PlannerFailureCase> {};

// A planner failure must leave no registered terminal and must not use up an id.
TEST_P(PlannerFailure, FailsTheSpawnWithTheTextUnchangedAndRegistersNothing) {
    FakeSpawns terminals;
    GetParam().break_it(*terminals.planner);
    auto spawned = terminals.spawn(request_named("agent"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message, GetParam().message);
    EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
    // No id was drawn for it.
    terminals.planner = std::make_shared<FakePlanner>();
    EXPECT_EQ(terminals.open("agent").id, "terminal-1");
}

INSTANTIATE_TEST_SUITE_P(Cases, PlannerFailure,
                         ::testing::ValuesIn(std::vector<PlannerFailureCase>{
                             {"skills_folder",
                              [](FakePlanner& p) {
                                  // The skills folder is only requested when isolation is
                                  // required, so the flag must be on for the Error to be reached.
                                  p.skills_isolated = true;
                                  p.skills_directory =
                                      Error{"the core answered a non-string skills directory: 4"};
                              },
                              "the core answered a non-string skills directory: 4"},
                             {"mcp_folder",
                              [](FakePlanner& p) {
                                  // Same for the MCP folder: without the flag, the failing answer
                                  // would never be asked for.
                                  p.mcp_isolated = true;
                                  p.mcp_directory = Error{"unavailable: the core is restarting"};
                              },
                              "unavailable: the core is restarting"},
                             {"folder_trust",
                              [](FakePlanner& p) { p.trust = Error{"the folder is not trusted"}; },
                              "the folder is not trusted"},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

// ---- Refusals -----------------------------------------------------------------------------------------

struct Existing {
    // Name of a terminal opened before the checked request.
    std::string name;
    // Its role, deciding whether it counts as an orchestrator.
    TerminalRole role;
    // Its workstation; clashes are only counted within one workstation.
    std::string workstation;
    // If true, the terminal's process exits with code 0 before the check.
    bool exited;
};

struct RefusalCase {
    std::string name;
    std::vector<Existing> existing;
    std::string request_name;
    TerminalRole request_role;
    // Either the refusal text expected verbatim or, when empty, a successful spawn.
    std::string message;  // empty: accepted
};

class NameChecks : public ::testing::TestWithParam<RefusalCase> {};

// Opens each existing terminal, ends those marked exited, then spawns the checked request in
// "ws-1".
TEST_P(NameChecks, RefuseOnlyLiveClashesInTheSameWorkstation) {
    const auto& param = GetParam();
    FakeSpawns terminals;
    for (const auto& existing : param.existing) {
        auto request = request_named(existing.name, existing.workstation);
        request.role = existing.role;
        const auto id = terminals.open(request).id;
        if (existing.exited)
            terminals.exit(id, 0);
    }
    auto request = request_named(param.request_name, "ws-1");
    request.role = param.request_role;
    auto spawned = terminals.spawn(request);
    if (param.message.empty()) {
        // The streamed message is evaluated only if the expectation fails, when spawned holds an
        // error.
        EXPECT_TRUE(spawned.ok()) << spawned.error().message;
    } else {
        ASSERT_FALSE(spawned.ok());
        EXPECT_EQ(spawned.error().message, param.message);
    }
}

// Short aliases keep the case table below compact.
constexpr auto O = TerminalRole::Orchestrator;
constexpr auto A = TerminalRole::Subagent;

// A name clashes only with a live terminal in the same workstation, and one live orchestrator is
// allowed per workstation. The last case shows the name check comes first: a second "lead"
// orchestrator gets the name refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameChecks,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"live_name_clash",
         {{"dev", A, "ws-1", false}},
         "dev",
         A,
         "Já existe um terminal ativo com o nome \"dev\"."},
        {"exited_name_is_free", {{"dev", A, "ws-1", true}}, "dev", A, ""},
        {"name_in_another_workstation", {{"dev", A, "ws-2", false}}, "dev", A, ""},
        {"second_orchestrator",
         {{"lead", O, "ws-1", false}},
         "lead-2",
         O,
         "Já existe um orquestrador ativo nesta workstation."},
        {"orchestrator_after_an_exited_one", {{"lead", O, "ws-1", true}}, "lead-2", O, ""},
        {"orchestrator_of_another_workstation", {{"lead", O, "ws-2", false}}, "lead-2", O, ""},
        {"subagent_beside_an_orchestrator", {{"lead", O, "ws-1", false}}, "helper", A, ""},
        {"name_is_checked_first",
         {{"lead", O, "ws-1", false}},
         "lead",
         O,
         "Já existe um terminal ativo com o nome \"lead\"."},
    }),
    [](const auto& test_info) { return test_info.param.name; });

// Once shutdown has begun, the spawn is refused before the planner is consulted at all.
TEST(Spawn, IsRefusedOnceTheShutdownBegan) {
    FakeSpawns terminals;
    terminals.manager().begin_shutdown();
    auto spawned = terminals.spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(terminals.planner->calls().empty());
}

// Shutdown starting inside build_launch is caught after planning, and nothing is registered.
TEST(Spawn, IsRefusedWhenTheShutdownBeganWhilePlanning) {
    FakeSpawns terminals;
    terminals.planner->while_planning = [&] { terminals.manager().begin_shutdown(); };
    auto spawned = terminals.spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
}

// Between its checks and its registration, a spawn must hold its name and, as an orchestrator, its
// workstation's orchestrator slot. Competing spawns are refused even though list_terminals is
// still empty.
TEST(Spawn, AReservedNameAndOrchestratorPlaceHoldWhileTheCoreIsAsked) {
    FakeSpawns terminals;
    std::vector<std::string> refusals;
    auto first = request_named("lead");
    first.role = TerminalRole::Orchestrator;
    // The first spawn has passed its checks and waits for the core; the state lock is free meanwhile.
    terminals.planner->while_cleaning = [&] {
        // The hook clears itself first, so the nested spawns cannot trigger it again.
        terminals.planner->while_cleaning = nullptr;
        auto same_name = request_named("lead");
        auto second_orchestrator = request_named("other");
        second_orchestrator.role = TerminalRole::Orchestrator;
        // The nested spawns reuse this FakeSpawns and planner; both must be refused by the
        // reservation.
        for (const auto& request : {same_name, second_orchestrator}) {
            auto refused = terminals.spawn(request);
            refusals.push_back(refused.ok() ? "opened" : refused.error().message);
        }
        // The first terminal is reserved but not yet listed.
        EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
    };
    auto spawned = terminals.spawn(first);
    ASSERT_TRUE(spawned.ok()) << spawned.error().message;
    EXPECT_EQ(refusals, (std::vector<std::string>{"Já existe um terminal ativo com o nome \"lead\".",
                                                  "Já existe um orquestrador ativo nesta workstation."}));
    // Another workstation is not held up by the reservation.
    EXPECT_TRUE(terminals.spawn(request_named("lead", "ws-2")).ok());
}

// Shutdown beginning after the checks must still stop the spawn before any process is started.
TEST(Spawn, IsRefusedWhenTheShutdownBeganWhileTheCoreWasAsked) {
    FakeSpawns terminals;
    terminals.planner->while_cleaning = [&] { terminals.manager().begin_shutdown(); };
    auto spawned = terminals.spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
    EXPECT_EQ(terminals.spawner().last(), nullptr) << "no process was started";
}

// Four threads race to spawn the same name; the reservation lets exactly one succeed. results has
// its own mutex because push_back from several threads would race.
TEST(Spawn, ConcurrentRequestsForOneNameEndWithOneTerminal) {
    FakeSpawns terminals;
    std::vector<Result<TerminalDescriptor>> results;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto spawned = terminals.spawn(request_named("same"));
            std::lock_guard lock(mutex);
            results.push_back(std::move(spawned));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.ok(); }), 1);
}

// With a control environment on port 9100, the child's environment carries the port and the
// id-derived token.
TEST(Spawn, ControlEnvironmentReachesTheChild) {
    FakeSpawns terminals;
    terminals.control = std::make_shared<FakeControl>(9100);
    const auto id = terminals.open("agent").id;
    const auto& env = terminals.process(id)->command.env;
    EXPECT_NE(std::find(env.begin(), env.end(), EnvPair{"TRAVIK_CTL_PORT", "9100"}), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), EnvPair{"TRAVIK_CTL_TOKEN", "token-for-" + id}), env.end());
}

// ---- The isolated MCP folder ----------------------------------------------------------------------------

class IsolatedFolder : public ::testing::Test {
  protected:
    // Opens a terminal whose planner answers `path` as its MCP folder, then lets its process exit.
    void open_and_exit(const std::string& path, const std::function<void()>& before_exit = {}) {
        // The flag makes the spawn ask for the folder, and the path below is what it receives.
        terminals_.planner->mcp_isolated = true;
        terminals_.planner->mcp_directory = path;
        const auto id = terminals_.open("agent").id;
        if (before_exit)
            before_exit();
        terminals_.exit(id, 0);
    }

    // Declared before terminals_, so terminals_ is destroyed first and the folder outlives the
    // fakes.
    TemporaryFolder root_;
    FakeSpawns terminals_;
};

// The folder, its nested content and an inner link are all removed on exit. The file behind the
// link survives, so the link was not followed.
TEST_F(IsolatedFolder, IsRemovedWithItsContentWhenTheTerminalEnds) {
    const fs::path folder = root_.path() / "mcp-terminal";
    const fs::path outside = root_.path() / "outside";
    fs::create_directories(folder / "nested");
    fs::create_directories(outside);
    std::ofstream(folder / "nested" / "config.json") << "{}";
    std::ofstream(outside / "keep.txt") << "keep";
    // A link inside the folder that points out of it must be removed as a link, never followed.
    fs::create_directory_symlink(outside, folder / "link-out");
    open_and_exit(folder.string());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

// When the answered path is itself a link, exit leaves both the link and its target and writes a
// warning naming the terminal and the path.
TEST_F(IsolatedFolder, ASymbolicLinkIsLeftInPlace) {
    const fs::path target = root_.path() / "real";
    const fs::path link = root_.path() / "link";
    fs::create_directories(target);
    std::ofstream(target / "data") << "x";
    fs::create_directory_symlink(target, link);
    ::testing::internal::CaptureStderr();
    open_and_exit(link.string());
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(target / "data"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(warnings.find("[terminals] left the isolated MCP material of terminal-1 at " + link.string() +
                            " in place: it is a symbolic link"),
              std::string::npos)
        << warnings;
}

// Each path gets its own FakeSpawns, so every run is "terminal-1" with no name clash. The ".."
// path resolves to victim, yet victim/data must survive.
TEST_F(IsolatedFolder, APathThatIsNotPlainAndAbsoluteIsLeftInPlace) {
    const fs::path victim = root_.path() / "victim";
    fs::create_directories(victim / "sub");
    std::ofstream(victim / "data") << "x";
    for (const std::string& path : {std::string("relative/mcp"), (victim / "sub" / "..").string()}) {
        ::testing::internal::CaptureStderr();
        FakeSpawns terminals;
        terminals.planner->mcp_isolated = true;
        terminals.planner->mcp_directory = path;
        const auto id = terminals.open("agent").id;
        terminals.exit(id, 0);
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find("in place: the path is not a plain absolute path"), std::string::npos)
            << warnings;
    }
    EXPECT_TRUE(fs::exists(victim / "data"));
}

// The folder is moved away and recreated with other content before exit. The test expects the
// removal to tell this new folder from the one present at spawn and leave it.
TEST_F(IsolatedFolder, AFolderReplacedSinceTheSpawnIsLeftInPlace) {
    const fs::path folder = root_.path() / "mcp";
    fs::create_directories(folder);
    ::testing::internal::CaptureStderr();
    open_and_exit(folder.string(), [&] {
        fs::rename(folder, root_.path() / "moved-away");
        fs::create_directories(folder);
        std::ofstream(folder / "someone-elses") << "x";
    });
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(folder / "someone-elses"));
    EXPECT_NE(warnings.find("it is not the folder the core created for this terminal"), std::string::npos)
        << warnings;
}

// A folder deleted before exit produces no warning at all on stderr.
TEST_F(IsolatedFolder, AFolderAlreadyGoneIsNoError) {
    const fs::path folder = root_.path() / "mcp";
    fs::create_directories(folder);
    ::testing::internal::CaptureStderr();
    open_and_exit(folder.string(), [&] { fs::remove(folder); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace travik::terminals
