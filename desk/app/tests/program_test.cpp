// travik-desk as a whole program, without a display: smoke runs against the stand-in core (which then use
// the headless window host), refusals in smoke runs, the busy profile, and termination signals. Each test
// starts the real program with a private HOME and data folder and reaps whatever it leaves behind.
#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"
#include "travik/testing/files.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::end_the_program;
using testing::expect_clean_end;
using testing::triggers;

// Clears both display variables so the program finds no display to open, and sets TRAVIK_SMOKE=1.
// TRAVIK_SMOKE_SCOPE is set only for a non-empty `scope`, so the default "" leaves it unset, and
// the core is then asked for scope "full", as the next test checks.
DeskEnvironment smoke_environment(const std::string& scope = "") {
    DeskEnvironment environment;
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.set("TRAVIK_SMOKE", "1");
    if (!scope.empty())
        environment.set("TRAVIK_SMOKE_SCOPE", scope);
    return environment;
}

TEST(SmokeRun, AFullRunPrintsTheEnvironmentAndTheAgentProgramsAndExitsZero) {
    auto environment = smoke_environment();
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);

    // Exactly one environment line has to exist before its text is reused below; reading index 0
    // of an empty result would be out of range.
    const auto environment_line = desk.out_lines("[environment] source=");
    ASSERT_EQ(environment_line.size(), 1u) << desk.out();
    // substr(13) drops the 13 characters of "[environment]" and keeps the rest. So "[environment]
    // source=X ..." must reappear as "[smoke-environment] source=X ...". The "[smoke" prefix also
    // catches "[smoke-cli]" and "[smoke-default-cli]", so these three lines must be all of them,
    // in this order.
    EXPECT_EQ(desk.out_lines("[smoke"),
              (std::vector<std::string>{"[smoke-environment]" + environment_line[0].substr(13),
                                        "[smoke-cli] claude installed=yes binary=/usr/local/bin/claude",
                                        "[smoke-default-cli] id=claude resolved=yes"}));
    // The program runs from the build tree, so the start-up line must say packaged=false with the
    // source root, and userData must be the test's private profile folder.
    EXPECT_EQ(desk.out_lines("[startup] environment="),
              (std::vector<std::string>{fmt::format(
                  "[startup] environment=production environmentSource=BundleIdentifier profile=travik-oru "
                  "source=AppEnvironment userData={} packaged=false root={}",
                  environment.profile_folder().string(), TRAVIK_SOURCE_ROOT)}));
    // Smoke failures are the stderr lines that begin with "[smoke]" (FailedSmokeRun checks them),
    // so a good run must have none.
    EXPECT_EQ(desk.err_lines("[smoke]"), std::vector<std::string>{});

    // The core booted with the profile's paths and key, ran the check, and was torn down with "will-quit".
    const auto boots = testing::requests_to_core(environment.record_path(), "app.boot");
    ASSERT_EQ(boots.size(), 1u);
    const json& payload = boots[0]["params"];
    EXPECT_EQ(payload["userDataPath"], environment.profile_folder().string());
    EXPECT_EQ(payload["appEnvironment"], "production");
    EXPECT_EQ(payload["version"], TRAVIK_PROJECT_VERSION);
    EXPECT_EQ(payload["shellExecutablePath"], TRAVIK_DESK_PROGRAM);
    // The key the core receives is 64 characters long, and the profile's credential-encryption.key
    // must hold exactly that string. The core is given the stored key, not a fresh one.
    EXPECT_EQ(payload["secretEncryptionKey"].get<std::string>().size(), 64u);
    std::ifstream key_file(environment.profile_folder() / "credential-encryption.key");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(key_file), {}), payload["secretEncryptionKey"]);
    const auto smokes = testing::requests_to_core(environment.record_path(), "app.smoke");
    ASSERT_EQ(smokes.size(), 1u);
    EXPECT_EQ(smokes[0]["params"], (json{{"scope", "full"}}));
    // A smoke run never asks the core to restore the sign-in. Its teardown trigger is "will-quit",
    // unlike "before-quit" after a signal or "window-all-closed" after closing a window.
    EXPECT_TRUE(testing::requests_to_core(environment.record_path(), "auth.restore").empty());
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"will-quit"});
}

TEST(SmokeRun, AResourcesRunPrintsNoLineOfItsOwn) {
    auto environment = smoke_environment("resources");
    // The deep link on the command line is there to prove it is dropped: no auth.completeLogin
    // request may reach the core.
    DeskProcess desk(environment, {"oxlen://auth?code=never-sent"});
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(desk.out_lines("[smoke"), std::vector<std::string>{});
    // at(0) throws when no app.smoke request was recorded. That fails the test instead of reading
    // past the end.
    EXPECT_EQ(testing::requests_to_core(environment.record_path(), "app.smoke").at(0)["params"],
              (json{{"scope", "resources"}}));
    // A smoke run never hands the launch's deep link to the core.
    EXPECT_TRUE(testing::requests_to_core(environment.record_path(), "auth.completeLogin").empty());
}

struct FailedSmokeCase {
    std::string name;
    json scenario;
    std::map<std::string, std::string> variables;
    std::vector<std::string> failure_lines;  // the lines of standard error that begin with "[smoke]"
};

// Prints only the case name, so gtest output names the case instead of dumping the scenario JSON.
void PrintTo(const FailedSmokeCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedSmokeRun : public ::testing::TestWithParam<FailedSmokeCase> {};

// Every case must exit 1 after a clean end, and must print no "[smoke-" report lines on stdout,
// because a failed check reports nothing.
TEST_P(FailedSmokeRun, SaysWhyAndExitsOne) {
    auto environment = smoke_environment();
    environment.scenario(GetParam().scenario);
    for (const auto& [name, value] : GetParam().variables)
        environment.set(name, value);
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 1) << desk.out() << desk.err();
    expect_clean_end(desk);
    // The first line of a refusal text is what the line shows; the rest follows on its own lines.
    std::vector<std::string> smoke_lines = desk.err_lines("[smoke]");
    EXPECT_EQ(smoke_lines, GetParam().failure_lines) << desk.err();
    EXPECT_EQ(desk.out_lines("[smoke-"), std::vector<std::string>{});
}

// The cases cover five failures. An app.smoke error is shown as "code: message".
// resourcesAvailable=false without a reason gives "did not say why". A missing manualPublished
// field makes the answer unreadable. A boot error gives the started-but-no-core line. A
// non-executable node override gives the cannot-start text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSmokeRun,
    ::testing::ValuesIn(std::vector<FailedSmokeCase>{
        {"CoreRefusesTheCheck",
         {{"methods", {{"app.smoke", {{"error", {{"code", "no-check"}, {"message", "not today"}}}}}}}},
         {},
         {"[smoke] the core did not answer the smoke check: no-check: not today"}},
        {"ResourcesMissing",
         {{"answers", {{"app.smoke", {{"resourcesAvailable", false}, {"manualPublished", true}}}}}},
         {},
         {"[smoke] bundled resources unavailable: the core did not say why"}},
        {"UnreadableReport",
         {{"answers", {{"app.smoke", {{"resourcesAvailable", true}}}}}},
         {},
         {"[smoke] the core's smoke answer was unreadable: missing field `manualPublished`"}},
        {"CoreDoesNotBoot",
         {{"methods", {{"app.boot", {{"error", {{"code", "boot-failed"}, {"message", "no journal"}}}}}}}},
         {},
         {"[smoke] Oxlen started, but its core did not."}},
        {"NoNodeRuntime",
         json::object(),
         {{"TRAVIK_SIDECAR_NODE", "/nonexistent/node"}},
         {"[smoke] Oxlen cannot start: TRAVIK_SIDECAR_NODE points at /nonexistent/node, which is not an "
          "executable "
          "file."}},
    }),
    [](const auto& test_case) { return test_case.param.name; });

// A failed boot must stop the run before the smoke check and before auth.restore, and exit 1.
TEST(SmokeRun, ACoreThatDoesNotBootIsNeitherCheckedNorAskedToLetTheUserIn) {
    auto environment = smoke_environment();
    environment.scenario(
        {{"methods", {{"app.boot", {{"error", {{"code", "boot-failed"}, {"message", "x"}}}}}}}});
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 1);
    expect_clean_end(desk);
    // The reason line carries the core's "code: message" as received ("boot-failed: x").
    EXPECT_NE(desk.err().find("[startup] the core failed to boot: boot-failed: x\n"), std::string::npos)
        << desk.err();
    // The refusal text embeds the same "boot-failed: x" between blank lines. Its first line is
    // what the smoke line repeats.
    EXPECT_NE(desk.err().find(
                  "[startup] Oxlen started, but its core did not.\n\nboot-failed: x\n\nThe window would "
                  "open with nothing behind it, so the app is closing instead. The full reason is in "
                  "this app's log output.\n"),
              std::string::npos);
    EXPECT_TRUE(testing::requests_to_core(environment.record_path(), "app.smoke").empty());
    EXPECT_TRUE(testing::requests_to_core(environment.record_path(), "auth.restore").empty());
}

// With the node override pointing at a path that does not exist, start-up refuses before any core
// runs.
TEST(SmokeRun, WithoutANodeRuntimeNoCoreStarts) {
    auto environment = smoke_environment();
    environment.set("TRAVIK_SIDECAR_NODE", "/nonexistent/node");
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 1);
    expect_clean_end(desk);
    EXPECT_NE(desk.err().find(
                  "[startup] no node runtime: OverrideIsNotExecutable { path: \"/nonexistent/node\" }\n"),
              std::string::npos)
        << desk.err();
    // The refusal text goes out twice: as the start-up line and as the smoke line.
    EXPECT_EQ(desk.err_lines("[startup] Oxlen cannot start: TRAVIK_SIDECAR_NODE points at").size(), 1u)
        << desk.err();
    EXPECT_FALSE(std::filesystem::exists(environment.record_path()));
}

// The Node runtime is checked beside the login shell's probe; a development run with no runtime beside
// the program and no override has to wait for the probe's PATH, and finds Node there.
TEST(SmokeRun, ADevelopmentRunFindsNodeOnTheLoginShellsPath) {
    // The program is run from a copy under the test folder, so no Node runtime sits beside it.
    auto environment = smoke_environment();
    const std::filesystem::path copy = environment.folder() / "bin" / "travik-desk";
    std::filesystem::create_directories(copy.parent_path());
    std::error_code linked;
    // A hard link is tried first. When it cannot be made, `linked` holds the error and a full copy
    // is made instead.
    std::filesystem::create_hard_link(TRAVIK_DESK_PROGRAM, copy, linked);
    if (linked)
        std::filesystem::copy_file(TRAVIK_DESK_PROGRAM, copy);
    // Without the override, the runtime has to come from the login shell's probe.
    environment.unset("TRAVIK_SIDECAR_NODE");
    // A login shell whose start-up files put Node on the PATH, as a version manager does.
    const std::filesystem::path node = std::filesystem::canonical(DeskEnvironment::node());
    const std::filesystem::path shell = environment.folder() / "login-shell";
    // The script prepends Node's folder to PATH and runs "$4" with /bin/sh. It therefore runs
    // whatever the program passes in the fourth argument position. Mode 0755 makes the file
    // executable for SHELL.
    travik::testing::write_file(shell,
                                fmt::format("#!/bin/sh\nPATH={}:$PATH\nexport PATH\nexec /bin/sh -c \"$4\"\n",
                                            node.parent_path().string()),
                                0755);
    environment.set("SHELL", shell.string());

    // The copy, which has no Node runtime beside it.
    DeskProcess desk(environment, {}, copy.string());
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    // The runtime must be reported as found through the login shell at the canonical Node path,
    // and the core must then boot exactly once.
    EXPECT_EQ(desk.out_lines("[startup] node runtime"),
              std::vector<std::string>{"[startup] node runtime source=login-shell path=" + node.string()});
    EXPECT_EQ(testing::requests_to_core(environment.record_path(), "app.boot").size(), 1u);
}

// The gate scope also works without a display: the same five swap reports as on a real display, in
// order.
TEST(SmokeRun, TheGateScopeReportsEachSwapAndClosesTheWorkWindow) {
    auto environment = smoke_environment("gate");
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(desk.out_lines("[smoke-gate]"),
              (std::vector<std::string>{"[smoke-gate] atEntry work=closed entry=open",
                                        "[smoke-gate] afterSignIn work=open entry=closed alive=yes",
                                        "[smoke-gate] afterSignOut work=closed entry=open alive=yes",
                                        "[smoke-gate] afterQuickSwaps work=open entry=closed alive=yes",
                                        "[smoke-gate] closingTheWorkWindow"}));
    // Closing the work window runs the ordered teardown as a closed window does.
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"window-all-closed"});
    // A gate-scope run never sends the core's app.smoke check.
    EXPECT_TRUE(testing::requests_to_core(environment.record_path(), "app.smoke").empty());
}

// The test itself plays the running instance by taking the profile's single-instance lock.
TEST(BusyProfile, ASecondInstanceHandsItsLinkOverAndLeaves) {
    DeskEnvironment environment;
    environment.unset("DISPLAY");
    std::filesystem::create_directories(environment.profile_folder());
    // The running instance: whoever holds the profile's lock.
    const int lock = ::open((environment.profile_folder() / "single-instance.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // Among the flag and two links, only the first oxlen link is handed over. stdout has one line,
    // and the handoff file holds only that link.
    DeskProcess desk(environment, {"--flag", "oxlen://callback?code=x", "oxlen://later"});
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    ::close(lock);

    // The query part of the link is replaced by <redacted>, so the code never reaches the log.
    EXPECT_EQ(desk.out(), "[auth] handed oxlen://callback?<redacted> to the running instance\n");
    EXPECT_EQ(
        desk.err(),
        fmt::format("[startup] the \"travik-oru\" profile is already open in another instance ({}); one "
                    "instance per profile is what keeps two owners from interleaving the same journal. Use "
                    "another profile with TRAVIK_USER_DATA_DIR=<directory-name>, or run \"npm run dev\", "
                    "which defaults to its own profile.\n",
                    environment.profile_folder().string()));
    // The handoff file holds the link unredacted, for the running instance to complete the
    // sign-in.
    std::ifstream handoff(environment.profile_folder() / "travik" / "pending-auth-callback");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(handoff), {}), "oxlen://callback?code=x");
    // It stopped before any runtime: no core was ever started.
    EXPECT_FALSE(std::filesystem::exists(environment.record_path()));
}

// Same setup as above, with the secret in the fragment instead of the query.
TEST(BusyProfile, ALinkWithItsSecretInTheFragmentIsLoggedWithoutIt) {
    DeskEnvironment environment;
    environment.unset("DISPLAY");
    std::filesystem::create_directories(environment.profile_folder());
    const int lock = ::open((environment.profile_folder() / "single-instance.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    const std::string link = "oxlen://callback#access_token=sekrit-fragment&state=s";
    DeskProcess desk(environment, {link});
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    ::close(lock);

    // Everything after '#' is redacted in the log, and the token text must not appear on stderr
    // either.
    EXPECT_EQ(desk.out(), "[auth] handed oxlen://callback#<redacted> to the running instance\n");
    EXPECT_EQ(desk.err().find("sekrit"), std::string::npos) << desk.err();
    // The running instance still gets the whole link.
    std::ifstream handoff(environment.profile_folder() / "travik" / "pending-auth-callback");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(handoff), {}), link);
}

// The parameter is the signal number sent twice.
class SignalDuringASmokeRun : public ::testing::TestWithParam<int> {};

// The shutdown is delayed 400 ms. After the second signal, only one "[shutdown]" line may appear
// and only one "before-quit" teardown may run, and the exit must still be 0.
TEST_P(SignalDuringASmokeRun, RunsTheTeardownOnceAndExitsZero) {
    auto environment = smoke_environment();
    // A teardown slow enough for a second signal to arrive while it runs.
    environment.scenario({{"methods", {{"app.shutdown", {{"delayMs", 400}}}}}});
    DeskProcess desk(environment);
    // "[smoke-default-cli]" is the last smoke report line, so the signal arrives once the check
    // has finished.
    ASSERT_TRUE(desk.wait_for_out("[smoke-default-cli]")) << desk.out() << desk.err();
    desk.signal(GetParam());
    ASSERT_TRUE(desk.wait_for_err("[shutdown] a termination signal arrived; running the ordered teardown\n"));
    desk.signal(GetParam());
    ASSERT_EQ(desk.wait_exit(), 0) << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(desk.err_lines("[shutdown]").size(), 1u) << desk.err();
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"before-quit"});
}

// The name generator maps SIGTERM to "Term" and any other value to "Int".
INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringASmokeRun, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test_case) { return test_case.param == SIGTERM ? "Term" : "Int"; });

// After boot, a cue spawns a terminal running "sleep 600" in the test folder. The core's
// app.shutdown then fails.
TEST(OrderedShutdown, ACoreThatFailsItsTeardownLeavesTheShellToKillTheTerminals) {
    auto environment = smoke_environment();
    const json spawn = {{"request",
                         {{"name", "sleeper"},
                          {"role", "subagent"},
                          {"cliId", "shell"},
                          {"kickoffPrompt", ""},
                          {"workstationId", "ws-1"},
                          {"binaryPath", "/bin/sh"},
                          {"extraLaunchArgs", {"-c", "sleep 600"}},
                          {"workingDirectory", environment.folder().string()}}}};
    environment.scenario(
        {{"methods",
          {{"app.shutdown", {{"error", {{"code", "teardown-failed"}, {"message", "journal locked"}}}}}}},
         {"cues", {{{"after", "app.boot"}, {"request", {{"method", "pty.spawn"}, {"params", spawn}}}}}}});
    DeskProcess desk(environment);
    ASSERT_TRUE(desk.wait_for_out("[smoke-default-cli]")) << desk.out() << desk.err();
    ASSERT_TRUE(testing::eventually(
        [&] { return !testing::answers_from_shell(environment.record_path(), "pty.spawn").empty(); }));
    // On failure, the message shows the last recorded exchange, which holds the core's view of the
    // spawn.
    ASSERT_TRUE(testing::answers_from_shell(environment.record_path(), "pty.spawn")[0].value("ok", false))
        << environment.record().back().dump();
    // The program must still end cleanly. The shell must log that it kills the terminals itself
    // because the core's teardown failed.
    ASSERT_NO_FATAL_FAILURE(end_the_program(desk));
    EXPECT_NE(desk.err().find(
                  "[shutdown] teardown-failed: journal locked; tearing the terminals down from the shell\n"),
              std::string::npos)
        << desk.err();
}

}  // namespace
}  // namespace travik::app
