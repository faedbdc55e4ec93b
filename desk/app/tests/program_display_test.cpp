// travik-desk as a whole program on a virtual display (Xvfb): the splash, the work and sign-in windows as
// the X server shows them, the core swapping them, the refusal dialog, and closing windows the way a
// user's click on the close button does.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "desk_process.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::end_the_program;
using testing::expect_clean_end;
using testing::triggers;
using testing::XDisplay;

constexpr int kSplashWidth = 420;
constexpr int kSplashHeight = 160;

bool shows(XDisplay& x, const std::string& title, int width, int height) {
    for (const auto& window : x.titled(title)) {
        if (window.width == width && window.height == height)
            return true;
    }
    return false;
}

struct KindCase {
    std::string kind;
    std::string title;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.kind;
}

class EntitledStart : public ::testing::TestWithParam<KindCase> {};

TEST_P(EntitledStart, ShowsTheSplashThenTheWorkWindowTitledByTheEnvironment) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    environment.set("TRAVIK_APP_ENVIRONMENT", GetParam().kind);
    // The core takes its time to boot, long enough to see the splash.
    environment.scenario({{"methods", {{"app.boot", {{"delayMs", 1500}}}}}});
    DeskProcess desk(environment);

    ASSERT_TRUE(testing::eventually([&] { return shows(x, GetParam().title, kSplashWidth, kSplashHeight); }))
        << desk.out() << desk.err();
    ASSERT_TRUE(testing::eventually([&] { return shows(x, GetParam().title, 1440, 900); })) << desk.err();
    EXPECT_TRUE(testing::eventually([&] { return x.titled(GetParam().title).size() == 1; }));
    EXPECT_TRUE(desk.wait_for_out("[auth] the gate is on the main window\n"));
    EXPECT_NE(desk.out().find("[startup] the core is booted\n[auth] the gate opened the work window\n"),
              std::string::npos)
        << desk.out();
    // The splash and the work window share one web context, so one network process serves the run.
    EXPECT_EQ(testing::running_children(desk.pid(), "WebKitNetworkProcess").size(), 1u);

    ASSERT_NO_FATAL_FAILURE(end_the_program(desk));
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"before-quit"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, EntitledStart,
                         ::testing::ValuesIn(std::vector<KindCase>{{"development", "Oxlen — Dev"},
                                                                   {"release", "Oxlen — Release"},
                                                                   {"production", "Oxlen"}}),
                         [](const auto& test_case) { return test_case.param.kind; });

TEST(SignedOutStart, ShowsTheSignInWindowWhichTheCoreSwapsForTheWorkWindow) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    environment.scenario(
        {{"answers", {{"auth.restore", {{"state", "signed-out"}}}}},
         {"cues",
          {{{"after", "auth.restore"},
            {"delayMs", 1500},
            {"request", {{"method", "window.applyAuthGate"}, {"params", {{"entitled", true}}}}}}}}});
    DeskProcess desk(environment);

    ASSERT_TRUE(testing::eventually([&] { return shows(x, "Oxlen", 960, 820); })) << desk.out() << desk.err();
    EXPECT_NE(desk.out().find("[auth] the gate opened the entry window\n"), std::string::npos);
    ASSERT_TRUE(desk.wait_for_out("[auth] the gate is on the main window\n")) << desk.out();
    ASSERT_TRUE(
        testing::eventually([&] { return shows(x, "Oxlen", 1440, 900) && !shows(x, "Oxlen", 960, 820); }));
    ASSERT_TRUE(testing::eventually([&] {
        return !testing::answers_from_shell(environment.record_path(), "window.applyAuthGate").empty();
    }));
    EXPECT_TRUE(
        testing::answers_from_shell(environment.record_path(), "window.applyAuthGate")[0].value("ok", false));

    // The user closes the work window: the teardown runs, then the program ends.
    for (const auto& window : x.titled("Oxlen"))
        x.request_close(window.id);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"window-all-closed"});
}

struct RefusalCase {
    std::string name;
    bool data_directory_unavailable;
    std::string text_start;  // the first line of the refusal text
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ShowsTheDialogHoldsTheExitAndEndsWithOneWhenItIsDismissed) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    environment.set("TRAVIK_SIDECAR_NODE", "/nonexistent/node");
    if (GetParam().data_directory_unavailable) {
        // Folders that cannot be created, not even by root: their parent is a plain file.
        const auto blocker = environment.folder() / "not-a-folder";
        std::ofstream(blocker) << "x";
        environment.set("HOME", (blocker / "home").string());
        environment.set("XDG_DATA_HOME", (blocker / "data").string());
    }
    DeskProcess desk(environment);

    ASSERT_TRUE(testing::eventually([&] { return !x.titled("Oxlen cannot start").empty(); }))
        << desk.out() << desk.err();
    // The splash went away, and with it the last window, yet the program keeps running for the dialog.
    ASSERT_TRUE(testing::eventually([&] { return x.titled("Oxlen").empty(); }));
    EXPECT_FALSE(desk.wait_exit(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(desk.err_lines("[startup] " + GetParam().text_start).size(), 1u) << desk.err();
    EXPECT_EQ(desk.err_lines("[startup] Oxlen").size(), 1u) << desk.err();

    for (const auto& dialog : x.titled("Oxlen cannot start"))
        x.request_close(dialog.id);
    ASSERT_EQ(desk.wait_exit(), 1) << desk.err();
    expect_clean_end(desk);
    EXPECT_FALSE(std::filesystem::exists(environment.record_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"NoNodeRuntime", false, "Oxlen cannot start: TRAVIK_SIDECAR_NODE points at /nonexistent/node"},
        {"NoDataDirectoryComesFirst", true,
         "Oxlen has nowhere to keep its data, and its core cannot start without a data directory."},
    }),
    [](const auto& test_case) { return test_case.param.name; });

// The processes still running (zombies aside) whose working directory is `folder`.
std::vector<pid_t> running_in(const std::filesystem::path& folder) {
    std::vector<pid_t> out;
    const auto wanted = std::filesystem::weakly_canonical(folder);
    for (const auto& process : testing::all_processes()) {
        std::error_code ignored;
        const auto cwd =
            std::filesystem::read_symlink("/proc/" + std::to_string(process.pid) + "/cwd", ignored);
        if (process.state != 'Z' && cwd == wanted)
            out.push_back(process.pid);
    }
    return out;
}

std::optional<unsigned long> work_window(XDisplay& x) {
    for (const auto& window : x.titled("Oxlen")) {
        if (window.width == 1440 && window.height == 900)
            return window.id;
    }
    return std::nullopt;
}

struct CloseDuringTeardownCase {
    std::string name;
    bool signal_first;  // SIGTERM starts the teardown; otherwise a first close of the window does
    std::string trigger;
};

void PrintTo(const CloseDuringTeardownCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosingTheWorkWindowDuringATeardown : public ::testing::TestWithParam<CloseDuringTeardownCase> {};

TEST_P(ClosingTheWorkWindowDuringATeardown, ClosesItButTheTeardownStillRunsToItsEnd) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    const json spawn = {{"request",
                         {{"name", "sleeper"},
                          {"role", "subagent"},
                          {"cliId", "shell"},
                          {"kickoffPrompt", ""},
                          {"workstationId", "ws-1"},
                          {"binaryPath", "/bin/sh"},
                          {"extraLaunchArgs", {"-c", "sleep 600"}},
                          {"workingDirectory", environment.folder().string()}}}};
    // A core slow to fail its teardown: the shell then kills the terminal itself.
    environment.scenario(
        {{"methods",
          {{"app.shutdown",
            {{"delayMs", 4000}, {"error", {{"code", "teardown-failed"}, {"message", "journal locked"}}}}}}},
         {"cues", {{{"after", "auth.restore"}, {"request", {{"method", "pty.spawn"}, {"params", spawn}}}}}}});
    DeskProcess desk(environment);
    ASSERT_TRUE(desk.wait_for_out("[auth] the gate is on the main window\n")) << desk.out() << desk.err();
    ASSERT_TRUE(testing::eventually(
        [&] { return !testing::answers_from_shell(environment.record_path(), "pty.spawn").empty(); }));
    ASSERT_TRUE(testing::answers_from_shell(environment.record_path(), "pty.spawn")[0].value("ok", false));
    // The terminal's program runs in the folder it was given.
    ASSERT_TRUE(testing::eventually([&] { return !running_in(environment.folder()).empty(); }));
    std::optional<unsigned long> window;
    ASSERT_TRUE(testing::eventually([&] { return (window = work_window(x)).has_value(); }));

    if (GetParam().signal_first) {
        desk.signal(SIGTERM);
        ASSERT_TRUE(
            desk.wait_for_err("[shutdown] a termination signal arrived; running the ordered teardown\n"));
    } else {
        x.request_close(*window);
        ASSERT_TRUE(testing::eventually(
            [&] { return !testing::requests_to_core(environment.record_path(), "app.shutdown").empty(); }));
    }
    // The user closes the window while the core still holds its answer: the window goes at once...
    x.request_close(*window);
    ASSERT_TRUE(testing::eventually([&] { return !work_window(x).has_value(); }));
    EXPECT_FALSE(desk.wait_exit(std::chrono::milliseconds(0)).has_value())
        << "the program ended before its teardown: " << desk.err();

    // ...and the program ends only after the whole teardown: the core's failure, the terminal killed by the
    // shell (gone when the program ends: whether the core heard of its exit before it was stopped is up to
    // the terminal's reader and not waited for), the core stopped.
    ASSERT_EQ(desk.wait_exit(), 0) << desk.err();
    EXPECT_EQ(running_in(environment.folder()), std::vector<pid_t>{});
    expect_clean_end(desk);
    EXPECT_EQ(
        desk.err_lines(
            "[shutdown] teardown-failed: journal locked; tearing the terminals down from the shell"),
        std::vector<std::string>{"[shutdown] teardown-failed: journal locked; tearing the terminals down "
                                 "from the shell"})
        << desk.err();
    const auto shutdowns = testing::requests_to_core(environment.record_path(), "app.shutdown");
    ASSERT_EQ(shutdowns.size(), 1u);
    EXPECT_EQ(shutdowns[0]["params"], (json{{"trigger", GetParam().trigger}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingTheWorkWindowDuringATeardown,
                         ::testing::ValuesIn(std::vector<CloseDuringTeardownCase>{
                             {"AfterASignal", true, "before-quit"},
                             {"ASecondTime", false, "window-all-closed"},
                         }),
                         [](const auto& test_case) { return test_case.param.name; });

// A termination signal while the core is still answering "app.boot": the boot fails because the program is
// shutting down, which is no refusal to start. Repeated, as the order of the boot's failure and the
// signal task's exit request varies from run to run.
TEST(SignalDuringBoot, EndsTheProgramWithoutTheCannotStartDialog) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        DeskEnvironment environment;
        environment.scenario({{"methods", {{"app.boot", {{"delayMs", 2000}}}}}});
        DeskProcess desk(environment);
        ASSERT_TRUE(testing::eventually([&] {
            return !testing::requests_to_core(environment.record_path(), "app.boot").empty();
        })) << desk.err();
        ASSERT_NO_FATAL_FAILURE(end_the_program(desk));
        EXPECT_TRUE(x.titled("Oxlen cannot start").empty());
        EXPECT_EQ(desk.err().find("Oxlen started, but its core did not."), std::string::npos) << desk.err();
        EXPECT_EQ(triggers(environment), std::vector<std::string>{"before-quit"});
    }
}

TEST(GateSmokeRun, SwapsRealWindowsAndReportsEachStep) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    environment.set("TRAVIK_SMOKE", "1");
    environment.set("TRAVIK_SMOKE_SCOPE", "gate");
    DeskProcess desk(environment);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.out() << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(desk.out_lines("[smoke-gate]"),
              (std::vector<std::string>{"[smoke-gate] atEntry work=closed entry=open",
                                        "[smoke-gate] afterSignIn work=open entry=closed alive=yes",
                                        "[smoke-gate] afterSignOut work=closed entry=open alive=yes",
                                        "[smoke-gate] afterQuickSwaps work=open entry=closed alive=yes",
                                        "[smoke-gate] closingTheWorkWindow"}));
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"window-all-closed"});
    // A smoke run has no splash.
    EXPECT_EQ(desk.out().find("in window splash"), std::string::npos);
}

}  // namespace
}  // namespace travik::app
