// The web UI's work frame inside travik-desk's own window, on a virtual display: the real program against
// the stand-in core, the page compiled into the program, its first commands answered by the core through
// the bridge, and a picture of the window that shows the frame (title bar, sidebar and content area in the
// theme's colours), not a blank page, the loading screen or the page's failure view.
#include <cstdio>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"
#include "screenshot.h"
#include "work_window.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::answered_ok;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::kSidebarWidth;
using testing::kTitleBarHeight;
using testing::kWorkHeight;
using testing::kWorkWidth;
using testing::Rgb;
using testing::Screenshot;
using testing::work_window;
using testing::XDisplay;

// The theme's colours (its oklch tokens in sRGB) of the three regions of the frame.
struct FrameColours {
    const char* theme;
    Rgb title_bar;
    Rgb sidebar;
    Rgb content;
};
constexpr FrameColours kThemes[] = {
    {"dark", {12, 13, 17}, {11, 12, 16}, {6, 7, 10}},
    {"light", {233, 235, 239}, {255, 255, 255}, {245, 247, 250}},
};

// What the picture shows of the frame, or why it is not the frame.
struct FrameReading {
    std::optional<std::string> theme;
    std::string why;
};

FrameReading read_frame(const Screenshot& shot) {
    if (shot.width() != kWorkWidth || shot.height() != kWorkHeight)
        return {std::nullopt, fmt::format("the window is {}x{}", shot.width(), shot.height())};
    // Text and icons are drawn: a blank page or a plain fill has a handful of colours at most.
    if (shot.distinct_colours() < 40)
        return {std::nullopt, fmt::format("only {} colours", shot.distinct_colours())};
    const auto [title_bar, title_share] =
        shot.dominant(kSidebarWidth + 60, 6, kWorkWidth - 200, kTitleBarHeight - 8);
    const auto [sidebar, sidebar_share] =
        shot.dominant(4, kTitleBarHeight + 12, kSidebarWidth - 12, kWorkHeight - 12);
    const auto [content, content_share] =
        shot.dominant(kSidebarWidth + 12, kTitleBarHeight + 12, kWorkWidth - 12, kWorkHeight - 12);
    const std::string seen =
        fmt::format("title bar ({},{},{}) {:.2f}, sidebar ({},{},{}) {:.2f}, content ({},{},{}) {:.2f}",
                    title_bar.r, title_bar.g, title_bar.b, title_share, sidebar.r, sidebar.g, sidebar.b,
                    sidebar_share, content.r, content.g, content.b, content_share);
    for (const auto& theme : kThemes) {
        if (title_bar.near(theme.title_bar, 1) && title_share > 0.8 && sidebar.near(theme.sidebar, 1) &&
            sidebar_share > 0.5 && content.near(theme.content, 1) && content_share > 0.5)
            return {theme.theme, seen};
    }
    return {std::nullopt, seen};
}

TEST(WorkFrame, TheWebUiFrameFillsTheWorkWindowAndItsFirstCommandReachesTheCore) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    DeskProcess desk(environment);

    // The page of the work window has loaded: the window host says so when the load finishes.
    ASSERT_TRUE(testing::eventually([&] { return testing::work_page_loaded(desk); }))
        << desk.out() << desk.err();

    // The page's first command went through the bridge and the gateway to the core as "ipc.invoke", and
    // the core answered it from its fixtures.
    std::vector<json> invokes;
    ASSERT_TRUE(testing::eventually([&] {
        invokes = testing::requests_to_core(environment.record_path(), "ipc.invoke");
        return !invokes.empty() && answered_ok(environment).contains(invokes[0]["id"].get<long>());
    })) << desk.err();
    const json& first = invokes[0];
    EXPECT_TRUE(first["params"]["channel"].is_string());
    EXPECT_TRUE(first["params"]["args"].is_array());
    EXPECT_TRUE(answered_ok(environment).at(first["id"].get<long>()))
        << "the stand-in core has no fixture for " << first["params"]["channel"];

    // The window shows the frame once the page has rendered its answers.
    std::optional<unsigned long> window;
    std::optional<Screenshot> shot;
    FrameReading reading;
    const bool framed = testing::eventually([&] {
        window = work_window(x);
        if (!window)
            return false;
        shot = Screenshot::of(*window);
        if (!shot)
            return false;
        reading = read_frame(*shot);
        return reading.theme.has_value();
    });
    ASSERT_TRUE(shot.has_value()) << "the work window never showed: " << desk.out() << desk.err();
    const auto picture = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / "work-frame.png";
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(shot->save_png(picture));
    std::printf("[work-frame] the work window's picture: %s (%s; the page's first command: %s)\n",
                picture.c_str(), reading.why.c_str(), first["params"]["channel"].dump().c_str());
    std::fflush(stdout);
    EXPECT_TRUE(framed) << "not the work frame: " << reading.why << "; see " << picture;

    // Every command the page sent on start was answered by the core, none refused for want of a fixture.
    for (const auto& invoke : testing::requests_to_core(environment.record_path(), "ipc.invoke")) {
        const auto answers = answered_ok(environment);
        const auto found = answers.find(invoke["id"].get<long>());
        if (found != answers.end()) {
            EXPECT_TRUE(found->second) << "refused: " << invoke["params"].dump();
        }
    }
    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();

    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
