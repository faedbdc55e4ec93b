/*
 * Tests how the PTY manager prepares and starts a terminal: the child environment and argument
 * list it builds, the initial size, the descriptor it returns, the order of questions it puts to
 * the launch planner, and the refusals it gives for name clashes, a second orchestrator or a
 * shutdown. It also tests how the isolated MCP folder is removed when the terminal ends. Most
 * tests go through FakeTerminals, whose fake planner records each call by name and whose recorded
 * process exposes the spawn command. Each parameterised suite takes its gtest names from the
 * case's name field, so a failing case is reported under that name.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_terminals.h"
#include "travik/pty/manager.h"
#include "travik/testing/temporary_folder.h"

namespace travik::pty {
namespace {

using testing_support::PrintTo;

using namespace std::chrono_literals;
using testing_support::FakeControl;
using testing_support::FakePlanner;
using testing_support::FakeTerminals;
using testing_support::request_named;
using travik::testing::TemporaryFolder;
namespace fs = std::filesystem;

// ---- Child environment --------------------------------------------------------------------------------

struct EnvironmentCase {
    std::string name;
    // Passed as options.base_environment; its order is the starting order of the result.
    std::vector<EnvPair> base;
    // What the fake planner answers from clean_environment; applied only when inherit is false.
    std::vector<EnvPair> cleaning;
    // True skips the cleaning call entirely, so the planner must record zero clean_environment
    // calls.
    bool inherit;
    // The plan's environment, applied after the base and the cleaning.
    std::vector<EnvPair> plan;
    // When true a FakeControl on port 4567 is passed, which adds a port and a per-terminal token.
    bool control;
    // Compared in exact order, so position matters as much as value.
    std::vector<EnvPair> expected;
};

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

// Each key keeps the position where it was first set: base, then cleaning, then plan, then PATH,
// the terminal name and the control values. A later layer only changes the value in place, and a
// key new to the list is appended.
TEST_P(ChildEnvironment, IsBuiltInFirstSetOrder) {
    const auto& param = GetParam();
    PtyManagerOptions options;
    options.bin_directory = "/app/bin";
    options.base_environment = param.base;
    auto planner = std::make_shared<FakePlanner>();
    planner->cleaning = param.cleaning;
    options.launch_planner = planner;
    FakeControl control(4567);
    // The string arguments are the terminal name, the terminal id the fake control turns into its
    // token, and the CLI id; "token-for-terminal-7" in the expectations comes from that id.
    const auto env = build_environment(options, param.control ? &control : nullptr, "agent", "terminal-7",
                                       "claude", param.inherit, param.plan);
    EXPECT_EQ(env, param.expected);
    const auto calls = planner->calls();
    // Cleaning is asked for exactly once when the user's configuration is not inherited, and never
    // when it is.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clean_environment"), param.inherit ? 0 : 1);
}

// Worked example, plan_path case: the base puts PATH=/usr/bin first; the plan overwrites it in
// place with /plan/bin and appends X; /app/bin is then put in front, giving /app/bin:/plan/bin,
// and the terminal name comes last. In the terminal_name case the plan's entry keeps its slot but
// its value becomes "agent", and the missing PATH is appended after Z.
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

// With no base_environment the process's own environment is the base, so a variable set here must
// appear in the result. The overwrite flag 1 replaces any leftover value, and unsetting it
// afterward keeps other tests from seeing it.
TEST(ChildEnvironment, WithoutABaseTheProcessEnvironmentIsUsed) {
    ::setenv("TRAVIK_SPAWN_TEST_MARK", "present", 1);
    PtyManagerOptions options;
    options.bin_directory = "/app/bin";
    options.launch_planner = std::make_shared<FakePlanner>();
    // Inherit is true, so no cleaning step runs over the base.
    const auto env = build_environment(options, nullptr, "agent", "terminal-1", "claude", true, {});
    EXPECT_NE(std::find(env.begin(), env.end(), EnvPair{"TRAVIK_SPAWN_TEST_MARK", "present"}), env.end());
    ::unsetenv("TRAVIK_SPAWN_TEST_MARK");
}

// ---- Arguments ----------------------------------------------------------------------------------------

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> plan;
    // Whether a kickoff prompt was given; with one, a trailing empty argument is kept.
    bool prompt_present;
    std::vector<std::string> expected;
};

class PromptArgument : public ::testing::TestWithParam<ArgumentsCase> {};

// Only the last element is examined. It is dropped when it is empty and no prompt is present, so
// {"", ""} becomes {""} and an empty list stays empty.
TEST_P(PromptArgument, AnEmptyTrailingPromptIsDroppedOnlyWithoutAPrompt) {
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

// The planner's args {"--plan", ""} lose their trailing empty entry because the request has no
// kickoff prompt, and the request's extra launch args go in front, giving {"--extra", "--plan"}.
// The plan's own variable precedes the terminal name, which is last because no control environment
// is set.
TEST(Spawn, CommandHasExtraArgumentsFirstAndTheResolvedFolderAndSize) {
    FakeTerminals terminals;
    terminals.planner().plan.args = {"--plan", ""};
    terminals.planner().plan.environment = {{"PLAN_VAR", "1"}};
    auto request = request_named("agent");
    request.extra_launch_args = {"--extra"};
    const auto descriptor = terminals.open(request);
    const PtySpawnCommand& command = terminals.process(descriptor.id)->command;
    EXPECT_EQ(command.program, "/bin/true");  // the planner's default binary
    EXPECT_EQ(command.args, (std::vector<std::string>{"--extra", "--plan"}));
    // The command's folder and the descriptor's folder must be the same resolved value.
    EXPECT_EQ(command.cwd, "/home/user");
    EXPECT_EQ(descriptor.working_directory, "/home/user");
    EXPECT_EQ(command.env.back(), (EnvPair{"TRAVIK_TERMINAL_NAME", "agent"}));
}

struct SizeCase {
    std::string name;
    // An absent value means the default: 80 columns, 24 rows.
    std::optional<std::uint16_t> columns;
    std::optional<std::uint16_t> rows;
    std::uint16_t expected_columns;
    std::uint16_t expected_rows;
};

class InitialSize : public ::testing::TestWithParam<SizeCase> {};

// Each dimension falls back on its own, so columns_only gives 120x24 and rows_only gives 80x50.
TEST_P(InitialSize, DefaultsEachDimensionOnItsOwn) {
    FakeTerminals terminals;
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

// Every request field is copied to the descriptor, and the plan's omitted MCP servers are
// attached. The new terminal is Starting, not ready, not awaiting a human, with no exit code or
// failure, and the first terminal of a fresh manager gets the id terminal-1.
TEST(Spawn, DescriptorCopiesTheRequestAndThePlansOmissions) {
    FakeTerminals terminals;
    terminals.planner().plan.omitted_mcp_servers = {{"github", {"token"}}};
    auto request = request_named("agent", "ws-9");
    request.role = TerminalRole::Orchestrator;
    request.working_directory = "/work/project";
    // A given binary path becomes the program, taking the place of the planner's default binary.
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
    EXPECT_EQ(terminals.process(d.id)->command.program, "/opt/agent");
    // The new terminal was announced before spawn answered.
    EXPECT_EQ(terminals.events().statuses(d.id).size(), 1u);
}

// ---- Planner questions --------------------------------------------------------------------------------

TEST(Spawn, AsksThePlannerInOrderAndPassesTheIsolatedFolders) {
    // With both isolations on, each requires_ question is followed by its ensure_ call; then the
    // launch is built, the folder trusted and the environment cleaned. default_binary comes last
    // because the request names no binary. The launch request carries the folders the fake ensure
    // calls answer, /tmp/skills and /tmp/mcp.
    FakeTerminals terminals;
    terminals.planner().skills_isolated = true;
    terminals.planner().mcp_isolated = true;
    auto request = request_named("agent");
    request.kickoff_prompt = "go";
    request.model = "m";
    request.requested_mcp_ids = std::vector<std::string>{"github"};
    terminals.open(request);
    EXPECT_EQ(terminals.planner().calls(),
              (std::vector<std::string>{"requires_isolated_skills_directory",
                                        "ensure_isolated_skills_directory", "requires_isolated_mcp_directory",
                                        "ensure_isolated_mcp_directory", "build_launch",
                                        "ensure_folder_trusted", "clean_environment", "default_binary"}));
    // The first recorded launch request, which is the only one since one terminal was opened.
    const auto launch = terminals.planner().launch_requests().front();
    EXPECT_EQ(launch.cli_id, "claude");
    EXPECT_EQ(launch.kickoff_prompt, "go");
    EXPECT_EQ(launch.workspace_path, "/home/user");
    EXPECT_EQ(launch.model, "m");
    EXPECT_EQ(launch.isolated_skills_directory, "/tmp/skills");
    EXPECT_EQ(launch.isolated_mcp_directory, "/tmp/mcp");
    EXPECT_EQ(launch.requested_mcp_ids, (std::vector<std::string>{"github"}));
}

// With inherit_user_cli_config the skills questions and the cleaning are skipped even though
// skills isolation is on, while the MCP question is still asked and marked (inherit). Because a
// binary path is given, default_binary is not asked either, which leaves exactly three calls.
TEST(Spawn, InheritingTheUsersConfigurationSkipsSkillsAndCleaning) {
    FakeTerminals terminals;
    terminals.planner().skills_isolated = true;
    auto request = request_named("agent");
    request.inherit_user_cli_config = true;
    request.binary_path = "/opt/agent";
    terminals.open(request);
    EXPECT_EQ(terminals.planner().calls(),
              (std::vector<std::string>{"requires_isolated_mcp_directory(inherit)", "build_launch",
                                        "ensure_folder_trusted"}));
}

struct PlannerFailureCase {
    std::string name;
    // Sets up the fake planner so that one step answers an Error.
    std::function<void(FakePlanner&)> break_it;
    std::string message;
};

class PlannerFailure : public ::testing::TestWithParam<PlannerFailureCase> {};

// The planner's error text becomes the spawn error with no wording added. Nothing is left behind:
// no terminal is registered and next_terminal_number is still 1, so a failed spawn does not use up
// an id.
TEST_P(PlannerFailure, FailsTheSpawnWithTheTextUnchangedAndRegistersNothing) {
    FakeTerminals terminals;
    GetParam().break_it(terminals.planner());
    auto spawned = terminals.manager().spawn(request_named("agent"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message, GetParam().message);
    // The state lock is held for as long as state lives.
    auto state = ManagerInternals::lock_state(terminals.manager());
    EXPECT_TRUE(state->terminals.empty());
    EXPECT_EQ(state->next_terminal_number, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlannerFailure,
                         ::testing::ValuesIn(std::vector<PlannerFailureCase>{
                             {"skills_folder",
                              [](FakePlanner& p) {
                                  // The failing folder is reached only when isolation is on,
                                  // because the ensure step is asked only after requires_ answers
                                  // yes.
                                  p.skills_isolated = true;
                                  p.skills_directory =
                                      Error{"the core answered a non-string skills directory: 4"};
                              },
                              "the core answered a non-string skills directory: 4"},
                             {"mcp_folder",
                              [](FakePlanner& p) {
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
    std::string name;
    TerminalRole role;
    std::string workstation;
    // True lets the terminal's process exit with code 0 before the new request, which frees its
    // name and its orchestrator place.
    bool exited;
};

struct RefusalCase {
    std::string name;
    std::vector<Existing> existing;
    std::string request_name;
    TerminalRole request_role;
    std::string message;  // empty: accepted
};

class NameChecks : public ::testing::TestWithParam<RefusalCase> {};

// Existing terminals are opened in table order, and the new request always targets ws-1. A clash
// counts only against live terminals of ws-1, and the name check runs before the orchestrator
// check, so name_is_checked_first gets the name message even though both rules are broken.
TEST_P(NameChecks, RefuseOnlyLiveClashesInTheSameWorkstation) {
    const auto& param = GetParam();
    FakeTerminals terminals;
    for (const auto& existing : param.existing) {
        auto request = request_named(existing.name, existing.workstation);
        request.role = existing.role;
        const auto id = terminals.open(request).id;
        if (existing.exited)
            terminals.exit(id, 0);
    }
    auto request = request_named(param.request_name, "ws-1");
    request.role = param.request_role;
    auto spawned = terminals.manager().spawn(request);
    if (param.message.empty()) {
        // The streamed message is built only when the expectation fails, so error() is read only
        // for a failed spawn.
        EXPECT_TRUE(spawned.ok()) << spawned.error().message;
    } else {
        ASSERT_FALSE(spawned.ok());
        EXPECT_EQ(spawned.error().message, param.message);
    }
}

constexpr auto O = TerminalRole::Orchestrator;
constexpr auto A = TerminalRole::Subagent;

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

// A spawn after begin_shutdown is refused before the planner is asked anything.
TEST(Spawn, IsRefusedOnceTheShutdownBegan) {
    FakeTerminals terminals;
    terminals.manager().begin_shutdown();
    auto spawned = terminals.manager().spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(terminals.planner().calls().empty());
}

TEST(Spawn, IsRefusedWhenTheShutdownBeganWhilePlanning) {
    FakeTerminals terminals;
    // The shutdown begins while the planner is working, so the check must run again after
    // planning; the refused spawn leaves no terminal registered.
    terminals.planner().while_planning = [&] { terminals.manager().begin_shutdown(); };
    auto spawned = terminals.manager().spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(ManagerInternals::lock_state(terminals.manager())->terminals.empty());
}

TEST(Spawn, AReservedNameAndOrchestratorPlaceHoldWhileTheCoreIsAsked) {
    // A spawn that has passed its checks reserves its name and its workstation's orchestrator
    // place, and then releases the state lock to ask the core. Spawns made from inside its
    // cleaning step must run into both reservations, even though no terminal is listed yet.
    FakeTerminals terminals;
    std::vector<std::string> refusals;
    auto first = request_named("lead");
    first.role = TerminalRole::Orchestrator;
    // The first spawn has passed its checks and waits for the core; the state lock is free meanwhile.
    terminals.planner().while_cleaning = [&] {
        // Cleared before the nested spawns so that no later spawn, including the ws-2 one at the
        // end, runs this hook again.
        terminals.planner().while_cleaning = nullptr;
        auto same_name = request_named("lead");
        auto second_orchestrator = request_named("other");
        second_orchestrator.role = TerminalRole::Orchestrator;
        // Same name first, then a second orchestrator under a new name, so each reservation is
        // tested on its own.
        for (const auto& request : {same_name, second_orchestrator}) {
            auto refused = terminals.manager().spawn(request);
            refusals.push_back(refused.ok() ? "opened" : refused.error().message);
        }
        // The reservation holds the places without making the terminal visible in the list.
        EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
    };
    auto spawned = terminals.manager().spawn(first);
    ASSERT_TRUE(spawned.ok()) << spawned.error().message;
    EXPECT_EQ(refusals, (std::vector<std::string>{"Já existe um terminal ativo com o nome \"lead\".",
                                                  "Já existe um orquestrador ativo nesta workstation."}));
    // Another workstation is not held up by the reservation.
    EXPECT_TRUE(terminals.manager().spawn(request_named("lead", "ws-2")).ok());
}

// A shutdown that begins during the cleaning step is caught after the core answers: the spawn
// fails, nothing is listed, and the spawner is never reached.
TEST(Spawn, IsRefusedWhenTheShutdownBeganWhileTheCoreWasAsked) {
    FakeTerminals terminals;
    terminals.planner().while_cleaning = [&] { terminals.manager().begin_shutdown(); };
    auto spawned = terminals.manager().spawn(request_named("dev"));
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error().message,
              "o aplicativo está sendo encerrado; o terminal \"dev\" não foi aberto");
    EXPECT_TRUE(terminals.manager().list_terminals(std::nullopt).empty());
    EXPECT_EQ(terminals.spawner().last(), nullptr) << "no process was started";
}

// Four threads race for one name in one workstation; whatever the timing, the reservation lets
// exactly one of them succeed.
TEST(Spawn, ConcurrentRequestsForOneNameEndWithOneTerminal) {
    FakeTerminals terminals;
    std::vector<Result<TerminalDescriptor>> results;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto spawned = terminals.manager().spawn(request_named("same"));
            // results is shared by the threads, so each push happens under the local mutex.
            std::lock_guard lock(mutex);
            results.push_back(std::move(spawned));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.ok(); }), 1);
}

// A control environment set on the manager is handed to each later spawn; its token is derived
// from the new terminal's id, hence "token-for-" + id.
TEST(Spawn, ControlEnvironmentReachesTheChild) {
    FakeTerminals terminals;
    terminals.manager().set_control_environment(std::make_shared<FakeControl>(9100));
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
        // Isolation must be on for the MCP folder to be asked for at spawn and handled at exit.
        terminals_.planner().mcp_isolated = true;
        terminals_.planner().mcp_directory = path;
        const auto id = terminals_.open("agent").id;
        // Runs while the terminal is live, so a test can change the folder between spawn and exit.
        if (before_exit)
            before_exit();
        terminals_.exit(id, 0);
    }

    // Each test works under its own temporary folder.
    TemporaryFolder root_;
    FakeTerminals terminals_;
};

// The folder and its nested content are deleted on exit. The link-out entry is removed as a link,
// so outside/keep.txt survives.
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

TEST_F(IsolatedFolder, ASymbolicLinkIsLeftInPlace) {
    // When the MCP path itself is a symbolic link, neither the link nor its target's content is
    // touched, and a warning naming the terminal and the path goes to stderr.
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

TEST_F(IsolatedFolder, APathThatIsNotPlainAndAbsoluteIsLeftInPlace) {
    const fs::path victim = root_.path() / "victim";
    fs::create_directories(victim / "sub");
    std::ofstream(victim / "data") << "x";
    // Two refused shapes: a relative path, and an absolute path with a .. segment that would lead
    // to victim. Each gets a fresh FakeTerminals and its own stderr capture, so the warning for
    // each path is checked separately.
    for (const std::string& path : {std::string("relative/mcp"), (victim / "sub" / "..").string()}) {
        ::testing::internal::CaptureStderr();
        FakeTerminals terminals;
        terminals.planner().mcp_isolated = true;
        terminals.planner().mcp_directory = path;
        const auto id = terminals.open("agent").id;
        terminals.exit(id, 0);
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find("in place: the path is not a plain absolute path"), std::string::npos)
            << warnings;
    }
    EXPECT_TRUE(fs::exists(victim / "data"));
}

// Between spawn and exit the folder is moved away and a new one made at the same path. The manager
// must see that this is not the folder it got at spawn, keep it along with its content, and warn.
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

// A folder removed before the exit counts as already cleaned, so nothing at all is written to
// stderr.
TEST_F(IsolatedFolder, AFolderAlreadyGoneIsNoError) {
    const fs::path folder = root_.path() / "mcp";
    fs::create_directories(folder);
    ::testing::internal::CaptureStderr();
    open_and_exit(folder.string(), [&] { fs::remove(folder); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace travik::pty
