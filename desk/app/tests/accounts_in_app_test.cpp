// The sign-in window and the live quota inside travik-desk's own windows, on a virtual display, against the
// stand-in core: a signed-out start shows the sign-in window with its logo scene; "Entrar" asks the core for
// a login; the browser's callback, handed over by a second instance, signs in and the gate swaps to the work
// window. The title bar's quota meter shows the core's snapshot and follows the next one. Pictures are saved
// under <build>/desk/app/screenshots.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"
#include "screenshot.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::Screenshot;
using testing::XDisplay;

constexpr int kSignInWidth = 960;
constexpr int kSignInHeight = 820;
constexpr int kWorkWidth = 1440;
constexpr int kWorkHeight = 900;

std::optional<unsigned long> window_sized(XDisplay& x, int width, int height) {
    for (const auto& window : x.titled("Oxlen")) {
        if (window.width == width && window.height == height)
            return window.id;
    }
    return std::nullopt;
}

std::filesystem::path save(const Screenshot& shot, const std::string& name) {
    const auto picture = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / (name + ".png");
    std::filesystem::create_directories(picture.parent_path());
    EXPECT_TRUE(shot.save_png(picture));
    std::printf("[accounts] %s: %s\n", name.c_str(), picture.c_str());
    std::fflush(stdout);
    return picture;
}

// Pixels of the amber light the logo scene draws (its beams, glows and the lockup's chevrons) in the
// rectangle [x0, x1) × [y0, y1).
long amber_pixels(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto& p = shot.at(x, y);
            if (p.r > 150 && p.r > p.g + 40 && p.g > p.b + 25)
                ++count;
        }
    }
    return count;
}

// Pixels of the lockup's chevrons (a saturated orange in either theme) in the rectangle.
long chevron_pixels(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto& p = shot.at(x, y);
            if (p.r > 180 && p.g > 90 && p.g < 190 && p.b < 110 && p.r - p.b > 130)
                ++count;
        }
    }
    return count;
}

// Pixels of the "ok" level's green in the rectangle: the meter's percentage of a window far from its
// ceiling. Nothing else in the dark title bar is green.
long green_pixels(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto& p = shot.at(x, y);
            if (p.g > 140 && p.g > p.r + 45 && p.g > p.b + 35)
                ++count;
        }
    }
    return count;
}

// The page's forwarded commands on one channel, with their arguments.
std::vector<json> invokes_on(const DeskEnvironment& environment, const std::string& channel) {
    std::vector<json> out;
    for (const auto& invoke : testing::requests_to_core(environment.record_path(), "ipc.invoke")) {
        if (invoke["params"].value("channel", "") == channel)
            out.push_back(invoke["params"]["args"]);
    }
    return out;
}

// Types keys into a window through the X server, as a person at the keyboard would.
bool type_into(unsigned long window, const std::string& keys) {
    const std::string command = fmt::format("xdotool windowfocus {} key --delay 80 {}", window, keys);
    return std::system(command.c_str()) == 0;
}

TEST(SignInInApp, ASignedOutStartSignsInThroughTheBrowserCallbackAndOpensTheWorkWindow) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    environment.scenario({{"auth", {{"signedIn", false}, {"handoffPollMs", 50}}}});
    DeskProcess desk(environment);

    // The sign-in window, with the logo scene drawn in its frame.
    std::optional<unsigned long> signin;
    std::optional<Screenshot> shot;
    long amber = 0;
    long chevrons = 0;
    const bool drawn = testing::eventually([&] {
        signin = window_sized(x, kSignInWidth, kSignInHeight);
        if (!signin)
            return false;
        shot = Screenshot::of(*signin);
        if (!shot)
            return false;
        // The scene's light all around, and the lockup itself in the middle of the scene.
        amber = amber_pixels(*shot, 0, 0, kSignInWidth, 460);
        chevrons = chevron_pixels(*shot, kSignInWidth / 2 - 120, 150, kSignInWidth / 2, 320);
        return amber > 400 && chevrons > 60 && shot->distinct_colours() > 200;
    });
    ASSERT_TRUE(shot.has_value()) << "the sign-in window never showed: " << desk.out() << desk.err();
    save(*shot, "sign-in-window");
    ASSERT_TRUE(drawn) << "no logo scene in the sign-in window (" << amber << " amber pixels, " << chevrons
                       << " of the lockup)";
    EXPECT_FALSE(window_sized(x, kWorkWidth, kWorkHeight).has_value());

    // "Entrar" is the first stop of the keyboard: the core is asked for a sign-in by one-time code.
    ASSERT_TRUE(testing::eventually([&] { return !invokes_on(environment, "auth:environment").empty(); }));
    ASSERT_TRUE(type_into(*signin, "Tab Return"));
    ASSERT_TRUE(testing::eventually([&] { return !invokes_on(environment, "auth:start-login").empty(); }))
        << desk.err();
    EXPECT_EQ(invokes_on(environment, "auth:start-login")[0],
              json::array({{{"method", "otp"}, {"intent", "sign-in"}}}));

    // The browser returns through oxlen://: a second instance hands the link to this one and leaves.
    DeskProcess callback(environment, {"oxlen://callback?code=x"});
    ASSERT_EQ(callback.wait_exit(), 0) << callback.err();
    // Its lines are read once its output is closed: its exit can come before the reader took them.
    ASSERT_TRUE(callback.streams_closed());
    EXPECT_NE(callback.out().find("[auth] handed oxlen://callback?<redacted> to the running instance"),
              std::string::npos)
        << callback.out();
    EXPECT_EQ(callback.out().find("code=x"), std::string::npos);

    // The core took the link up and the gate swapped the windows.
    std::optional<unsigned long> work;
    ASSERT_TRUE(testing::eventually([&] {
        work = window_sized(x, kWorkWidth, kWorkHeight);
        return work.has_value() && !window_sized(x, kSignInWidth, kSignInHeight).has_value();
    })) << desk.out()
        << desk.err();
    EXPECT_FALSE(environment.record("auth-signed-in").empty());
    EXPECT_FALSE(std::filesystem::exists(environment.profile_folder() / "travik" / "pending-auth-callback"));
    // The window is mapped before the gate logs that its swap is over, so the line may come a moment later.
    ASSERT_TRUE(desk.wait_for_out("[auth] the gate is on the main window")) << desk.out();
    EXPECT_EQ(desk.out_lines("[auth] the gate is on the main window").size(), 1u) << desk.out();
    EXPECT_EQ(desk.out().find("code=x"), std::string::npos) << "the callback's code reached the log";
    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();

    testing::end_the_program(desk);
}

TEST(QuotaInApp, TheTitleBarMeterShowsTheCoresSnapshotAndFollowsTheNextOne) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    // The stand-in publishes its two snapshots in turn: the first far from any ceiling (green), the next
    // with a window at 94 % (red).
    environment.scenario({{"quota", {{"intervalMs", 2500}}}});
    DeskProcess desk(environment);

    const auto meter_green = [&](std::optional<Screenshot>& shot) -> std::optional<long> {
        const auto work = window_sized(x, kWorkWidth, kWorkHeight);
        if (!work)
            return std::nullopt;
        shot = Screenshot::of(*work);
        if (!shot)
            return std::nullopt;
        return green_pixels(*shot, kWorkWidth - 520, 6, kWorkWidth, 40);
    };

    std::optional<Screenshot> shot;
    ASSERT_TRUE(testing::eventually([&] { return meter_green(shot).value_or(0) > 8; }))
        << "the meter never showed the first snapshot: " << desk.out() << desk.err();
    save(*shot, "quota-meter-first");
    ASSERT_TRUE(testing::eventually([&] {
        const auto green = meter_green(shot);
        return green.has_value() && *green == 0;
    })) << "the meter never followed the next snapshot";
    save(*shot, "quota-meter-next");
    EXPECT_FALSE(invokes_on(environment, "quota:live-state").empty());
    EXPECT_FALSE(environment.record("quota-published").empty());
    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();

    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
