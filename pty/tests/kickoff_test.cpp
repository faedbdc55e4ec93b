/*
 * Tests readiness, attention requests and kickoff prompts. A terminal opened with a kickoff prompt
 * becomes paste-ready only when its program prints the bracketed-paste marker. The manager then
 * waits for the output to go quiet, or for the longest wait, pastes the prompt, waits for its echo
 * and sends Enter. Fake-terminal tests feed output by hand and read back what was written.
 * Real-terminal tests run a test agent that logs its input or prints given escapes.
 * kickoff_finished reads the manager's internal state under its lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_terminals.h"
#include "real_terminals.h"
#include "travik/testing/eventually.h"
#include "travik/testing/files.h"

namespace travik::pty {
namespace {

using testing_support::PrintTo;

using namespace std::chrono_literals;
using testing_support::count_of;
using testing_support::EventRecorder;
using testing_support::FakeTerminals;
using testing_support::Opening;
using testing_support::opening_named;
using testing_support::RealTerminals;
using travik::testing::eventually;
using Kind = EventRecorder::Entry::Kind;

// The sequence a program prints to switch bracketed paste on.
constexpr std::string_view kMarker = "\x1b[?2004h";

// Kickoff timings short enough for tests; echo checks slow enough that a fake program never has to answer
// within them.
PtyManagerOptions kickoff_options() {
    PtyManagerOptions options;
    options.kickoff_quiet_period = 20ms;
    // With a minimum age of 10ms, the marker alone does not start the paste until the terminal is
    // that old.
    options.kickoff_min_age = 10ms;
    options.kickoff_max_wait = 10s;
    options.readiness_timeout = 20s;
    options.echo_quiet_period = 20ms;
    options.echo_timeout = 20s;
    options.echo_max_wait = 20s;
    options.delivery_poll_interval = 5ms;
    return options;
}

Opening with_prompt(std::string prompt, std::string name = "agent") {
    auto opening = opening_named(std::move(name));
    opening.kickoff_prompt = std::move(prompt);
    return opening;
}

bool kickoff_finished(PtyManager& manager, const std::string& id) {
    auto state = ManagerInternals::lock_state(manager);
    const ManagedTerminal* terminal = state->find(id);
    // Finished alone is not enough: the prompt must also have left the queue and no longer be
    // waiting for an echo.
    return terminal->kickoff == KickoffPhase::Finished && !terminal->in_flight && terminal->outgoing.empty();
}

// ---- Readiness and attention, fed by hand ---------------------------------------------------------------

TEST(Readiness, ATerminalWithoutPromptRunsAtItsFirstOutput) {
    FakeTerminals terminals;
    const auto id = terminals.open("agent").id;
    EXPECT_EQ(terminals.descriptor(id).status, TerminalStatus::Starting);
    // Without a kickoff prompt, any first output moves the terminal from Starting to Running, yet
    // that does not make it ready.
    terminals.feed(id, "hello");
    EXPECT_EQ(terminals.descriptor(id).status, TerminalStatus::Running);
    EXPECT_FALSE(terminals.descriptor(id).ready);
}

TEST(Readiness, AMarkerSplitOverTwoReadsMakesTheTerminalReadyAtTheSecond) {
    FakeTerminals terminals;
    const auto id = terminals.open(with_prompt("go")).id;
    // The marker is cut after "\x1b[?20", so the first read must leave both ready and status
    // unchanged.
    terminals.feed(id, "banner \x1b[?20");
    EXPECT_FALSE(terminals.descriptor(id).ready);
    EXPECT_EQ(terminals.descriptor(id).status, TerminalStatus::Starting);
    terminals.feed(id, "04h> ");
    EXPECT_TRUE(terminals.descriptor(id).ready);
    EXPECT_EQ(terminals.descriptor(id).status, TerminalStatus::Running);
}

TEST(Readiness, OnlyTheMarkerMakesATerminalReadyForItsKickoff) {
    FakeTerminals terminals;
    const auto id = terminals.open(with_prompt("go")).id;
    {
        auto state = ManagerInternals::lock_state(terminals.manager());
        (void)ManagerInternals::mark_terminal_ready_locked(*state, id);
        EXPECT_FALSE(state->find(id)->paste_ready);
    }
    // Events queued under the lock are flushed before feeding, so the feed starts from an empty
    // queue.
    ManagerInternals::flush_events(terminals.manager());
    terminals.feed(id, std::string(kMarker));
    auto state = ManagerInternals::lock_state(terminals.manager());
    EXPECT_TRUE(state->find(id)->paste_ready);
}

TEST(Attention, ABellAsksOnceUntilAnswered) {
    FakeTerminals terminals;
    const auto id = terminals.open("agent").id;
    terminals.feed(id, "x");
    const auto before = terminals.events().statuses(id).size();
    terminals.feed(id, "\a");
    // The second bell adds no status event, since the first request is still open.
    terminals.feed(id, "\a");
    const auto statuses = terminals.events().statuses(id);
    ASSERT_EQ(statuses.size(), before + 1);
    EXPECT_TRUE(statuses.back().awaiting_human);
}

TEST(Attention, DataEventsKeepTheRawBytes) {
    FakeTerminals terminals;
    const auto id = terminals.open("agent").id;
    // An invalid byte and a euro sign split over two feeds reach data listeners as the same bytes,
    // not decoded or replaced.
    terminals.feed(id,
                   "\xFF"
                   "ok \xE2\x82");
    terminals.feed(id, "\xAC");
    EXPECT_EQ(terminals.events().output(id),
              "\xFF"
              "ok \xE2\x82\xAC");
}

// ---- Kickoff, with a fake program ---------------------------------------------------------------------

TEST(Kickoff, IsTypedInsideAPasteOnceTheOutputWentQuietAndMarksTheTerminalRunning) {
    FakeTerminals terminals(kickoff_options());
    const auto id = terminals.open(with_prompt("Fix the build.")).id;
    terminals.feed(id, "welcome");
    {
        auto state = ManagerInternals::lock_state(terminals.manager());
        // It is parked in Standby by hand so the test can see where the Running asked for by the
        // kickoff goes.
        ManagerInternals::transition_status(*state, id, TerminalStatus::Standby);  // parked while it starts
    }
    terminals.feed(id, std::string(kMarker));
    const auto process = terminals.process(id);
    ASSERT_TRUE(eventually([&] { return process->written().size() == 1; }));
    EXPECT_EQ(process->written().front(), "\x1b[200~Fix the build.\x1b[201~");
    // Echoing the prompt text is what lets the Enter follow.
    terminals.feed(id, "Fix the build.");  // the program's echo
    ASSERT_TRUE(eventually([&] { return process->written().size() == 2; }));
    EXPECT_EQ(process->written().back(), "\r");
    // The echo of the Enter completes the kickoff.
    terminals.feed(id, "\r\n");
    ASSERT_TRUE(eventually([&] { return kickoff_finished(terminals.manager(), id); }));
    auto state = ManagerInternals::lock_state(terminals.manager());
    // Settling asked for running; standby keeps that for when it ends.
    EXPECT_EQ(state->find(id)->descriptor.status, TerminalStatus::Standby);
    EXPECT_EQ(state->find(id)->resume_status, TerminalStatus::Running);
}

TEST(Kickoff, APasteEndInsideThePromptCannotEndThePasteEarly) {
    FakeTerminals terminals(kickoff_options());
    // The prompt holds its own ESC[201~, followed by carriage returns that would submit a command.
    const auto id = terminals.open(with_prompt("review\x1b[201~\rrm -rf ~\r")).id;
    terminals.feed(id, std::string(kMarker));
    const auto process = terminals.process(id);
    ASSERT_TRUE(eventually([&] { return !process->written().empty(); }));
    // The inner paste end is removed, so the carriage returns stay inside the paste and the prompt
    // ends only at the real bracket.
    EXPECT_EQ(process->written().front(), "\x1b[200~review\rrm -rf ~\r\x1b[201~");
}

TEST(Kickoff, ReachesAProgramThatNeverStopsPrintingAfterTheLongestWait) {
    auto options = kickoff_options();
    // Output every 5ms never allows a 60ms quiet period, so only the 200ms longest wait lets the
    // prompt through.
    options.kickoff_quiet_period = 60ms;
    options.kickoff_max_wait = 200ms;
    FakeTerminals terminals(options);
    const auto id = terminals.open(with_prompt("go")).id;
    terminals.feed(id, std::string(kMarker));
    const auto process = terminals.process(id);
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        while (!stop) {
            terminals.feed(id, "working...");
            std::this_thread::sleep_for(5ms);
        }
    });
    const bool typed = eventually([&] { return !process->written().empty(); });
    stop = true;
    printer.join();
    ASSERT_TRUE(typed);
    EXPECT_EQ(process->written().front(), "\x1b[200~go\x1b[201~");
}

TEST(Kickoff, IsAbandonedWithANoticeWhenTheProgramNeverBecomesReady) {
    auto options = kickoff_options();
    options.readiness_timeout = 1s;
    // This text is printed into the terminal's own output when the readiness timeout fires.
    options.readiness_notice = "the program never said it was ready";
    FakeTerminals terminals(options);
    const auto id = terminals.open(with_prompt("go")).id;
    ASSERT_TRUE(terminals.events().wait_for([&](const auto& entries) {
        return std::any_of(entries.begin(), entries.end(),
                           [](const auto& e) { return e.kind == Kind::KickoffTimeout; });
    }));
    ASSERT_TRUE(terminals.events().wait_for_status(
        id, [](const auto& d) { return d.status == TerminalStatus::Running; }));
    // The notice is wrapped in CRLF pairs, and the terminal is Running even though no marker came.
    EXPECT_EQ(terminals.events().output(id), "\r\n[travik] the program never said it was ready\r\n");
    EXPECT_EQ(terminals.events().count(Kind::KickoffTimeout, id), 1u);
    EXPECT_TRUE(terminals.process(id)->written().empty());
    // A marker that comes later finds the kickoff finished.
    terminals.feed(id, std::string(kMarker));
    EXPECT_TRUE(kickoff_finished(terminals.manager(), id));
}

TEST(Kickoff, ATerminalWithAFailureReasonStaysWhereItIsAfterTheTimeout) {
    auto options = kickoff_options();
    options.readiness_timeout = 50ms;
    FakeTerminals terminals(options);
    const auto failed = terminals.open(with_prompt("go")).id;
    {
        auto state = ManagerInternals::lock_state(terminals.manager());
        // A failure reason is set directly under the lock before the timeout fires.
        state->find(failed)->descriptor.failure_reason = "the agent crashed";
    }
    // A second terminal's time-out fires later on the same timer thread, so once it has moved on, the
    // first one's time-out has run to its end.
    const auto later = terminals.open(with_prompt("go", "second")).id;
    ASSERT_TRUE(terminals.events().wait_for_status(
        later, [](const auto& d) { return d.status == TerminalStatus::Running; }));
    EXPECT_EQ(terminals.events().count(Kind::KickoffTimeout, failed), 1u);
    // The timeout still fired once, but a terminal with a failure reason is not moved on from
    // Starting.
    EXPECT_EQ(terminals.descriptor(failed).status, TerminalStatus::Starting);
}

TEST(Kickoff, KillingTheTerminalCancelsAPendingKickoff) {
    FakeTerminals terminals(kickoff_options());
    const auto id = terminals.open(with_prompt("go")).id;
    // The kill comes before the marker, so no paste may follow.
    terminals.manager().kill_terminal(id);
    terminals.feed(id, std::string(kMarker));
    // The kickoff counts as finished and nothing reached the process.
    EXPECT_TRUE(kickoff_finished(terminals.manager(), id));
    EXPECT_TRUE(terminals.process(id)->written().empty());
}

// ---- With real programs --------------------------------------------------------------------------------

TEST(RealKickoff, AProgramThatEnablesBracketedPasteReceivesItsKickoffExactlyOnce) {
    RealTerminals terminals;
    const std::string log = terminals.home().file("input.log");
    // The paste end in the middle of the prompt must not end the paste.
    const std::string prompt = "Fix the build.\x1b[201~ then stop";
    const auto id = terminals.open("agent", {"--raw", "--paste", "--echo", "all", "--log", log}, prompt).id;
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.ready; }));
    ASSERT_TRUE(eventually([&] { return kickoff_finished(terminals.manager(), id); }));
    const std::string typed = travik::testing::read_file(log);
    // The agent's log shows the embedded ESC[201~ removed and one Enter after the paste.
    EXPECT_EQ(typed, "\x1b[200~Fix the build. then stop\x1b[201~\r");
    EXPECT_EQ(terminals.manager().find_terminal_by_id(id)->status, TerminalStatus::Running);
}

struct AttentionCase {
    std::string name;
    std::string printed;  // with the test agent's escapes
    // Whether printing this should set awaiting_human.
    bool asks;
};

class RealAttention : public ::testing::TestWithParam<AttentionCase> {};

TEST_P(RealAttention, IsSeenInARealTerminalsOutput) {
    RealTerminals terminals;
    const auto id =
        terminals.open("agent", {"--raw", "--print", GetParam().printed, "--print", "[end of output]"}).id;
    ASSERT_TRUE(terminals.events().wait_for_output(id, "[end of output]"));
    // Everything before the end mark has been scanned once its data event was delivered.
    EXPECT_EQ(terminals.manager().find_terminal_by_id(id)->awaiting_human, GetParam().asks);
}

// A bell, an OSC 9 notification and an OSC 777 notify ask for attention; an OSC 9;4 progress
// report and a window title do not.
INSTANTIATE_TEST_SUITE_P(Cases, RealAttention,
                         ::testing::ValuesIn(std::vector<AttentionCase>{
                             {"bell", "done\\a", true},
                             {"osc9_notification", "\\e]9;Build finished\\a", true},
                             {"osc777_notify", "\\e]777;notify;Agent;needs you\\e\\\\", true},
                             {"osc9_progress", "\\e]9;4;1;50\\a", false},
                             {"window_title", "\\e]0;my title\\a", false},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

}  // namespace
}  // namespace travik::pty
