// The work window of travik-desk on a virtual display when its WebKit web process dies (the test kills the
// real one, a child of the program): the window loads its page again and its terminal shows its output
// again, since the terminals live on in the shell; and a page whose process keeps dying ends on the
// failure view with its "Recarregar" after a few reloads instead of reloading for ever.
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <set>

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
using testing::Rgb;
using testing::Screenshot;
using testing::XDisplay;

// The WebKit web processes the program started.
std::vector<pid_t> web_processes_of(pid_t program) {
    return testing::running_children(program, "WebKitWebProcess");
}

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

const std::string kGone = "[renderer-gone] the web content process of window main terminated\n";
const std::string kReloaded =
    "[renderer] window main loads its page again after its web content process ended\n";
const std::string kFailureView =
    "[renderer-gone] window main shows its failure view: its web content process ended 4 times within 60 s\n";

const std::string kPageLoaded = "[renderer] Finished travik://localhost/index.html in window main\n";

// Once the work window's page has loaded `loads` times, kills the program's web processes that are not in
// `killed`, the way a page ends its own process while it runs (a process killed while it is being
// launched takes the whole program down inside WebKit); true once the window heard of the end, the
// `ends`-th "[renderer-gone]" line.
bool kill_the_page_process(const DeskProcess& desk, std::set<pid_t>& killed, std::size_t loads,
                           std::size_t ends) {
    std::vector<pid_t> fresh;
    const bool found = testing::eventually([&] {
        if (count_of(desk.out(), kPageLoaded) < loads)
            return false;
        fresh.clear();
        for (pid_t pid : web_processes_of(desk.pid()))
            if (!killed.count(pid))
                fresh.push_back(pid);
        return !fresh.empty();
    });
    if (!found)
        return false;
    for (pid_t pid : fresh) {
        ::kill(pid, SIGKILL);
        killed.insert(pid);
    }
    return testing::eventually([&] { return count_of(desk.err(), kGone) == ends; });
}

constexpr Rgb kGreen{1, 254, 3};
// The failure view's ground, the dark theme's canvas.
constexpr Rgb kCanvas{6, 7, 10};

TEST(RendererRecoveryInApplication, AKilledWebProcessReloadsTheWorkWindowWhoseTerminalShowsItsOutputAgain) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    // The maestro prints one green bar and then waits: what the pane shows after the reload can only come
    // from the shell's replay of its output.
    environment.scenario(
        {{"workstations",
          {{"program", "/bin/sh"},
           {"args", {"-c", "printf '\\033[48;2;1;254;3m%40s\\033[0m\\n' ''; exec sleep 600"}},
           {"folder", project.string()}}}});
    DeskProcess desk(environment);
    auto page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.out() << desk.err();
    ASSERT_TRUE(testing::create_workstation(*page)) << page->last_error() << desk.err();

    std::optional<unsigned long> window;
    ASSERT_TRUE(
        testing::eventually([&] { return (window = testing::development_work_window(x)).has_value(); }));
    auto green_bands = [&] {
        const auto pane = testing::rect_of(*page, kMaestroPane);
        const auto shot = Screenshot::of(*window);
        return pane && shot ? shot->bands(pane->left, pane->top, pane->width, pane->height, kGreen) : -1;
    };
    ASSERT_TRUE(testing::eventually([&] { return green_bands() == 1; })) << "the pane never showed the bar";

    std::set<pid_t> killed;
    ASSERT_TRUE(kill_the_page_process(desk, killed, 1, 1)) << desk.err();

    // The page answers again, from a new process, and shows the workstation's terminal with its bar. The
    // inspector's session of the ended process hears nothing more; a new one reaches the new page.
    page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << "no page in the window any more\n" << desk.out() << desk.err();
    ASSERT_TRUE(testing::show_workstation(*page, "ws-run-1"))
        << "the page never answered again: " << page->last_error() << "\n"
        << desk.err();
    ASSERT_TRUE(testing::eventually([&] { return green_bands() == 1; }))
        << "the terminal's output never showed again after the reload: " << green_bands() << " bars";
    EXPECT_FALSE(web_processes_of(desk.pid()).empty());
    EXPECT_EQ(count_of(desk.out(), kReloaded), 1u) << desk.out();
    EXPECT_EQ(count_of(desk.err(), kGone), 1u) << desk.err();
    EXPECT_EQ(count_of(desk.err(), kFailureView), 0u) << desk.err();
    EXPECT_EQ(testing::read_record(environment.record_path(), "workstation").size(), 1u)
        << "the reload created or closed a workstation";

    page.reset();
    testing::end_the_program(desk);
}

TEST(RendererRecoveryInApplication, APageWhoseProcessKeepsDyingEndsOnTheFailureViewNotInALoop) {
    XDisplay x;
    ASSERT_TRUE(x.open());
    DeskEnvironment environment;
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    DeskProcess desk(environment);
    auto page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.out() << desk.err();
    const std::string sidebar =
        "document.querySelector('[aria-label=\"Navegação de workstations\"]') !== null";
    ASSERT_TRUE(page->wait_until(sidebar)) << page->last_error();

    // Each time the window's page comes back with a new process, that process dies at once, as it would
    // for a page that brings its own process down whenever it runs.
    std::set<pid_t> killed;
    for (std::size_t end = 1; end <= 3; ++end) {
        ASSERT_TRUE(kill_the_page_process(desk, killed, end, end)) << "end " << end << "\n" << desk.err();
        ASSERT_TRUE(testing::eventually([&] { return count_of(desk.out(), kReloaded) == end; }))
            << "reload " << end << " never came\n"
            << desk.out();
    }
    ASSERT_TRUE(kill_the_page_process(desk, killed, 4, 4)) << desk.err();
    ASSERT_TRUE(desk.wait_for_err(kFailureView)) << desk.err();
    // The inspector's session of the ended process hears nothing more; a new one reaches the window's page.
    page = std::make_unique<PageDriver>(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page->ready()) << desk.err();

    const std::string failure = "document.querySelector('.app-render-failure[role=\"alert\"]')";
    ASSERT_TRUE(page->wait_until(failure + " !== null && " + failure +
                                 ".querySelector('button').textContent === 'Recarregar'"))
        << "the failure view never showed: " << page->last_error();
    EXPECT_EQ(page->evaluate(failure + ".querySelector('h1').textContent"),
              json("A interface encontrou um erro e não pôde continuar."));
    EXPECT_EQ(count_of(desk.out(), kReloaded), 3u) << "the window reloaded past its limit:\n" << desk.out();

    std::optional<unsigned long> window;
    ASSERT_TRUE(
        testing::eventually([&] { return (window = testing::development_work_window(x)).has_value(); }));
    // The window shows it: its text on the view's dark ground, not a blank page.
    std::optional<Screenshot> shot;
    EXPECT_TRUE(testing::eventually([&] {
        shot = Screenshot::of(*window);
        return shot && shot->distinct_colours() >= 20 &&
               shot->dominant(0, 0, shot->width(), shot->height()).first.near(kCanvas, 6);
    })) << "the window does not show the failure view";
    if (shot) {
        const auto path = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / "renderer-failure-view.png";
        std::filesystem::create_directories(path.parent_path());
        if (shot->save_png(path))
            std::printf("[renderer-recovery] the window's failure view: %s\n", path.c_str());
    }

    // "Recarregar" brings the work window back when the person asks for it.
    ASSERT_TRUE(page->evaluate(failure + ".querySelector('button').click(), true"));
    ASSERT_TRUE(page->wait_until(sidebar + " && " + failure + " === null"))
        << "the work page never came back: " << page->last_error();
    EXPECT_EQ(count_of(desk.err(), kGone), 4u) << desk.err();

    page.reset();
    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
