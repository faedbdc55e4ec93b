/*
 * Tests how the PTY manager ends terminals: kill_terminal signals the process group with SIGTERM,
 * escalates to SIGKILL after terminate_grace, and shuts the terminal's I/O only once the leader
 * has exited and the group is gone. RealTerminals runs real child processes to check statuses,
 * exit codes and lingering group members. FakeTerminals, with a fake signaller, lets each test
 * decide when a group dies. when_terminations_settle blocks until every running teardown is done,
 * and pending_terminations counts those still running.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "fake_terminals.h"
#include "real_terminals.h"
#include "travik/testing/eventually.h"
#include "travik/testing/files.h"

namespace travik::pty {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeTerminals;
using testing_support::RealTerminals;
using travik::testing::eventually;
using travik::testing::read_file;
using S = TerminalStatus;

// Reads the terminal's io_shut_down flag under the state lock; the id must belong to a registered
// terminal.
bool io_shut_down(PtyManager& manager, const std::string& id) {
    auto state = ManagerInternals::lock_state(manager);
    return state->find(id)->io_shut_down;
}

// ---- Real process groups -------------------------------------------------------------------------------

TEST(RealTeardown, AProgramThatEndsOnSigtermIsClosingAtOnceAndExitedLater) {
    // kill_terminal announces Closing at once. The program ends on SIGTERM, so after settling no
    // teardown is pending, the status reaches Exited, and no SIGKILL was needed.
    RealTerminals terminals;
    const auto id = terminals.open("agent", {"--print", "up"}).id;
    ASSERT_TRUE(terminals.events().wait_for_output(id, "up"));
    terminals.manager().kill_terminal(id);
    terminals.manager().when_terminations_settle();
    EXPECT_EQ(terminals.manager().pending_terminations(), 0u);
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.status == S::Exited; }));
    // Closing was announced by the kill itself, before the exit.
    std::vector<S> announced;
    for (const auto& descriptor : terminals.events().statuses(id))
        announced.push_back(descriptor.status);
    EXPECT_EQ(announced, (std::vector<S>{S::Starting, S::Running, S::Closing, S::Exited}));
    // Polled because the I/O shutdown need not have happened when the Exited status is seen.
    EXPECT_TRUE(eventually([&] { return io_shut_down(terminals.manager(), id); }));
    EXPECT_EQ(terminals.signaller().count(ProcessGroupSignal::Kill), 0u);
}

// With SIGTERM ignored the grace runs out and at least one SIGKILL is sent. The child then reports
// exit code 1, and no member of its group is left.
TEST(RealTeardown, AProgramThatIgnoresSigtermIsKilledAfterTheGrace) {
    RealTerminals terminals;
    const auto id = terminals.open("agent", {"--ignore-term", "--print", "up"}).id;
    ASSERT_TRUE(terminals.events().wait_for_output(id, "up"));
    terminals.manager().kill_terminal(id);
    terminals.manager().when_terminations_settle();
    EXPECT_GE(terminals.signaller().count(ProcessGroupSignal::Kill), 1u);
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.status == S::Exited; }));
    EXPECT_EQ(terminals.manager().find_terminal_by_id(id)->exit_code, 1);  // ended by a signal
    EXPECT_FALSE(process_group_has_live_member(static_cast<std::int32_t>(terminals.pid_of(id))));
}

// The leader exits by itself with code 0, but a member it left behind keeps the group alive, so
// the teardown still has to kill the group after the exit.
TEST(RealTeardown, AMemberThatOutlivesItsLeaderIsEndedAfterTheLeaderExits) {
    RealTerminals terminals;
    const std::string pid_file = terminals.home().file("linger.pid");
    // The leader leaves behind a member that ignores hang-ups and SIGTERM, then exits by itself.
    const auto id = terminals.open("agent", {"--linger", pid_file, "--exit", "0"}).id;
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.status == S::Exited; }));
    terminals.manager().when_terminations_settle();
    // The lingering member wrote its pid to this file.
    const pid_t lingering = std::stoi(read_file(pid_file));
    EXPECT_TRUE(eventually([&] { return ::kill(lingering, 0) != 0; })) << "the lingering member still runs";
    EXPECT_GE(terminals.signaller().count(ProcessGroupSignal::Kill), 1u);
    EXPECT_TRUE(io_shut_down(terminals.manager(), id));
}

// ---- Fake process groups -------------------------------------------------------------------------------

PtyManagerOptions fast_teardown() {
    // Short graces and a 2 ms probe interval keep each fake teardown to tens of milliseconds.
    PtyManagerOptions options;
    options.terminate_grace = 30ms;
    options.kill_grace = 30ms;
    options.probe_interval = 2ms;
    return options;
}

TEST(Teardown, KillingTwiceOrKillingAnExitedTerminalStartsNothingNew) {
    // Once the first kill has started a teardown, killing the same terminal again or killing one
    // that already exited adds no Terminate signal and no event. Probes still sent by the first
    // teardown are ignored, because only Terminate signals after signals_before are counted.
    FakeTerminals terminals(fast_teardown());
    terminals.signaller().dies_on_terminate = false;
    const auto killed = terminals.open("killed").id;
    const auto exited = terminals.open("exited").id;
    terminals.exit(exited, 0);
    terminals.manager().kill_terminal(killed);
    const auto events_before = terminals.events().entries().size();
    const auto signals_before = terminals.signaller().sent().size();
    terminals.manager().kill_terminal(killed);
    terminals.manager().kill_terminal(exited);
    {
        // Probes of the running teardowns go on; only terminations count here.
        const auto sent = terminals.signaller().sent();
        const auto terminations =
            std::count_if(sent.begin() + static_cast<long>(signals_before), sent.end(),
                          [](const auto& s) { return s.second == ProcessGroupSignal::Terminate; });
        EXPECT_EQ(terminations, 0);
    }
    EXPECT_EQ(terminals.events().entries().size(), events_before);
}

// A group that survives both signals is given up after kill_grace with a "survived SIGKILL"
// warning, and the pending count still drops to 0. No exit arrived, so the status stays Closing.
TEST(Teardown, AGroupThatSurvivesSigkillIsGivenUpAndTheCountStillFalls) {
    FakeTerminals terminals(fast_teardown());
    terminals.signaller().dies_on_terminate = false;
    terminals.signaller().dies_on_kill = false;
    const auto id = terminals.open("stubborn").id;
    ::testing::internal::CaptureStderr();
    terminals.manager().kill_terminal(id);
    terminals.manager().when_terminations_settle();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("survived SIGKILL"), std::string::npos);
    EXPECT_EQ(terminals.manager().pending_terminations(), 0u);
    EXPECT_EQ(terminals.descriptor(id).status, S::Closing);
}

// Pid 0 leaves no group to signal: the teardown counts as finished at once, nothing is sent, and
// the later exit alone shuts the I/O.
TEST(Teardown, AHandleWithoutProcessIdCountsAsGoneAtOnce) {
    FakeTerminals terminals(fast_teardown());
    terminals.spawner().set_next_pid(0);
    const auto id = terminals.open("no-process").id;
    terminals.manager().kill_terminal(id);
    EXPECT_EQ(terminals.manager().pending_terminations(), 0u);
    EXPECT_TRUE(terminals.signaller().sent().empty());
    terminals.exit(id, 0);
    EXPECT_TRUE(io_shut_down(terminals.manager(), id));
}

// Terminals a and b get pids 4242 and 4243 in opening order, and kill_all_terminals signals them
// in that order. Marking 4242 gone drops the count from 2 to 1 while the waiter stays blocked;
// only marking 4243 releases it.
TEST(Teardown, SettlingWaitsForEveryRunningTeardown) {
    auto options = fast_teardown();
    options.terminate_grace = 60s;  // only the test ends these groups
    FakeTerminals terminals(options);
    terminals.signaller().dies_on_terminate = false;
    terminals.manager().when_terminations_settle();  // nothing running: returns at once
    const auto a = terminals.open("a");
    const auto b = terminals.open("b");
    terminals.manager().kill_all_terminals();
    EXPECT_EQ(terminals.manager().pending_terminations(), 2u);  // kill_all returned before the groups ended
    std::vector<std::int32_t> terminated;                       // in registration order
    for (const auto& [pid, kind] : terminals.signaller().sent()) {
        if (kind == ProcessGroupSignal::Terminate)
            terminated.push_back(pid);
    }
    EXPECT_EQ(terminated, (std::vector<std::int32_t>{4242, 4243}));
    std::atomic<bool> settled{false};
    std::thread waiter([&] {
        terminals.manager().when_terminations_settle();
        settled = true;
    });
    terminals.signaller().mark_gone(4242);
    // Polled because the teardown notices the group is gone only on its next probe.
    ASSERT_TRUE(eventually([&] { return terminals.manager().pending_terminations() == 1; }));
    EXPECT_FALSE(settled);
    terminals.signaller().mark_gone(4243);
    waiter.join();
    EXPECT_TRUE(settled);
}

// The leader's exit alone is not enough while the group is alive, so the I/O stays open until
// mark_gone lets the teardown finish.
TEST(Teardown, IoIsShutOnlyOnceTheProcessExitedAndTheGroupIsGone) {
    auto options = fast_teardown();
    options.terminate_grace = 60s;
    FakeTerminals terminals(options);
    terminals.signaller().dies_on_terminate = false;
    const auto id = terminals.open("agent").id;
    terminals.manager().kill_terminal(id);
    terminals.exit(id, 0);  // the leader ended; the group lives on
    EXPECT_FALSE(io_shut_down(terminals.manager(), id));
    terminals.signaller().mark_gone(4242);
    terminals.manager().when_terminations_settle();
    EXPECT_TRUE(io_shut_down(terminals.manager(), id));
}

}  // namespace
}  // namespace travik::pty
