/*
 * Tests capturing a login shell's environment and assembling PATH for the processes the
 * application starts. Pure steps (parsing the marker-delimited dump, choosing the shell program,
 * building the probe, splitting PATH, ordering version folders and child pairs) are checked with
 * fixed inputs. RealLoginShell runs real /bin/sh scripts through
 * capture_login_shell_output_from_spawn to check time-outs, exit codes, the output cap and
 * background jobs that keep the output pipe open. FakeSystem replaces the resolution's folder
 * test, folder listing and probe, so resolve_environment's PATH order and de-duplication can be
 * checked without the real file system.
 */
#include "travik/platform/login_shell_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <set>

#include "login_shell_capture.h"
#include "test_support.h"
#include "travik/base/process.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::write_script;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

// The marker the probe prints before and after the environment; copied into a std::string so tests
// can concatenate it.
const std::string kMarker(kLoginShellMarker);

// Ends every entry with a NUL, the layout env -0 prints; for example dump({"A=1","B=2"}) gives
// "A=1\0B=2\0".
std::string dump(std::initializer_list<std::string> entries) {
    std::string text;
    for (const auto& entry : entries)
        text += entry + '\0';
    return text;
}

// ---- Reading the dump ------------------------------------------------------------------------------------

struct DumpCase {
    const char* label;
    std::string output;
    std::optional<std::map<std::string, std::string>> variables;

    friend void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.label; }
};

class EnvironmentDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(EnvironmentDump, TakesOnlyValidVariablesBetweenTheMarkers) {
    const auto parsed = parse_environment_dump(GetParam().output);
    ASSERT_EQ(parsed.has_value(), GetParam().variables.has_value());
    if (parsed) {
        // Copied into a std::map so the comparison does not depend on the parser's container or
        // its order.
        const std::map<std::string, std::string> variables(parsed->begin(), parsed->end());
        EXPECT_EQ(variables, *GetParam().variables);
    }
}

// Rows show the name rule: "1ABC" and "BASH_FUNC_x%%" are dropped and "_ok9" kept. Fewer than two
// markers, nothing between them, or only dropped entries give no result at all rather than an
// empty map.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentDump,
    ::testing::ValuesIn(std::vector<DumpCase>{
        {"greeting_and_goodbye_ignored",
         "Welcome back!\nA=outside\0"s + kMarker + dump({"HOME=/h", "SHELL=/bin/zsh"}) + kMarker +
             "bye\nB=x\0"s,
         std::map<std::string, std::string>{{"HOME", "/h"}, {"SHELL", "/bin/zsh"}}},
        {"functions_and_bad_names_skipped",
         kMarker + dump({"BASH_FUNC_x%%=() { true; }", "=nameless", "no_equals", "1ABC=digit", "_ok9=1"}) +
             kMarker,
         std::map<std::string, std::string>{{"_ok9", "1"}}},
        {"values_keep_equals_and_line_ends",
         kMarker + dump({"A=b=c", "MULTI=line one\nline two", "EMPTY="}) + kMarker,
         std::map<std::string, std::string>{{"A", "b=c"}, {"EMPTY", ""}, {"MULTI", "line one\nline two"}}},
        {"later_entry_replaces_earlier", kMarker + dump({"X=1", "X=2"}) + kMarker,
         std::map<std::string, std::string>{{"X", "2"}}},
        {"marker_inside_a_value_ends_at_the_last", kMarker + dump({"A=1", "B=" + kMarker + "x"}) + kMarker,
         std::map<std::string, std::string>{{"A", "1"}, {"B", kMarker + "x"}}},
        {"one_marker", "hello " + kMarker + dump({"A=1"}), std::nullopt},
        {"no_markers", dump({"A=1"}), std::nullopt},
        {"nothing_between", kMarker + kMarker, std::nullopt},
        {"only_invalid_entries", kMarker + dump({"BASH_FUNC_f%%=() { :; }"}) + kMarker, std::nullopt},
        {"overlapping_markers", kMarker.substr(0, 5) + kMarker + kMarker.substr(5), std::nullopt},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// ---- Which shell, with which arguments
// ---------------------------------------------------------------------

struct ShellCase {
    const char* label;
    std::optional<std::string> shell_variable;
    std::string account_shell;
    std::string expected;

    friend void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.label; }
};

class LoginShellProgram : public ::testing::TestWithParam<ShellCase> {};

// SHELL wins when it holds anything but white space, then the account's shell, then /bin/sh.
TEST_P(LoginShellProgram, ComesFromShellThenTheAccountThenBinSh) {
    EnvironmentSnapshot snapshot;
    if (GetParam().shell_variable)
        snapshot.emplace("SHELL", *GetParam().shell_variable);
    EXPECT_EQ(login_shell_program(snapshot, GetParam().account_shell), GetParam().expected);
}

// SHELL is trimmed before use, and a blank account shell counts as unknown as well.
INSTANTIATE_TEST_SUITE_P(Cases, LoginShellProgram,
                         ::testing::ValuesIn(std::vector<ShellCase>{
                             {"shell_trimmed", " /usr/bin/fish\n", "/bin/bash", "/usr/bin/fish"},
                             {"blank_shell_uses_account", "   ", "/bin/bash", "/bin/bash"},
                             {"absent_shell_uses_account", std::nullopt, "/usr/bin/zsh", "/usr/bin/zsh"},
                             {"nothing_known", std::nullopt, "", "/bin/sh"},
                             {"blank_everything", " ", " ", "/bin/sh"},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// SHELL from the snapshot wins over the account shell "/bin/bash", and the snapshot is passed
// through to the shell unchanged.
TEST(LoginShellProbe, AsksAnInteractiveLoginShellForItsEnvironmentBetweenMarkers) {
    const EnvironmentSnapshot snapshot{{"SHELL", "/bin/sh"}, {"HOME", "/h"}};
    const auto probe = login_shell_probe(snapshot, "/bin/bash");
    EXPECT_EQ(probe.shell, "/bin/sh");
    EXPECT_EQ(probe.arguments, (std::vector<std::string>{
                                   "-i", "-l", "-c",
                                   "printf '%s' '__TRAVIK_LOGIN_SHELL_ENVIRONMENT__'; env -0; printf '%s' "
                                   "'__TRAVIK_LOGIN_SHELL_ENVIRONMENT__'"}));
    EXPECT_EQ(probe.environment, snapshot);
    EXPECT_EQ(probe.timeout, 5000ms);
}

// ---- The real probe ---------------------------------------------------------------------------------------

class RealLoginShell : public ::testing::Test {
  protected:
    fs::path home() const { return dir_ / "home"; }
    EnvironmentSnapshot snapshot(const std::string& shell) const {
        return {
            {"HOME", home().string()}, {"SHELL", shell}, {"PATH", "/usr/bin:/bin"}, {"PROBE_SEES_ME", "yes"}};
    }
    // Writes a script to stand in for the shell; the account shell is "" so the SHELL value, the
    // script, is what runs.
    LoginShellProbe probe_with(const std::string& body, std::chrono::milliseconds timeout = 5000ms) {
        const fs::path script = dir_ / "misbehaving-shell";
        write_script(script, "#!/bin/sh\n" + body);
        auto probe = login_shell_probe(snapshot(script.string()), "");
        probe.timeout = timeout;
        return probe;
    }
    // File where scripts write a process id for the test to clean up afterwards.
    fs::path pid_file() const { return dir_ / "pid"; }

    TemporaryFolder dir_;
};

// dash as an interactive login shell reads ~/.profile: its greeting and the goodbye of its exit trap lie
// outside the markers, its exports are inside them.
TEST_F(RealLoginShell, CapturesWhatTheStartUpFilesExport) {
    // The greeting goes to output before the markers and the exit trap's goodbye after them; the
    // parser must ignore both.
    write_file(home() / ".profile",
               "echo 'Welcome to the test machine'\n"
               "trap 'echo goodbye' EXIT\n"
               "export FROM_PROFILE='set in .profile'\n"
               "export PATH=\"$HOME/tools:/usr/bin:$PATH\"\n");
    fs::create_directories(home() / "tools");
    fs::create_directories(home() / ".cargo/bin");

    // The fake home is passed as well, so install folders such as .cargo/bin are looked up inside
    // it.
    const auto environment = resolve_environment(snapshot("/bin/sh"), home().string());
    EXPECT_EQ(environment.source, EnvironmentSource::LoginShell);
    EXPECT_EQ(environment.environment.at("FROM_PROFILE"), "set in .profile");
    EXPECT_EQ(environment.environment.at("PROBE_SEES_ME"), "yes");
    // The environment's PATH is replaced by the assembled path_value, not left as the login shell
    // exported it.
    EXPECT_EQ(environment.environment.at("PATH"), environment.path_value);
    ASSERT_GE(environment.searched_directories.size(), 3u);
    // The login shell's PATH comes first, in its own order: $HOME/tools then /usr/bin.
    EXPECT_EQ(environment.searched_directories[0], (home() / "tools").string());
    EXPECT_EQ(environment.searched_directories[1], "/usr/bin");
    const auto& searched = environment.searched_directories;
    EXPECT_EQ(std::count(searched.begin(), searched.end(), "/usr/bin"), 1) << "entries are de-duplicated";
    EXPECT_EQ(searched.back(), (home() / ".cargo/bin").string()) << "existing install folders come last";
    EXPECT_EQ(std::find(searched.begin(), searched.end(), (home() / ".bun/bin").string()), searched.end())
        << "missing install folders are skipped";
    EXPECT_EQ(environment_note_line(environment),
              "[environment] source=login-shell directories=" + std::to_string(searched.size()));
}

struct MisbehaviourCase {
    const char* label;
    std::string body;
    std::chrono::milliseconds timeout;
    // No error means the capture must succeed.
    std::optional<std::string> error;  // else the capture succeeds
    // No value means the captured text is not compared.
    std::optional<std::string> output;

    friend void PrintTo(const MisbehaviourCase& c, std::ostream* os) { *os << c.label; }
};

class MisbehavingShell : public RealLoginShell, public ::testing::WithParamInterface<MisbehaviourCase> {};

// The capture itself does not parse markers, so a shell that prints none still succeeds with its
// raw output.
TEST_P(MisbehavingShell, EndsTheCaptureWithAClearOutcome) {
    const auto& c = GetParam();
    const auto captured = capture_login_shell_output_from_spawn(probe_with(c.body, c.timeout));
    if (c.error) {
        ASSERT_FALSE(captured);
        EXPECT_EQ(captured.error().message, *c.error);
    } else {
        ASSERT_TRUE(captured) << captured.error().message;
        if (c.output) {
            EXPECT_EQ(*captured, *c.output);
        }
    }
}

// A kill by the time-out and a kill by a signal both report "code null"; the invalid byte \377
// comes back as the UTF-8 replacement character.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingShell,
    ::testing::ValuesIn(std::vector<MisbehaviourCase>{
        {"never_exits_and_is_killed", "exec sleep 60\n", 200ms, "login shell exited with code null",
         std::nullopt},
        {"exits_with_failure", "printf 'partial'\nexit 3\n", 5000ms, "login shell exited with code 3",
         std::nullopt},
        {"killed_by_a_signal", "kill -TERM $$\n", 5000ms, "login shell exited with code null", std::nullopt},
        {"prints_no_markers", "echo 'no environment here'\n", 5000ms, std::nullopt, "no environment here\n"},
        {"prints_invalid_utf8", "printf 'a\\377b'\n", 5000ms, std::nullopt,
         "a\xEF\xBF\xBD"
         "b"},
        {"gets_its_arguments", "printf '%s|' \"$@\"\n", 5000ms, std::nullopt,
         "-i|-l|-c|printf '%s' '__TRAVIK_LOGIN_SHELL_ENVIRONMENT__'; env -0; printf '%s' "
         "'__TRAVIK_LOGIN_SHELL_ENVIRONMENT__'|"},
        // The shell leads a session of its own (its session id is its process id), so it can never take over
        // a terminal that the application was started from.
        {"leads_a_session_of_its_own",
         "set -- $(cat /proc/$$/stat)\nif [ \"$1\" = \"$6\" ]; then echo leader; else echo member; fi\n",
         5000ms, std::nullopt, "leader\n"},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The shell's 9 MB outlast the probe's usual 5 s on a loaded machine; the cap, not the limit, is tested here.
TEST_F(RealLoginShell, OutputIsCappedNearFourMebibytes) {
    // About 9 MB of x precedes the markers, so they fall past the cap and must be lost.
    const auto captured = capture_login_shell_output_from_spawn(probe_with(
        "head -c 9000000 /dev/zero | tr '\\0' x\nprintf '" + kMarker + "A=1\\0" + kMarker + "'\n", 120s));
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_GE(captured->size(), kLoginShellOutputCap);
    EXPECT_LT(captured->size(), kLoginShellOutputCap + 8192);
    EXPECT_FALSE(parse_environment_dump(*captured)) << "the markers after the cap are dropped with the rest";
}

// The background sleep inherits the output pipe; the capture must return when the shell exits
// rather than when the pipe closes.
TEST_F(RealLoginShell, BackgroundJobHoldingTheOutputDoesNotHoldTheStart) {
    const auto captured = capture_login_shell_output_from_spawn(
        probe_with("sleep 60 &\necho $! > '" + pid_file().string() + "'\nprintf 'done'\nexit 0\n"));
    // The background job is killed and reaped so it does not outlive the test.
    const pid_t background = testing_support::read_pid_file(pid_file());
    ASSERT_GT(background, 0);
    EXPECT_EQ(kill(background, 0), 0) << "the capture must not wait for the end of the output";
    testing_support::kill_and_reap(background);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(*captured, "done");
}

// The reader thread may not run for a while after the shell has ended (a machine busy with other work);
// here it never runs at all. What the shell wrote still waits in the pipe, and the capture takes it from
// there instead of ending with the little the reader took.
TEST_F(RealLoginShell, OutputStillInThePipeWhenTheShellEndsIsCapturedThoughTheReaderNeverRan) {
    auto capture = detail::OutputCapture::open();
    ASSERT_TRUE(capture.ok()) << capture.error().text();
    auto started = start_process({.program = "/bin/sh",
                                  .arguments = {"-c", "head -c 20000 /dev/zero | tr '\\0' x"},
                                  .standard_output = ChildStream::descriptor((*capture)->write_end())});
    (*capture)->close_write_end();
    ASSERT_TRUE(started.ok()) << started.error().text();
    // Calls the waiting step directly with no reader ever started, so all 20000 bytes must come
    // from draining the pipe after the shell ends.
    const auto captured = detail::await_login_shell(started->pid, **capture, 5000ms);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(*captured, std::string(20000, 'x'));
}

// The shell prints, starts the writer and exits at once; its time-out only sets the deadline (one second
// later) that ends the wait for the writer's output. The time-out is long enough for the shell to start
// and write its process id before it could be killed, also on a busy machine, and the shell prints before
// it starts the writer, so that no tick can come first.
TEST_F(RealLoginShell, BackgroundJobThatKeepsWritingIsCutAtTheDeadline) {
    const auto captured = capture_login_shell_output_from_spawn(
        probe_with("echo $$ > '" + pid_file().string() +
                       "'\nprintf 'done\\n'\n(while :; do echo tick; sleep 0.01; done) &\n",
                   2000ms));
    // The file holds the shell's own id, which as a session leader is also its process group, so
    // kill(-group) reaches the ticking loop too.
    const pid_t group = testing_support::read_pid_file(pid_file());
    ASSERT_GT(group, 0);
    kill(-group, SIGKILL);
    // Reaps every process of the group so none is left behind.
    while (waitpid(-group, nullptr, 0) > 0) {
    }
    ASSERT_TRUE(captured) << captured.error().message;
    // The output must start with the shell's "done"; any ticks that follow are allowed.
    EXPECT_EQ(captured->rfind("done\n", 0), 0u);
}

// A shell that prints no markers makes the resolution fall back to the process environment,
// keeping its variables.
TEST_F(RealLoginShell, FailedProbeFallsBackToTheProcessEnvironment) {
    const fs::path script = dir_ / "broken-shell";
    write_script(script, "#!/bin/sh\necho 'no markers'\n");
    fs::create_directories(home() / ".local/bin");
    const auto environment = resolve_environment(snapshot(script.string()), home().string());
    EXPECT_EQ(environment.source, EnvironmentSource::Fallback);
    EXPECT_EQ(environment.environment.at("PROBE_SEES_ME"), "yes");
    // The process PATH, then the install folders that exist (system ones such as /usr/local/bin may follow).
    const auto& searched = environment.searched_directories;
    ASSERT_GE(searched.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(searched.begin(), searched.begin() + 3),
              (std::vector<std::string>{"/usr/bin", "/bin", (home() / ".local/bin").string()}));
    // path_value starts with the process PATH followed by the existing install folder, joined by
    // colons.
    EXPECT_EQ(environment.path_value.rfind("/usr/bin:/bin:" + (home() / ".local/bin").string(), 0), 0u);
    EXPECT_EQ(environment.environment.at("PATH"), environment.path_value);
}

// A shell that does not exist fails at spawn, with the system's error text after a fixed prefix.
TEST_F(RealLoginShell, MissingShellFallsBack) {
    auto probe = login_shell_probe(snapshot((dir_ / "no-such-shell").string()), "");
    const auto captured = capture_login_shell_output_from_spawn(probe);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().message, "failed to spawn login shell: No such file or directory");
}

// ---- PATH assembly with a replaced system -----------------------------------------------------------------

// Folders that "exist" and listings of version folders, for the resolution's replaceable operations.
struct FakeSystem {
    std::set<std::string> directories;
    std::map<std::string, std::vector<SubdirectoryEntry>> listings;
    std::optional<std::string> probe_output;

    // Fields are given in order: home, process environment, shell, folder test, folder listing,
    // probe. The lambdas capture this, so the FakeSystem must outlive the dependencies.
    LoginShellEnvironmentDependencies dependencies(EnvironmentSnapshot process,
                                                   std::string home = "/h") const {
        return {std::move(home),
                std::move(process),
                "/bin/sh",
                [this](const fs::path& path) { return directories.count(path.string()) != 0; },
                [this](const fs::path& path) -> Result<std::vector<SubdirectoryEntry>> {
                    auto found = listings.find(path.string());
                    if (found == listings.end())
                        return Error{"No such file or directory"};
                    return found->second;
                },
                [this](const LoginShellProbe&) -> Result<std::string> {
                    // Without scripted output the probe fails, which sends the resolution to its
                    // fallback.
                    if (!probe_output)
                        return Error{"login shell exited with code 1"};
                    return *probe_output;
                }};
    }
};

// Builds a full probe output: a marker, the NUL-ended entries, then the closing marker.
std::string login_output(std::initializer_list<std::string> entries) {
    return kMarker + dump(entries) + kMarker;
}

// The empty piece of the login PATH is dropped, but "/usr/bin/" stays apart from "/usr/bin"; the
// process's /usr/bin and /usr/local/bin are not repeated. Only the install folders that "exist"
// are appended, in the fixed order.
TEST(PathAssembly, LoginEntriesThenProcessEntriesThenInstallFoldersWithoutDuplicates) {
    FakeSystem system;
    system.probe_output = login_output({"PATH=/usr/bin::/usr/bin/", "HOME=/h", "EDITOR=vim"});
    system.directories = {"/h/.local/bin", "/usr/local/bin", "/h/.cargo/bin", "/opt/homebrew/bin"};
    const auto environment =
        resolve_environment(system.dependencies({{"PATH", "/usr/bin:/sbin:/usr/local/bin"}}));
    EXPECT_EQ(environment.source, EnvironmentSource::LoginShell);
    EXPECT_EQ(environment.searched_directories,
              (std::vector<std::string>{"/usr/bin", "/usr/bin/", "/sbin", "/usr/local/bin", "/h/.local/bin",
                                        "/opt/homebrew/bin", "/h/.cargo/bin"}));
    EXPECT_EQ(environment.path_value,
              "/usr/bin:/usr/bin/:/sbin:/usr/local/bin:/h/.local/bin:/opt/homebrew/bin:/h/.cargo/bin");
    EXPECT_EQ(environment.environment.at("PATH"), environment.path_value);
    EXPECT_EQ(environment.environment.at("EDITOR"), "vim");
    // The environment holds only what the login shell exported, with PATH replaced by the
    // assembled value.
    EXPECT_EQ(environment.environment.count("SHELL"), 0u) << "only what the login shell exported";
}

// No probe output, no folders and a process environment without PATH give the fallback with an
// empty PATH.
TEST(PathAssembly, NothingAnywhereGivesAnEmptyPath) {
    FakeSystem system;
    const auto environment = resolve_environment(system.dependencies({{"HOME", "/h"}}));
    EXPECT_EQ(environment.source, EnvironmentSource::Fallback);
    EXPECT_TRUE(environment.searched_directories.empty());
    EXPECT_EQ(environment.path_value, "");
    EXPECT_EQ(environment.environment.at("PATH"), "");
    EXPECT_EQ(environment.environment.at("HOME"), "/h");
}

// Every listing fails and no login environment is given, so no version folders join the fixed
// list.
TEST(InstallFolders, FixedListInOrder) {
    const auto folders = known_install_directories("/h", {}, nullptr, [](const fs::path&) {
        return Result<std::vector<SubdirectoryEntry>>(Error{"none"});
    });
    EXPECT_EQ(
        folders,
        (std::vector<std::string>{
            "/h/.local/bin", "/opt/homebrew/bin", "/opt/homebrew/sbin", "/home/linuxbrew/.linuxbrew/bin",
            "/home/linuxbrew/.linuxbrew/sbin", "/usr/local/bin", "/h/.bun/bin", "/h/.deno/bin",
            "/h/.cargo/bin", "/h/.npm-global/bin", "/h/.yarn/bin", "/h/.opencode/bin", "/h/.volta/bin",
            "/h/n/bin", "/h/.kimi-code/bin", "/h/.grok/bin", "/h/.claude/local", "/h/.asdf/shims"}));
    // The same list with an empty home starts with ".local/bin", a path relative to the working
    // folder.
    const auto relative = known_install_directories("", {}, nullptr, [](const fs::path&) {
        return Result<std::vector<SubdirectoryEntry>>(Error{"none"});
    });
    EXPECT_EQ(relative.front(), ".local/bin") << "an empty home gives relative folders";
}

struct VersionManagerCase {
    const char* label;
    EnvironmentSnapshot process;
    std::optional<EnvironmentSnapshot> login;
    std::vector<std::string> expected_tail;  // what follows "/h/.asdf/shims"

    friend void PrintTo(const VersionManagerCase& c, std::ostream* os) { *os << c.label; }
};

class VersionManagerFolders : public ::testing::TestWithParam<VersionManagerCase> {};

TEST_P(VersionManagerFolders, ComeNewestFirstOrFromTheManagersVariables) {
    // Listing entries are modification time then name; the two fnm entries share time 5, so their
    // listing order must decide.
    const std::map<std::string, std::vector<SubdirectoryEntry>> listings{
        {"/h/.nvm/versions/node", {{100, "v20.1.0"}, {300, "v24.2.0"}, {200, "v22.0.0"}}},
        {"/h/.local/share/fnm/node-versions", {{5, "v24.0.0"}, {5, "v23.0.0"}}},
        {"/x/data/fnm/node-versions", {{1, "v21.0.0"}}},
        {"/h/Library/Application Support/fnm/node-versions", {{1, "v18.0.0"}}},
        {"/opt/fnm/node-versions", {{1, "v19.0.0"}}},
        {"/h/.asdf/installs/nodejs", {{0, "24.1.0"}}},
    };
    const auto& c = GetParam();
    const auto folders =
        known_install_directories("/h", c.process, c.login ? &*c.login : nullptr, [&](const fs::path& path) {
            auto found = listings.find(path.string());
            if (found == listings.end())
                return Result<std::vector<SubdirectoryEntry>>(Error{"missing"});
            return Result<std::vector<SubdirectoryEntry>>(found->second);
        });
    const auto shims = std::find(folders.begin(), folders.end(), "/h/.asdf/shims");
    ASSERT_NE(shims, folders.end());
    EXPECT_EQ(std::vector<std::string>(shims + 1, folders.end()), c.expected_tail);
}

// nvm folders ordered by modification time, newest first: 300, 200, 100.
const std::vector<std::string> kNvmNewestFirst{"/h/.nvm/versions/node/v24.2.0/bin",
                                               "/h/.nvm/versions/node/v22.0.0/bin",
                                               "/h/.nvm/versions/node/v20.1.0/bin"};
// Default fnm folders come from ~/.local/share and then from Library/Application Support, each
// with installation/bin appended.
const std::vector<std::string> kDefaultFnm{
    "/h/.local/share/fnm/node-versions/v24.0.0/installation/bin",
    "/h/.local/share/fnm/node-versions/v23.0.0/installation/bin",
    "/h/Library/Application Support/fnm/node-versions/v18.0.0/installation/bin"};
const std::string kAsdf = "/h/.asdf/installs/nodejs/24.1.0/bin";

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An empty NVM_BIN from the login shell still decides, sending the resolution back to scanning.
// FNM_MULTISHELL_PATH replaces every fnm folder, FNM_DIR replaces the defaults, and XDG_DATA_HOME
// replaces only the ~/.local/share one.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionManagerFolders,
    ::testing::ValuesIn(std::vector<VersionManagerCase>{
        {"scanned_when_no_variables", {}, std::nullopt, concat({kNvmNewestFirst, kDefaultFnm, {kAsdf}})},
        {"nvm_bin_from_the_process",
         {{"NVM_BIN", "/p/nvm/bin"}},
         std::nullopt,
         concat({{"/p/nvm/bin"}, kDefaultFnm, {kAsdf}})},
        {"login_shell_value_wins",
         {{"NVM_BIN", "/p/nvm/bin"}},
         EnvironmentSnapshot{{"NVM_BIN", "/l/nvm/bin"}},
         concat({{"/l/nvm/bin"}, kDefaultFnm, {kAsdf}})},
        {"empty_login_value_decides",
         {{"NVM_BIN", "/p/nvm/bin"}},
         EnvironmentSnapshot{{"NVM_BIN", ""}},
         concat({kNvmNewestFirst, kDefaultFnm, {kAsdf}})},
        {"login_shell_without_the_name_defers_to_the_process",
         {{"NVM_BIN", "/p/nvm/bin"}},
         EnvironmentSnapshot{},
         concat({{"/p/nvm/bin"}, kDefaultFnm, {kAsdf}})},
        {"fnm_multishell",
         {{"FNM_MULTISHELL_PATH", "/run/fnm_multishells/42_1"}, {"FNM_DIR", "/opt/fnm"}},
         std::nullopt,
         concat({kNvmNewestFirst, {"/run/fnm_multishells/42_1/bin", kAsdf}})},
        {"fnm_dir",
         {{"FNM_DIR", "/opt/fnm"}},
         std::nullopt,
         concat({kNvmNewestFirst, {"/opt/fnm/node-versions/v19.0.0/installation/bin", kAsdf}})},
        {"fnm_in_xdg_data_home",
         {{"XDG_DATA_HOME", "/x/data"}},
         std::nullopt,
         concat({kNvmNewestFirst,
                 {"/x/data/fnm/node-versions/v21.0.0/installation/bin",
                  "/h/Library/Application Support/fnm/node-versions/v18.0.0/installation/bin", kAsdf}})},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Reads the real disk: the plain file and the symlink "current" are left out, and times come back
// in milliseconds.
TEST(SubdirectoryListing, KeepsOnlyRealFoldersAndSortsThemNewestFirst) {
    TemporaryFolder dir;
    const auto make = [&](const char* name, time_t seconds) {
        fs::create_directories(dir / name);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // Sets access and modification times to the given second, so the expected recency order is
        // fixed.
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    };
    make("v20.0.0", 1'600'000'000);
    make("v24.1.0", 1'700'000'000);
    make("v22.3.0", 1'650'000'000);
    write_file(dir / "not-a-folder", "x");
    // A symlink to a folder is not a real folder and must not be listed.
    fs::create_directory_symlink(dir / "v24.1.0", dir / "current");

    auto listed = list_subdirectories_from_disk(dir.path());
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 3u);
    for (const auto& entry : *listed) {
        if (entry.name == "v24.1.0") {
            // 1,700,000,000 seconds read back as 1,700,000,000,000 milliseconds.
            EXPECT_EQ(entry.modified_ms, 1'700'000'000'000u);
        }
    }
    EXPECT_EQ(subdirectory_names_by_recency(*listed),
              (std::vector<std::string>{"v24.1.0", "v22.3.0", "v20.0.0"}));
    // A missing folder gives an error, not an empty list.
    EXPECT_FALSE(list_subdirectories_from_disk(dir / "missing"));
}

// The ordering is stable: b, a and d share time 7 and keep their input order after z (9) and
// before c (0).
TEST(SubdirectoryListing, EqualTimesKeepTheListingOrder) {
    EXPECT_EQ(subdirectory_names_by_recency({{7, "b"}, {9, "z"}, {7, "a"}, {0, "c"}, {7, "d"}}),
              (std::vector<std::string>{"z", "b", "a", "d", "c"}));
}

// Only empty pieces are dropped; white space and trailing slashes are kept as written.
TEST(PathValue, SplitsAtColonsDroppingOnlyEmptyPieces) {
    EXPECT_EQ(split_path_value("/usr/bin::/usr/bin/: /x :"),
              (std::vector<std::string>{"/usr/bin", "/usr/bin/", " /x "}));
    EXPECT_TRUE(split_path_value("").empty());
    EXPECT_TRUE(split_path_value(":::").empty());
}

// Names are compared byte by byte, so upper case comes before "_" and "_" before lower case; PATH
// takes path_value, not the stale value.
TEST(ChildEnvironment, PairsAreSortedByteWiseWithTheAssembledPath) {
    LoginShellEnvironment environment;
    environment.path_value = "/usr/bin:/bin";
    environment.environment = {{"TERM_PROGRAM", "x"}, {"lower", "l"},   {"PATH", "/stale"},
                               {"HOME", "/h"},        {"TERM", "dumb"}, {"_UNDER", "u"}};
    const auto pairs = child_environment_pairs(environment);
    std::vector<std::string> names;
    for (const auto& [name, value] : pairs)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "PATH", "TERM", "TERM_PROGRAM", "_UNDER", "lower"}));
    EXPECT_EQ(pairs[1].second, "/usr/bin:/bin");
}

// non_empty trims and treats blank or absent values as missing, while non_empty_variable returns
// the raw value.
TEST(Variables, NonEmptyTrimsAndRejectsBlanks) {
    const EnvironmentSnapshot environment{{"A", "  x "}, {"B", " \t"}, {"C", ""}};
    EXPECT_EQ(non_empty(environment, "A"), "x");
    EXPECT_FALSE(non_empty(environment, "B"));
    EXPECT_FALSE(non_empty(environment, "C"));
    EXPECT_FALSE(non_empty(environment, "D"));
    EXPECT_EQ(non_empty_variable(environment, nullptr, "A"), "  x ") << "values of variables are not trimmed";
}

}  // namespace
}  // namespace travik::platform
