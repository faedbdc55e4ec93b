// Dictation in travik-desk's own window on a virtual display, with WebKit's mock microphone: the voice key
// held down (a real key through the X server) on a subagent's pane records, the stand-in core transcribes
// the recording into a shell command, and the command runs in the real shell of the pane: it writes a file
// and reports with travik-ctl, so that the office shows the subagent delivering to the Boss. Then the
// microphone proves to be the top frame's alone: a frame of the application's own origin, the camera and a
// page of another origin (the window refuses to go there) get nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"
#include "page_driver.h"
#include "screenshot.h"
#include "workstation_page.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::PageDriver;
using testing::Screenshot;
using testing::XDisplay;

const std::string kIndicator = "document.querySelector('.shell-view-active .voice-indicator')";
const std::string kSubagentPane =
    "document.querySelector('.shell-view-active .terminal-pane:not(.terminal-pane-orchestrator)')";

// A page expression that asks for a capture and answers the kinds of tracks it got, or the refusal's name.
std::string ask_for(const std::string& constraints, const std::string& navigator = "navigator") {
    return fmt::format(
        "{}.mediaDevices.getUserMedia({}).then((s) => {{ const k = s.getTracks().map((t) => "
        "t.kind).join(','); "
        "s.getTracks().forEach((t) => t.stop()); return k; }}, (e) => e.name)",
        navigator, constraints);
}

TEST(VoiceInApplication,
     TheVoiceKeyOnAPaneTypesTheTranscriptionIntoItsShellAndOnlyTheTopFrameHasTheMicrophone) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    environment.set("TRAVIK_MOCK_CAPTURE_DEVICES", "1");
    const json transcription = {
        {"outcome", "transcribed"},
        {"message", ""},
        {"panelText", "echo ditado-ok > ditado.txt && travik-ctl done --report 'Ditado entregue'"}};
    environment.scenario(
        {{"workstations", {{"program", "/bin/bash"}, {"folder", project.string()}, {"subagents", 1}}},
         {"voice", {{"transcription", transcription}}}});
    DeskProcess desk(environment);
    auto page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.out() << desk.err();

    ASSERT_TRUE(testing::create_workstation(*page)) << page->last_error() << desk.err();
    ASSERT_TRUE(page->wait_until(kSubagentPane +
                                 "?.querySelector('.terminal-pane-footer').dataset.paneState === 'playing'"))
        << "bash never became ready: " << desk.err();
    std::optional<unsigned long> window;
    ASSERT_TRUE(
        testing::eventually([&] { return (window = testing::development_work_window(x)).has_value(); }));
    const std::string id = std::to_string(*window);
    ASSERT_TRUE(testing::eventually([&] { return testing::focus_pane(*page, id, kSubagentPane); }))
        << page->last_error();

    // The stand-in core's voice settings: hold Right Option to speak, and send what comes back at once.
    ASSERT_EQ(testing::run_program({"xdotool", "keydown", "Alt_R"}), 0);
    const bool recorded =
        page->wait_until(kIndicator + ".dataset.voiceStatus === 'recording' && " + kIndicator +
                         ".querySelector('.voice-indicator-elapsed').textContent !== '0:00'");
    // The picture of the window once the indicator's red recording dot is on the screen.
    std::optional<Screenshot> shot;
    const bool shown =
        recorded && testing::eventually([&] {
            const auto dot = testing::rect_of(*page, kIndicator + ".querySelector('.voice-indicator-dot')");
            shot = Screenshot::of(*window);
            if (!dot || !shot || dot->width == 0)
                return false;
            const auto& pixel = shot->at(dot->left + dot->width / 2, dot->top + dot->height / 2);
            return pixel.r > pixel.g + 60 && pixel.r > pixel.b + 60;
        });
    ASSERT_EQ(testing::run_program({"xdotool", "keyup", "Alt_R"}), 0);
    ASSERT_TRUE(recorded) << "the voice key never started a recording: "
                          << page->evaluate(kIndicator + ".outerHTML").value_or(json()).dump() << desk.err();
    ASSERT_TRUE(shown) << "the recording indicator never showed on the screen";
    const auto picture = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / "dictation-recording.png";
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(shot->save_png(picture));
    std::printf("[voice] the window while the voice key is held: %s\n", picture.c_str());
    std::fflush(stdout);

    ASSERT_TRUE(testing::eventually([&] {
        return testing::read_text(project / "ditado.txt") == "ditado-ok\n";
    })) << "the transcription never ran in the shell: "
        << page->evaluate(kIndicator + ".outerHTML").value_or(json()).dump() << desk.err();
    EXPECT_TRUE(page->wait_until(kIndicator + ".dataset.voiceStatus === 'idle'"));
    const auto heard = environment.record("voice");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["mimeType"], "audio/mp4");
    EXPECT_EQ(heard[0]["container"], "mp4") << "the recording is a real MP4 file";
    EXPECT_GT(heard[0]["bytes"].get<int>(), 1000);

    // The subagent reported: the office shows it delivering to the Boss (or, after a further scene, waiting
    // for his review), saying its report.
    ASSERT_TRUE(page->evaluate("document.querySelector('.shell-office-button').click(), true"));
    const std::string row =
        "[...document.querySelectorAll('.office-row')].find((r) => r.textContent.startsWith('subagente-1'))";
    ASSERT_TRUE(page->wait_until(row + "?.textContent.includes('sala do Boss') && " + row +
                                 ".textContent.endsWith('“Ditado entregue”')"))
        << page->evaluate("document.querySelector('.office-view')?.textContent").value_or(json()).dump()
        << desk.err();
    ASSERT_TRUE(page->wait_until(
        "[...document.querySelectorAll('.office-bubble')].every((b) => b.dataset.placed === 'true') && "
        "[...document.querySelectorAll('.office-bubble')].some((b) => b.textContent === 'Ditado entregue')"));
    // The picture of the window once the office's dark room is on the screen.
    std::optional<Screenshot> office;
    ASSERT_TRUE(testing::eventually([&] {
        const auto stage = testing::rect_of(*page, "document.querySelector('.office-stage')");
        office = Screenshot::of(*window);
        if (!stage || !office || stage->width == 0)
            return false;
        const auto& pixel = office->at(stage->left + stage->width / 2, stage->top + stage->height / 2);
        return pixel.r < 90 && pixel.g < 90 && pixel.b < 90;
    })) << "the office never showed on the screen";
    const auto office_picture = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / "office-in-app.png";
    ASSERT_TRUE(office->save_png(office_picture));
    std::printf("[voice] the office after the dictated report: %s\n", office_picture.c_str());
    std::fflush(stdout);

    // A frame of the application's own origin asks through its own navigator: refused.
    const auto framed = page->evaluate(
        "new Promise((resolve) => { const f = document.createElement('iframe'); "
        "f.src = '/sign-in-logo-animation/index-transparent.html?theme=dark'; f.onload = () => resolve(f); "
        "document.body.appendChild(f); }).then((f) => " +
        ask_for("{ audio: true }", "f.contentWindow.navigator") + ")");
    EXPECT_EQ(framed, json("NotAllowedError")) << page->last_error();
    EXPECT_EQ(page->evaluate(ask_for("{ video: true }")), json("NotAllowedError")) << page->last_error();

    // The window never goes to another origin, so no page of one ever gets to ask. The page leaves on a timer
    // of more than a second, so that the driver's click does not count for it: a link the user follows goes
    // to the system's browser instead.
    const int elsewhere = testing::free_loopback_port();
    const std::string address = fmt::format("http://127.0.0.1:{}/", elsewhere);
    ASSERT_TRUE(
        page->evaluate(fmt::format("setTimeout(() => {{ location.href = '{}'; }}, 1500), true", address)));
    ASSERT_TRUE(testing::eventually([&] {
        return !desk
                    .err_lines(fmt::format(
                        "[shell] the window main kept its page from leaving for http://127.0.0.1:{}",
                        elsewhere))
                    .empty();
    })) << desk.err();
    EXPECT_EQ(page->evaluate("location.origin"), json("travik://localhost"));
    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();

    page.reset();
    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
