// travik-desk as a whole program on a virtual display (Xvfb): the splash, the work and sign-in windows as
// the X server shows them, the core swapping them, the refusal dialog, and closing windows the way a
// user's click on the close button does.
#include <fstream>

#include <gtest/gtest.h>

#include "desk_process.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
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

    desk.signal(SIGTERM);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.err();
    expect_clean_end(desk);
    EXPECT_EQ(triggers(environment), std::vector<std::string>{"before-quit"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, EntitledStart,
                         ::testing::ValuesIn(std::vector<KindCase>{{"development", "Oxlen — Dev"},
                                                                   {"release", "Oxlen — Release"},
                                                                   {"production", "Oxlen"}}),
                         [](const auto& info) { return info.param.kind; });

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
    [](const auto& info) { return info.param.name; });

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
