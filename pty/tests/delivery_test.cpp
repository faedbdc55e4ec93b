/*
 * Tests how the manager delivers queued messages into a terminal and when their submit callbacks
 * run. With real programs, a test agent logs every byte typed into it, so the tests check the
 * paste brackets, the single Enter, and the three tries and the notice when an echo never comes.
 * With fake programs, the tests check typing without brackets, the clearing of an attention
 * request, the longest-wait rule, and the dropping of the queue on a kill, a write failure or an
 * unknown id. Messages are queued through ManagerInternals under the state lock, and the events
 * this produces are flushed afterwards.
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

using namespace std::chrono_literals;
using testing_support::count_of;
using testing_support::FakeTerminals;
using testing_support::quick_options;
using testing_support::RealTerminals;
using travik::testing::eventually;
using travik::testing::read_file;

// Counts how often submit callbacks ran, by label.
class Submissions {
  public:
    // The label is captured by value because the callback may run after the caller's string is
    // gone, and on another thread, which is why the list is guarded by the mutex.
    SubmitAction notify(std::string label) {
        return SubmitAction::notify([this, label] {
            std::lock_guard lock(mutex_);
            labels_.push_back(label);
        });
    }
    std::vector<std::string> labels() {
        std::lock_guard lock(mutex_);
        return labels_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> labels_;
};

// All messages are queued while one state guard is held. The guard is released at the end of the
// inner block, before flush_events hands out the events the queueing produced.
void enqueue(PtyManager& manager, const std::string& id,
             std::vector<std::pair<std::string, SubmitAction>> messages) {
    {
        auto state = ManagerInternals::lock_state(manager);
        for (auto& [text, action] : messages)
            ManagerInternals::enqueue_message(manager, *state, id, text, std::move(action));
    }
    ManagerInternals::flush_events(manager);
}

bool delivery_idle(PtyManager& manager, const std::string& id) {
    auto state = ManagerInternals::lock_state(manager);
    const ManagedTerminal* terminal = state->find(id);
    // Idle means no message is waiting for its echo, none is left in the queue, and no poll timer
    // is set.
    return !terminal->in_flight && terminal->outgoing.empty() && !terminal->poll_timer;
}

// Echo checks generous enough that a real program always answers in time.
PtyManagerOptions patient_options() {
    auto options = quick_options();
    // Both echo limits are long enough that a live program's echo is never mistaken for silence.
    options.echo_timeout = 5s;
    options.echo_max_wait = 5s;
    return options;
}

// ---- Real programs -------------------------------------------------------------------------------------

TEST(RealDelivery, AnEchoingProgramGetsTheTextOnceAndEnterOnceThenTheSubmitRuns) {
    RealTerminals terminals(patient_options());
    Submissions submissions;
    const std::string log = terminals.home().file("input.log");
    const auto id = terminals.open("agent", {"--raw", "--paste", "--echo", "all", "--log", log}).id;
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.ready; }));
    enqueue(
        terminals.manager(), id,
        {{"first message", submissions.notify("first")}, {"second message", submissions.notify("second")}});
    ASSERT_TRUE(eventually([&] { return submissions.labels().size() == 2; }));
    EXPECT_EQ(submissions.labels(), (std::vector<std::string>{"first", "second"}));
    // Each message arrives wrapped in the paste brackets ESC[200~ and ESC[201~, followed by
    // exactly one carriage return, and the messages arrive in queue order.
    EXPECT_EQ(read_file(log), "\x1b[200~first message\x1b[201~\r\x1b[200~second message\x1b[201~\r");
}

TEST(RealDelivery, AProgramThatNeverReactsGetsTheTextThreeTimesThenANotice) {
    auto options = quick_options();
    // A short echo timeout keeps the three tries of an unanswered paste quick.
    options.echo_timeout = 150ms;
    RealTerminals terminals(options);
    Submissions submissions;
    const std::string log = terminals.home().file("input.log");
    const auto id = terminals.open("agent", {"--raw", "--paste", "--echo", "none", "--log", log}).id;
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.ready; }));
    ::testing::internal::CaptureStderr();
    enqueue(terminals.manager(), id, {{"hello", submissions.notify("hello")}});
    ASSERT_TRUE(terminals.events().wait_for_output(
        id, "\r\n[travik] terminal \"agent\" never echoed the message; nothing was typed into it\r\n"));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        warnings.find("[travik] terminal \"agent\" never echoed the message; nothing was typed into it\n"),
        std::string::npos);
    ASSERT_TRUE(eventually([&] { return count_of(read_file(log), "\x1b[201~") == 3; }));
    // With no echo of the text, Enter is never sent: the log holds three pastes and no carriage
    // return.
    EXPECT_EQ(read_file(log), "\x1b[200~hello\x1b[201~\x1b[200~hello\x1b[201~\x1b[200~hello\x1b[201~");
    EXPECT_TRUE(submissions.labels().empty());
}

TEST(RealDelivery, AProgramThatIgnoresEnterGetsItThreeTimesThenANotice) {
    auto options = quick_options();
    // The text is echoed but the Enter is not, so each Enter try waits out this timeout.
    options.echo_timeout = 600ms;
    RealTerminals terminals(options);
    Submissions submissions;
    const std::string log = terminals.home().file("input.log");
    const auto id = terminals.open("agent", {"--raw", "--paste", "--echo", "text", "--log", log}).id;
    ASSERT_TRUE(terminals.events().wait_for_status(id, [](const auto& d) { return d.ready; }));
    ::testing::internal::CaptureStderr();
    enqueue(terminals.manager(), id, {{"hello", submissions.notify("hello")}});
    ASSERT_TRUE(terminals.events().wait_for_output(
        id,
        "[travik] terminal \"agent\" never echoed the submit; the message is still sitting in its prompt"));
    (void)::testing::internal::GetCapturedStderr();
    // The paste was echoed, so it was sent once; only the Enter was retried, three times.
    EXPECT_EQ(read_file(log), "\x1b[200~hello\x1b[201~\r\r\r");
    EXPECT_TRUE(submissions.labels().empty());
}

// ---- Fake programs -------------------------------------------------------------------------------------

PtyManagerOptions fake_options() {
    PtyManagerOptions options;
    // The echo limits are far longer than any test, so only the 20ms quiet period decides when
    // output counts as an echo.
    options.echo_quiet_period = 20ms;
    options.echo_timeout = 20s;
    options.echo_max_wait = 20s;
    options.delivery_poll_interval = 5ms;
    return options;
}

TEST(Delivery, WithoutTheMarkerTheTextIsTypedWithoutBrackets) {
    FakeTerminals terminals(fake_options());
    const auto id = terminals.open("agent").id;
    // The fake program never printed the bracketed-paste marker, so the text is written as it
    // stands, including the ESC[201~ inside it.
    enqueue(terminals.manager(), id, {{"plain \x1b[201~ text", SubmitAction::nothing()}});
    // A single write and no Enter, because the fake program never echoed anything.
    EXPECT_EQ(terminals.process(id)->written(), (std::vector<std::string>{"plain \x1b[201~ text"}));
}

TEST(Delivery, TheStartOfADeliveryClearsAnAttentionRequest) {
    FakeTerminals terminals(fake_options());
    const auto id = terminals.open("agent").id;
    // A bell byte in the output sets awaiting_human.
    terminals.feed(id, "\a");
    ASSERT_TRUE(terminals.descriptor(id).awaiting_human);
    enqueue(terminals.manager(), id, {{"answer", SubmitAction::nothing()}});
    // The request is already cleared when enqueue returns.
    EXPECT_FALSE(terminals.descriptor(id).awaiting_human);
}

TEST(Delivery, AProgramThatKeepsPrintingCountsAsEchoedAfterTheLongestWait) {
    auto options = fake_options();
    // A short longest wait ends the echo wait while output is still flowing.
    options.echo_max_wait = 100ms;
    FakeTerminals terminals(options);
    Submissions submissions;
    const auto id = terminals.open("agent").id;
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        while (!stop) {
            // A dot every 2ms never leaves the 20ms quiet gap open, so only echo_max_wait lets the
            // Enter follow.
            terminals.feed(id, ".");
            std::this_thread::sleep_for(2ms);
        }
    });
    enqueue(terminals.manager(), id, {{"go", submissions.notify("go")}});
    const bool submitted = eventually([&] { return !submissions.labels().empty(); });
    stop = true;
    printer.join();
    ASSERT_TRUE(submitted);
    EXPECT_EQ(terminals.process(id)->written(), (std::vector<std::string>{"go", "\r"}));
}

TEST(Delivery, KillingTheTerminalDropsEveryMessageWithoutSubmitting) {
    FakeTerminals terminals(fake_options());
    Submissions submissions;
    const auto id = terminals.open("agent").id;
    enqueue(terminals.manager(), id,
            {{"one", submissions.notify("one")}, {"two", submissions.notify("two")}});
    terminals.manager().kill_terminal(id);
    // This echo arrives after the kill and must not lead to an Enter or a submit.
    terminals.feed(id, "one");  // an echo that comes too late
    terminals.manager().when_terminations_settle();
    EXPECT_TRUE(delivery_idle(terminals.manager(), id));
    // Only the first message was written; the second never left the queue.
    EXPECT_EQ(terminals.process(id)->written(), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(submissions.labels().empty());
}

TEST(Delivery, AWriteFailureDropsTheQueue) {
    FakeTerminals terminals(fake_options());
    Submissions submissions;
    const auto id = terminals.open("agent").id;
    // From now on the fake process refuses every write with this reason.
    terminals.process(id)->write_failure = "the PTY writer is gone";
    ::testing::internal::CaptureStderr();
    enqueue(terminals.manager(), id,
            {{"one", submissions.notify("one")}, {"two", submissions.notify("two")}});
    // The refusal is reported on stderr, and the test then expects both messages gone and no
    // callback run.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[travik] write to terminal agent refused: the PTY writer is gone"),
              std::string::npos);
    EXPECT_TRUE(delivery_idle(terminals.manager(), id));
    EXPECT_TRUE(submissions.labels().empty());
}

TEST(Delivery, MessagesForAnUnknownTerminalAreDropped) {
    FakeTerminals terminals(fake_options());
    Submissions submissions;
    // No terminal was opened, so no id exists for the message to reach.
    enqueue(terminals.manager(), "terminal-404", {{"lost", submissions.notify("lost")}});
    EXPECT_TRUE(submissions.labels().empty());
}

}  // namespace
}  // namespace travik::pty
