// A workstation in travik-desk's own window on a virtual display, driven from its page the way a person
// would: the home's "Criar workstation", a folder, "Criar workstation" again; then a real shell runs in the
// maestro's pane, text typed into the pane (real keys through the X server) runs and its output shows,
// resizing the window changes the terminal's size, and after a reload of the page the pane shows its earlier
// output exactly once, then live output. The stand-in core starts the shell through "pty.spawn". A
// workstation also outlives its core: the core killed with SIGKILL and restarted by the supervisor, a reload
// of the page lists it again with its running terminals, and the next workstation takes a new id.
#include <signal.h>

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
using testing::kMaestroPane;
using testing::PageDriver;
using testing::Rect;
using testing::rect_of;
using testing::Rgb;
using testing::Screenshot;
using testing::XDisplay;

constexpr int kWorkWidth = 1440;
constexpr int kWorkHeight = 900;
// Bars the shell prints in 24-bit colour, so that the picture of the pane tells them apart from anything
// else.
constexpr Rgb kGreen{1, 254, 3};
constexpr Rgb kRed{254, 1, 3};

std::string bar_command(const Rgb& colour) {
    return fmt::format(R"(printf '\033[48;2;{};{};{}m%40s\033[0m\n' '')", colour.r, colour.g, colour.b);
}

TEST(WorkstationInApplication,
     AWorkstationCreatedFromThePageRunsARealShellThatTakesTypingResizesAndSurvivesAReload) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    environment.scenario({{"workstations", {{"program", "/bin/bash"}, {"folder", project.string()}}}});
    DeskProcess desk(environment);
    auto page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.out() << desk.err();

    // The home lets a workstation be created once the CLIs are checked; the draft asks for a folder.
    ASSERT_TRUE(testing::create_workstation(*page)) << page->last_error() << desk.err();

    // The draft became the workstation's grid, whose maestro runs the real shell in the chosen folder.
    EXPECT_EQ(page->evaluate("document.querySelector('.shell-workspace-path').textContent"),
              json(project.string()));
    ASSERT_TRUE(page->wait_until(kMaestroPane +
                                 ".querySelector('.terminal-pane-footer').dataset.paneState === 'playing'"))
        << "bash never became ready: " << desk.err();
    const auto spawns = testing::read_record(environment.record_path(), "workstation");
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0]["folderPath"], project.string());

    std::optional<unsigned long> window;
    ASSERT_TRUE(
        testing::eventually([&] { return (window = testing::development_work_window(x)).has_value(); }));
    const std::string id = std::to_string(*window);

    // A real click in the pane, then real keys.
    auto click_maestro = [&] { return testing::focus_maestro(*page, id); };
    auto type_line = [&](const std::string& text) {
        ASSERT_EQ(testing::run_program({"xdotool", "type", "--delay", "15", text}), 0);
        ASSERT_EQ(testing::run_program({"xdotool", "key", "Return"}), 0);
    };
    auto picture = [&] { return Screenshot::of(*window); };
    auto bands = [&](const Rgb& colour) {
        const auto pane = rect_of(*page, kMaestroPane);
        const auto shot = picture();
        return pane && shot ? shot->bands(pane->left, pane->top, pane->width, pane->height, colour) : -1;
    };

    ASSERT_TRUE(testing::eventually(click_maestro)) << page->last_error();
    type_line("stty size > size-1.txt; " + bar_command(kGreen));
    ASSERT_TRUE(testing::eventually([&] { return !testing::read_text(project / "size-1.txt").empty(); }))
        << "the typed command never ran";
    ASSERT_TRUE(testing::eventually([&] { return bands(kGreen) == 1; }))
        << "the pane never showed the output";
    const std::string first_size = testing::read_text(project / "size-1.txt");

    // A smaller window gives a smaller terminal.
    ASSERT_EQ(testing::run_program({"xdotool", "windowsize", id, "1240", "820"}), 0);
    ASSERT_TRUE(page->wait_until("window.innerWidth === 1240")) << page->last_error();
    // The terminal takes the new size once the page has fitted it, a moment after the window's: the command
    // is typed again, once its file is written anew, until its answer changes.
    std::string second_size;
    ASSERT_TRUE(testing::eventually([&] {
        std::filesystem::remove(project / "size-2.txt");
        type_line("stty size > size-2.txt");
        testing::eventually([&] { return !testing::read_text(project / "size-2.txt").empty(); },
                            std::chrono::seconds(15));
        second_size = testing::read_text(project / "size-2.txt");
        return !second_size.empty() && second_size != first_size;
    })) << "stty size stayed "
        << first_size;
    int rows_before = 0, columns_before = 0, rows_after = 0, columns_after = 0;
    ASSERT_EQ(std::sscanf(first_size.c_str(), "%d %d", &rows_before, &columns_before), 2);
    ASSERT_EQ(std::sscanf(second_size.c_str(), "%d %d", &rows_after, &columns_after), 2);
    EXPECT_LT(rows_after, rows_before);
    EXPECT_LT(columns_after, columns_before);

    // After a reload of the page the pane shows the earlier output once, from the backlog, then live output.
    ASSERT_TRUE(page->evaluate("setTimeout(() => location.reload(), 50), true"));
    ASSERT_TRUE(testing::show_workstation(*page, "ws-run-1")) << page->last_error();
    ASSERT_TRUE(testing::eventually([&] { return bands(kGreen) >= 1; })) << "the backlog never showed";
    ASSERT_TRUE(testing::eventually(click_maestro)) << page->last_error();
    type_line(bar_command(kRed));
    const bool red_shown = testing::eventually([&] { return bands(kRed) == 1; });
    if (!red_shown) {
        if (auto failed = picture())
            (void)failed->save_png(std::filesystem::path(TRAVIK_SCREENSHOT_DIR) /
                                   "workstation-terminals-failed.png");
    }
    ASSERT_TRUE(red_shown) << "live output never showed after the reload: " << bands(kRed) << " red bands";
    EXPECT_EQ(bands(kGreen), 1) << "the earlier output does not show exactly once";

    const auto shot = picture();
    ASSERT_TRUE(shot.has_value());
    const auto path = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / "workstation-terminals.png";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(shot->save_png(path));
    std::printf("[workstation] the window with the maestro's shell: %s (stty size %s then %s)\n",
                path.c_str(), first_size.substr(0, first_size.find('\n')).c_str(),
                second_size.substr(0, second_size.find('\n')).c_str());
    std::fflush(stdout);
    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();

    page.reset();
    testing::end_the_program(desk);
}

// The ids of the panes of the shown view, sorted.
const std::string kActivePanes =
    "[...document.querySelectorAll('.shell-view-active .terminal-pane')].map((p) => "
    "p.dataset.terminalId).sort()";
// The view keys the sidebar lists; a created workstation's view keeps its draft's key until the page is
// loaded again, when every view is keyed by its workstation's id.
const std::string kSidebarKeys =
    "[...document.querySelectorAll('.shell-sidebar-item')].map((b) => b.dataset.viewKey ?? null)";

TEST(WorkstationInApplication, AWorkstationOutlivesAKilledCoreAndTheNextOneTakesANewId) {
    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    environment.scenario(
        {{"workstations", {{"program", "/bin/bash"}, {"folder", project.string()}, {"subagents", 1}}}});
    DeskProcess desk(environment);
    auto page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.out() << desk.err();
    auto seen = [&](const std::string& expression) {
        const auto value = page->evaluate(expression, std::chrono::seconds(5));
        return value ? value->dump() : "nothing (" + page->last_error() + ")";
    };

    ASSERT_TRUE(testing::create_workstation(*page)) << page->last_error() << desk.err();
    ASSERT_TRUE(page->wait_until(kActivePanes + ".length === 2"))
        << "the maestro and the subagent never both showed; the view shows " << seen(kActivePanes);
    const auto panes = page->evaluate(kActivePanes);
    ASSERT_TRUE(panes.has_value()) << page->last_error();

    // The core that created the workstation dies without a word; the supervisor starts the next one, which
    // answers once it has said hello.
    const auto started = environment.record("started");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(::kill(started[0]["pid"].get<pid_t>(), SIGKILL), 0);
    ASSERT_TRUE(desk.wait_for_err("[sidecar] Started { generation: 2 }"))
        << "the core was never restarted: " << desk.err();

    // After a reload the page lists the workstation again and shows the same terminals in it.
    const std::string same_panes =
        fmt::format("JSON.stringify({}) === {}", kActivePanes, json(panes->dump()).dump());
    ASSERT_TRUE(page->evaluate("setTimeout(() => location.reload(), 50), true"));
    const bool shown = testing::show_workstation(*page, "ws-run-1", same_panes);
    ASSERT_TRUE(shown) << "after the reload the page never showed ws-run-1 with its terminals "
                       << panes->dump() << "; the sidebar lists " << seen(kSidebarKeys)
                       << " and the view shows " << seen(kActivePanes);

    // The next workstation takes a new id rather than the id of the one still running, and new terminals.
    ASSERT_TRUE(testing::create_workstation(*page)) << page->last_error() << desk.err();
    std::vector<std::string> created;
    for (const auto& entry : environment.record("workstation")) {
        if (entry.value("action", "") == "create")
            created.push_back(entry.value("workstationId", ""));
    }
    EXPECT_EQ(created, (std::vector<std::string>{"ws-run-1", "ws-run-2"}));
    EXPECT_TRUE(page->wait_until(
        fmt::format("(() => {{ const now = {}; const before = {}; return now.length === 2 && "
                    "now.every((id) => !before.includes(id)); }})()",
                    kActivePanes, panes->dump())))
        << "the new workstation does not show two terminals of its own; it shows " << seen(kActivePanes)
        << ", the first one had " << panes->dump();

    // Loaded once more, the page lists both, each under its own id.
    ASSERT_TRUE(page->evaluate("setTimeout(() => location.reload(), 50), true"));
    const std::string both = fmt::format(
        "{}.filter((k) => k?.startsWith('ws-run-')).sort().join() === 'ws-run-1,ws-run-2'", kSidebarKeys);
    EXPECT_TRUE(page->wait_until(both))
        << "the sidebar never listed ws-run-1 and ws-run-2; it lists " << seen(kSidebarKeys);

    page.reset();
    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
