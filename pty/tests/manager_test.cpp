/*
 * Tests the manager's own rules on fake terminals: the full table of status transitions, marking
 * terminals ready, serial delivery of events to listeners, the registry of ids, exits and removal,
 * and how writes and resizes are routed. Most tests take the state lock through ManagerInternals
 * and set or read a ManagedTerminal directly. They clear state->events first, so only the events
 * of the call under test remain to be checked.
 */
#include "travik/pty/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_terminals.h"

namespace travik::pty {
namespace {

using testing_support::PrintTo;

using namespace std::chrono_literals;
using testing_support::EventRecorder;
using testing_support::FakeTerminals;
using Kind = EventRecorder::Entry::Kind;
using S = TerminalStatus;

// ---- Status transitions -------------------------------------------------------------------------------

struct TransitionCase {
    S current;
    S target;
    char outcome;  // 'A' applied, 'R' refused, 'H' held in standby (target recorded for later)
};

// Lets gtest print a case as "<current> to <target>" instead of raw bytes.
void PrintTo(const TransitionCase& test_case, std::ostream* out) {
    *out << status_text(test_case.current) << " to " << status_text(test_case.target);
}

std::vector<TransitionCase> transition_table() {
    const S statuses[] = {S::Starting, S::Running, S::Idle, S::Standby, S::Closing, S::Exited};
    // Rows: current status; columns: target, in the order above.
    const char* rows[] = {"AAAAAA", "ARAAAA", "AARAAA", "HHHRAA", "RRRRRA", "RRRRRR"};
    std::vector<TransitionCase> cases;
    // Six statuses give 36 cases, one for each current and target pair.
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column)
            cases.push_back({statuses[row], statuses[column], rows[row][column]});
    }
    return cases;
}

class Transitions : public testing::TestWithParam<TransitionCase> {};

TEST_P(Transitions, FollowTheTable) {
    const auto [current, target, outcome] = GetParam();
    FakeTerminals terminals;
    const std::string id = terminals.open("agent").id;
    {
        auto state = ManagerInternals::lock_state(terminals.manager());
        ManagedTerminal& terminal = *state->find(id);
        terminal.descriptor.status = current;
        // The resume status and queued events are reset, so each case starts only from the status
        // it set.
        terminal.resume_status.reset();
        state->events.clear();
        const bool applied = ManagerInternals::transition_status(*state, id, target);
        // A held move counts as applied: only 'R' returns false.
        EXPECT_EQ(applied, outcome != 'R');
        switch (outcome) {
            case 'A':
                EXPECT_EQ(terminal.descriptor.status, target);
                ASSERT_EQ(state->events.size(), 1u);
                EXPECT_EQ(std::get<TerminalStatusEvent>(state->events.front()).descriptor.status, target);
                // Entering Standby records the status it left, for when Standby ends.
                if (target == S::Standby) {
                    EXPECT_EQ(terminal.resume_status, current);
                } else {
                    EXPECT_FALSE(terminal.resume_status.has_value());
                }
                break;
            case 'R':
                EXPECT_EQ(terminal.descriptor.status, current);
                EXPECT_TRUE(state->events.empty());
                EXPECT_FALSE(terminal.resume_status.has_value());
                break;
            case 'H':
                EXPECT_EQ(terminal.descriptor.status, S::Standby);
                // A held move changes nothing visible, so it queues no event.
                EXPECT_EQ(terminal.resume_status, target);
                EXPECT_TRUE(state->events.empty());
                break;
        }
        // Cleared again while the lock is held, so no event from the hand-set state stays queued.
        state->events.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Transitions, testing::ValuesIn(transition_table()),
                         [](const auto& test_info) {
                             // Gives names such as Starting_to_Running from status_text.
                             return std::string(status_text(test_info.param.current)) + "_to_" +
                                    std::string(status_text(test_info.param.target));
                         });

TEST(Transitions, AnUnknownTerminalIsNeverTransitioned) {
    FakeTerminals terminals;
    auto state = ManagerInternals::lock_state(terminals.manager());
    // An id that was never opened is refused and queues no event.
    EXPECT_FALSE(ManagerInternals::transition_status(*state, "terminal-99", S::Running));
    EXPECT_TRUE(state->events.empty());
}

TEST(Transitions, MarkingAnUnknownTerminalAnswersNothing) {
    FakeTerminals terminals;
    // An unknown id answers nullopt. A known one answers its new descriptor, and the status event
    // also reaches the listeners.
    EXPECT_FALSE(terminals.manager().mark_with_transition("terminal-99", S::Idle).has_value());
    const std::string id = terminals.open("agent").id;
    EXPECT_EQ(terminals.manager().mark_with_transition(id, S::Idle)->status, S::Idle);
    EXPECT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.status == S::Idle; }));
}

struct ReadyCase {
    std::string name;
    S status;
    // resume is the resume_status set before the call; status_after and resume_after are expected
    // after it.
    std::optional<S> resume;
    bool already_ready;
    S status_after;
    std::optional<S> resume_after;
    // Whether the call should queue a status event.
    bool queues_event;
};

class MarkReady : public testing::TestWithParam<ReadyCase> {};

TEST_P(MarkReady, SetsTheFlagAndMovesAStartingTerminalOn) {
    const auto& param = GetParam();
    FakeTerminals terminals;
    const std::string id = terminals.open("agent").id;
    auto state = ManagerInternals::lock_state(terminals.manager());
    ManagedTerminal& terminal = *state->find(id);
    terminal.descriptor.status = param.status;
    terminal.descriptor.ready = param.already_ready;
    terminal.resume_status = param.resume;
    state->events.clear();
    const auto answer = ManagerInternals::mark_terminal_ready_locked(*state, id);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, param.status_after);
    EXPECT_EQ(terminal.resume_status, param.resume_after);
    EXPECT_EQ(!state->events.empty(), param.queues_event);
    // ready becomes true unless the terminal has exited, which keeps the flag it had.
    EXPECT_EQ(answer->ready, param.status == S::Exited ? param.already_ready : true);
    state->events.clear();
}

// A Starting terminal moves to Running, and an Idle one keeps its status but still changes its
// flag. In Standby, a recorded Starting becomes Running while a recorded Idle is kept. An
// already-ready terminal and an exited one queue nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkReady,
    testing::ValuesIn(std::vector<ReadyCase>{
        {"starting", S::Starting, std::nullopt, false, S::Running, std::nullopt, true},
        {"idle_stays_idle", S::Idle, std::nullopt, false, S::Idle, std::nullopt, true},
        {"standby_resumes_running", S::Standby, S::Starting, false, S::Standby, S::Running, true},
        {"standby_keeps_idle", S::Standby, S::Idle, false, S::Standby, S::Idle, true},
        {"already_ready", S::Starting, std::nullopt, true, S::Starting, std::nullopt, false},
        {"exited", S::Exited, std::nullopt, false, S::Exited, std::nullopt, false},
    }),
    [](const auto& test_info) { return test_info.param.name; });

// ---- Events -------------------------------------------------------------------------------------------

TEST(Events, ConcurrentProducersAreDeliveredOnceInOrderByOneThreadAtATime) {
    FakeTerminals terminals;
    const std::string first = terminals.open("first").id;
    const std::string second = terminals.open("second").id;
    // inside counts listeners running right now; finding it above zero on entry means two threads
    // delivered at once.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::mutex seen_mutex;
    std::map<std::string, std::vector<std::string>> seen;
    terminals.manager().add_data_listener([&](const TerminalDataEvent& event) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // Yielding widens the window in which an overlap would show.
        std::this_thread::yield();
        {
            std::lock_guard lock(seen_mutex);
            seen[event.terminal_id].push_back(event.data);
        }
        inside.fetch_sub(1);
    });
    constexpr int kChunks = 500;
    auto produce = [&](const std::string& id) {
        // Each producer feeds its own terminal 500 numbered chunks, so per-terminal order can be
        // checked exactly.
        for (int i = 0; i < kChunks; ++i)
            terminals.feed(id, std::to_string(i) + ";");
    };
    std::thread a(produce, first);
    std::thread b(produce, second);
    a.join();
    b.join();
    // Flushing makes sure any events still queued are delivered before the counts are checked.
    ManagerInternals::flush_events(terminals.manager());
    EXPECT_FALSE(overlapped) << "two threads delivered at once";
    for (const auto& id : {first, second}) {
        ASSERT_EQ(seen[id].size(), static_cast<std::size_t>(kChunks));
        for (int i = 0; i < kChunks; ++i)
            ASSERT_EQ(seen[id][i], std::to_string(i) + ";");
    }
}

TEST(Events, AListenerMayQueryTheManagerWhileEventsAreDelivered) {
    FakeTerminals terminals;
    std::vector<std::optional<TerminalDescriptor>> looked_up;
    terminals.manager().add_status_listener([&](const TerminalDescriptor& descriptor) {
        // The listener calls back into the manager from inside delivery, and the lookup already
        // finds the new terminal.
        looked_up.push_back(terminals.manager().find_terminal_by_id(descriptor.id));
    });
    const std::string id = terminals.open("agent").id;
    ASSERT_EQ(looked_up.size(), 1u);  // the status of a new terminal is delivered before spawn answers
    ASSERT_TRUE(looked_up.front().has_value());
    EXPECT_EQ(looked_up.front()->id, id);
}

TEST(Events, ListenerIdsAreSharedAcrossTheFourKinds) {
    FakeTerminals terminals;  // its recorder registered four listeners: ids 1 to 4
    // Status and data listeners draw from one counter, so the next ids after the recorder's are 5
    // and 6.
    EXPECT_EQ(terminals.manager().add_status_listener([](const TerminalDescriptor&) {}), 5u);
    EXPECT_EQ(terminals.manager().add_data_listener([](const TerminalDataEvent&) {}), 6u);
}

// ---- Registry -----------------------------------------------------------------------------------------

TEST(Registry, ListsInRegistrationOrderWithExitedTerminalsAndFilters) {
    FakeTerminals terminals;
    const std::string a = terminals.open("a", "ws-1").id;
    const std::string b = terminals.open("b", "ws-2").id;
    const std::string c = terminals.open("c", "ws-1").id;
    // An exited terminal stays in the registry and is still listed.
    terminals.exit(a, 0);
    auto state = ManagerInternals::lock_state(terminals.manager());
    const auto ids = [](const std::vector<TerminalDescriptor>& listed) {
        std::vector<std::string> out;
        for (const auto& d : listed)
            out.push_back(d.id);
        return out;
    };
    // nullopt lists every terminal in the order they were opened; a workstation id keeps only its
    // own.
    EXPECT_EQ(ids(ManagerInternals::list_terminals_locked(*state, std::nullopt)),
              (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(ids(ManagerInternals::list_terminals_locked(*state, "ws-1")), (std::vector<std::string>{a, c}));
    EXPECT_TRUE(ManagerInternals::list_terminals_locked(*state, "ws-none").empty());
    EXPECT_EQ(state->find(a)->descriptor.status, S::Exited);
}

TEST(Registry, IdsCountFromOneAndAreNeverReused) {
    FakeTerminals terminals;
    EXPECT_EQ(terminals.open("a").id, "terminal-1");
    // The failed spawn below still uses up terminal-2.
    terminals.exit("terminal-1", 0);
    terminals.spawner().fail_with("the PTY could not be opened");
    auto failed = testing_support::open_terminal(terminals.manager(), testing_support::opening_named("b"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "the PTY could not be opened");
    terminals.spawner().fail_with(std::nullopt);
    // Ids are not reused: the failed spawn took terminal-2, so the next open gets terminal-3.
    EXPECT_EQ(terminals.open("a").id, "terminal-3");
}

TEST(Registry, ASecondExitChangesNothing) {
    FakeTerminals terminals;
    std::vector<std::size_t> after_exit_runs;  // events delivered when the job ran
    const std::string id = terminals
                               .open(testing_support::opening_named("agent"),
                                     [&] { after_exit_runs.push_back(terminals.events().entries().size()); })
                               .id;
    const auto events_at_start = terminals.events().entries().size();
    terminals.exit(id, 3);
    const auto events_before = terminals.events().entries().size();
    // The second exit is ignored: the code stays 3 and no event is added.
    terminals.exit(id, 9);
    EXPECT_EQ(terminals.descriptor(id).exit_code, 3);
    EXPECT_EQ(terminals.events().entries().size(), events_before);
    // The job given at the start ran once, after the process ended and before its end was announced.
    EXPECT_EQ(after_exit_runs, std::vector<std::size_t>{events_at_start});
}

TEST(Registry, AnExitIsAnnouncedAsExitedThenRemoved) {
    FakeTerminals terminals;
    const std::string id = terminals.open("agent", "ws-7").id;
    terminals.feed(id, "bye");
    terminals.exit(id, 4);
    const auto entries = terminals.events().entries();
    ASSERT_GE(entries.size(), 2u);
    // The second-last entry is the Exited status with its code; the last is the removal, carrying
    // the workstation id.
    const auto& exited = entries[entries.size() - 2];
    ASSERT_EQ(exited.kind, Kind::Status);
    EXPECT_EQ(exited.status->status, S::Exited);
    EXPECT_EQ(exited.status->exit_code, 4);
    EXPECT_EQ(entries.back().kind, Kind::Removed);
    EXPECT_EQ(entries.back().workstation_id, "ws-7");
    // Its group is torn down too, and once that is done its I/O is shut.
    terminals.manager().when_terminations_settle();
    // I/O is shut only once the teardown has finished, hence the wait.
    EXPECT_TRUE(terminals.process(id)->io_shut_down);
}

// ---- Input and size -----------------------------------------------------------------------------------

TEST(Input, WritesReachTheProcessAndClearAnAttentionRequest) {
    FakeTerminals terminals;
    const std::string id = terminals.open("agent").id;
    terminals.feed(id, "\a");
    ASSERT_TRUE(terminals.descriptor(id).awaiting_human);
    // The write reaches the process as given and also clears the attention request, and a status
    // event announces that.
    terminals.manager().write_to_terminal(id, "ls\r");
    EXPECT_EQ(terminals.process(id)->written(), (std::vector<std::string>{"ls\r"}));
    EXPECT_FALSE(terminals.descriptor(id).awaiting_human);
    const auto statuses = terminals.events().statuses(id);
    EXPECT_FALSE(statuses.back().awaiting_human);
}

TEST(Input, AFailedWriteStillClearsTheAttentionRequest) {
    FakeTerminals terminals;
    const std::string id = terminals.open("agent").id;
    terminals.feed(id, "\a");
    // Even with the write refused, the attention request is cleared.
    terminals.process(id)->write_failure = "the PTY writer is gone";
    terminals.manager().write_to_terminal(id, "x");
    EXPECT_FALSE(terminals.descriptor(id).awaiting_human);
}

TEST(Input, UnknownExitedAndClosingTerminalsIgnoreWritesAndResizes) {
    PtyManagerOptions options;
    // Short graces and a 1ms probe let the kill run quickly.
    options.terminate_grace = 10ms;
    options.kill_grace = 10ms;
    options.probe_interval = 1ms;
    FakeTerminals terminals(options);
    terminals.signaller().dies_on_terminate = false;  // keep the killed one closing
    const std::string exited = terminals.open("exited").id;
    const std::string closing = terminals.open("closing").id;
    const std::string live = terminals.open("live").id;
    terminals.exit(exited, 0);
    terminals.manager().kill_terminal(closing);
    // The unknown, exited and closing terminals each get a write and a resize, and none of them
    // may reach a process.
    for (const auto& id : {std::string("terminal-99"), exited, closing}) {
        terminals.manager().write_to_terminal(id, "x");
        terminals.manager().resize_terminal(id, 100, 30);
    }
    // Only the live terminal's resize is recorded, once, with the sizes as given.
    terminals.manager().resize_terminal(live, 132, 43);
    EXPECT_TRUE(terminals.process(exited)->written().empty());
    EXPECT_TRUE(terminals.process(closing)->written().empty());
    EXPECT_TRUE(terminals.process(exited)->resizes.empty());
    EXPECT_TRUE(terminals.process(closing)->resizes.empty());
    EXPECT_EQ(terminals.process(live)->resizes,
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{132, 43}}));
}

}  // namespace
}  // namespace travik::pty
