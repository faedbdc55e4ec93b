// A window whose web content process ended: how often it loads its page again before it shows the failure
// view instead, per window and over time; and the handler the program installs, on the headless window host.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "travik/renderer/host_adapters.h"
#include "travik/renderer/recovery.h"
#include "travik/testing/eventually.h"
#include "travik/webshell/headless.h"

namespace travik::renderer {
namespace {

using namespace std::chrono_literals;
using testing::CapturedOutput;

// One termination of a window's web content process: the window it hit, when it happened and the
// step the recovery is expected to answer.
struct Termination {
    std::string window;
    // An offset added to the test's fixed start time, so that at 0 is the moment of the case's
    // first termination.
    std::chrono::milliseconds at;  // since the first
    RecoveryStep step;
};

// A named row of the table: its terminations are fed to one fresh `RendererRecovery` in the order
// listed, with the clock moved forward before each one.
struct RecoveryCase {
    std::string name;
    std::vector<Termination> terminations;
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, ReloadsAFewTimesAMinuteThenShowsTheFailureView) {
    // The clock is fixed and never the real one, so each termination happens exactly at start plus
    // its offset, and the 60 s edges can be checked to the millisecond.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    auto now = start;
    // The lambda captures `now` by reference, so setting `now` below moves the recovery's clock
    // without rebuilding it.
    RendererRecovery recovery([&] { return now; });
    for (const auto& t : GetParam().terminations) {
        now = start + t.at;
        EXPECT_EQ(recovery.after_termination(t.window), t.step)
            << t.window << " at " << t.at.count() << " ms";
    }
}

constexpr auto reload = RecoveryStep::reload;
constexpr auto failure = RecoveryStep::failure_view;

// Terminations that ended in the failure view do not count towards the limit. In
// AReloadAMinuteOldNoLongerCounts, at 60 s the reload at 0 s has just dropped out, which leaves
// only the reloads at 1 s and 2 s, so it reloads. At 60.5 s the reloads at 1, 2 and 60 s make
// three, so it shows the failure view. At 63 s the reloads at 60, 61 and 62 s make three again.
INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    ::testing::ValuesIn(std::vector<RecoveryCase>{
        {"FourEndsInASecond",
         {{"main", 0ms, reload},
          {"main", 300ms, reload},
          {"main", 600ms, reload},
          {"main", 900ms, failure},
          {"main", 1200ms, failure}}},
        {"FourEndsJustWithinAMinute",
         {{"main", 0s, reload}, {"main", 20s, reload}, {"main", 40s, reload}, {"main", 59999ms, failure}}},
        {"AReloadAMinuteOldNoLongerCounts",
         {{"main", 0s, reload},
          {"main", 1s, reload},
          {"main", 2s, reload},
          {"main", 3s, failure},
          {"main", 60s, reload},
          {"main", 60500ms, failure},
          {"main", 61s, reload},
          {"main", 62s, reload},
          {"main", 63s, failure}}},
        {"OneEndAMinuteReloadsForEver",
         {{"main", 0s, reload},
          {"main", 30s, reload},
          {"main", 60s, reload},
          {"main", 90s, reload},
          {"main", 120s, reload},
          {"main", 150s, reload}}},
        {"EachWindowCountsItsOwn",
         {{"main", 0s, reload},
          {"main", 1s, reload},
          {"main", 2s, reload},
          {"signin", 3s, reload},
          {"menubar", 3s, reload},
          {"main", 4s, failure},
          {"signin", 5s, reload}}},
    }),
    [](const auto& p) { return p.param.name; });

// Reads the failure view as text: the alert root, the reason and the reload button's handler must
// all be present.
TEST(FailureView, IsTheRootFailureViewWithItsReasonAndReloadButton) {
    const std::string document = failure_view_document();
    for (const char* text :
         {"class=\"app-render-failure\" role=\"alert\"",
          "A interface encontrou um erro e não pôde continuar.",
          "O processo que mostra esta janela parou 4 vezes em menos de um minuto.",
          "Recarregue para voltar ao app. Os terminais já abertos continuam vivos no processo principal.",
          "onclick=\"location.reload()\">Recarregar</button>"})
        EXPECT_NE(document.find(text), std::string::npos) << text;
    // A leftover `{message}` would mean a placeholder that was never filled in.
    EXPECT_EQ(document.find("{message}"), std::string::npos);
    // Nothing is loaded from anywhere: it shows whatever fails.
    EXPECT_EQ(document.find("src="), std::string::npos);
    EXPECT_EQ(document.find("href="), std::string::npos);
}

// Counts non-overlapping matches: each search starts just past the end of the previous match.
std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

// Runs on its own thread while the host's event loop runs, because each check waits for work that
// the loop does.
void drive_to_the_failure_view(const webshell::AppHandle& handle) {
    webshell::WindowDefinition definition;
    definition.label = "main";
    auto window = handle.create_window(definition);
    ASSERT_TRUE(window.ok()) << window.error().message;
    auto record = [&] { return webshell::headless::record(*window).value(); };
    auto end = [&](webshell::WebProcessTermination reason) {
        ASSERT_TRUE(webshell::headless::end_page_process(*window, reason).ok());
    };
    // Three crashes, and after each one the reload count must reach the number of ends so far
    // before the next end is sent.
    for (std::uint32_t ended = 1; ended <= 3; ++ended) {
        end(webshell::WebProcessTermination::crashed);
        EXPECT_TRUE(travik::testing::eventually([&] { return record().reloads == ended; }))
            << "reload " << ended << " never came";
    }
    // After three reloads no failure view is shown yet.
    EXPECT_FALSE(record().error_page);
    // The fourth end has a different reason from the first three but still counts: the failure
    // view replaces the page and no fourth reload happens.
    end(webshell::WebProcessTermination::exceeded_memory_limit);
    EXPECT_TRUE(travik::testing::eventually([&] { return record().error_page.has_value(); }));
    EXPECT_EQ(record().error_page, failure_view_document());
    EXPECT_EQ(record().reloads, 3u) << "no fourth reload";

    // The person's "Recarregar" loads the page; a process the host ended stays ended. What the handler
    // posts runs before the record is read, which is queued after it.
    ASSERT_TRUE(window->reload().ok());
    EXPECT_FALSE(record().error_page);
    end(webshell::WebProcessTermination::terminated_by_host);
    // The count is 4 because of the reload the person asked for; ending the process by the host
    // adds no reload and no failure view.
    EXPECT_EQ(record().reloads, 4u);
    EXPECT_FALSE(record().error_page);
}

// The installed handler on a headless host: the window's page loads again after each end, until the
// failure view takes its place; a process the host itself ended is only reported.
TEST(RecoveryHandler, ReloadsTheWindowThenShowsTheFailureView) {
    // This clock also never moves, so all four ends fall within one minute however slowly the
    // headless host runs.
    const auto start = std::chrono::steady_clock::now();
    auto recovery = std::make_shared<RendererRecovery>([start] { return start; });
    auto built = webshell::ApplicationBuilder()
                     .backend(webshell::BackendKind::headless)
                     .asset_scheme("app",
                                   [](const webshell::SchemeRequest&) {
                                       // Every request on the app scheme gets the same small page,
                                       // so each reload has something to load.
                                       return webshell::SchemeResponse{200, {}, "<p>page</p>"};
                                   })
                     .on_web_process_terminated(web_process_terminated_handler(recovery))
                     .build();
    ASSERT_TRUE(built.ok()) << built.error().message;
    webshell::Application app = std::move(built).value();

    // Captures both streams so the handler's log lines can be counted after the run.
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput err(STDERR_FILENO);
    std::thread driver;
    auto status = app.run([&](webshell::AppHandle& handle, webshell::RunEvent& event) {
        if (event.kind != webshell::RunEvent::Kind::ready)
            return;
        // The ready callback has to return for the loop to keep running, so the driving happens on
        // another thread that asks the app to exit once it is done.
        driver = std::thread([handle] {
            drive_to_the_failure_view(handle);
            (void)handle.request_exit(0);
        });
    });
    // `run` returns only after the exit request, so the join waits for a driver that has already
    // finished.
    if (driver.joinable())
        driver.join();
    ASSERT_TRUE(status.ok());

    const std::string lines = out.finish();
    const std::string warnings = err.finish();
    // One reload line for each of the three crashes and none for any later end.
    EXPECT_EQ(occurrences(lines,
                          "[renderer] window main loads its page again after its web content process "
                          "ended\n"),
              3u)
        << lines;
    // Every end is reported: three crashes, the memory limit and the one the host ended.
    EXPECT_EQ(occurrences(warnings, "[renderer-gone] the web content process of window main terminated\n"),
              5u)
        << warnings;
    EXPECT_NE(
        warnings.find("[renderer-gone] window main shows its failure view: its web content process ended "
                      "4 times within 60 s\n"),
        std::string::npos)
        << warnings;
}

}  // namespace
}  // namespace travik::renderer
