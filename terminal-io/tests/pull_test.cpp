/*
 * Tests TerminalPullStream: how pushes are queued under a per-terminal byte budget, how a read
 * fills gaps left by dropped data from the backlog snapshot pushed alongside it, and how reads
 * wait, linger and are ended by reopening. The helpers build events for a terminal whose text is
 * the alphabet repeated, so any offset range has known content. describe reduces events to short
 * strings for comparison. The tests push and then check either what read_batch returns or the
 * locked state: the queue, byte counters, snapshots and delivered_until.
 */
#include "travik/terminal_io/pull.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace travik::terminal_io {
namespace {

using namespace std::chrono_literals;

// Every event gets workstation ws, which the replay cases check is copied into replayed data.
DataEvent data(const std::string& id, std::uint64_t offset, std::string text) {
    return DataEvent{id, std::move(text), "ws", offset};
}

// A snapshot holding the bytes from `start` to `end` of a terminal whose output is the letters
// a..z repeated.
BacklogSnapshot letters(std::uint64_t start, std::uint64_t end) {
    std::string text;
    for (std::uint64_t i = start; i < end; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    // For example, letters(27, 29) holds "bc" and ends at offset 29.
    return BacklogSnapshot::of_text(std::move(text), end);
}

std::string letters_text(std::uint64_t start, std::uint64_t end) {
    return letters(start, end).data();
}

// Describes a read's result compactly: "data t@0+10", "exited t@10", "removed t@10".
std::vector<std::string> describe(const std::vector<OutgoingTerminalEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        if (const auto* d = std::get_if<DataEvent>(&event)) {
            out.push_back("data " + d->terminal_id + "@" + std::to_string(d->offset) + "+" +
                          std::to_string(d->data.size()));
        } else if (const auto* e = std::get_if<ExitedEvent>(&event)) {
            out.push_back("exited " + e->terminal_id + "@" + std::to_string(e->offset));
        } else if (const auto* r = std::get_if<RemovedEvent>(&event)) {
            out.push_back("removed " + r->terminal_id + "@" + std::to_string(r->offset));
        }
    }
    return out;
}

// The default budget is 8 MiB, or 8,388,608 bytes. The short max_wait and linger keep idle and
// lingering reads in these tests to milliseconds.
PullStreamSettings quick(std::uint64_t budget = 8'388'608) {
    PullStreamSettings settings;
    settings.terminal_budget = budget;
    settings.max_wait = 20ms;
    settings.linger = 1ms;
    return settings;
}

// ---- Pushing -------------------------------------------------------------------------------------------

TEST(PullStream, EventsPushedBeforeTheFirstOpenAreNeverRead) {
    TerminalPullStream stream(quick());
    stream.push_with_backlog(data("t", 0, "early"), letters(0, 5));
    stream.open();
    EXPECT_TRUE(stream.read_batch().empty());
    // The snapshot pushed before the open is not kept either.
    EXPECT_TRUE(stream.lock_state()->snapshots.empty());
}

TEST(PullStream, ATerminalOverItsBudgetLosesItsOldestDataOnly) {
    TerminalPullStream stream(quick());
    stream.open();
    for (int i = 0; i < 16; ++i)
        stream.push_with_backlog(data("t", i * 500'000ull, std::string(500'000, 'x')), std::nullopt);
    // Another terminal's events sit among t's, and t's eviction must leave them in place.
    stream.push_with_backlog(ExitedEvent{"other", "ws", 0}, std::nullopt);
    stream.push_with_backlog(data("other", 0, std::string(100, 'o')), std::nullopt);
    stream.push_with_backlog(RemovedEvent{"t", "ws", 0}, std::nullopt);
    // 8,000,000 bytes of t are queued; 500,000 more do not fit under 8,388,608.
    stream.push_with_backlog(data("t", 8'000'000, std::string(500'000, 'y')), std::nullopt);
    auto state = stream.lock_state();
    // Adding 500,000 would make 8,500,000, so the chunk at offset 0 went: 15 old chunks plus the
    // new one make 8,000,000. The total adds other's 100 bytes, while exits and removals count
    // nothing.
    EXPECT_EQ(state->queued_by_terminal["t"], 8'000'000u);
    EXPECT_EQ(state->queued_bytes, 8'000'100u);
    std::vector<std::string> kinds = describe({state->queue.begin(), state->queue.end()});
    EXPECT_EQ(kinds.front(), "data t@500000+500000");  // only the oldest went
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "exited other@0"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "data other@0+100"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "removed t@0"), 1);
}

// With a budget of 10, a lone 50-byte event is still kept. The second push evicts the first and is
// then kept alone.
TEST(PullStream, ASingleEventOverTheBudgetIsQueuedWhenItsTerminalHasNothingElse) {
    TerminalPullStream stream(quick(10));
    stream.open();
    stream.push_with_backlog(data("t", 0, std::string(50, 'x')), std::nullopt);
    EXPECT_EQ(stream.lock_state()->queue.size(), 1u);
    stream.push_with_backlog(data("t", 50, std::string(50, 'x')), std::nullopt);
    auto state = stream.lock_state();
    EXPECT_EQ(describe({state->queue.begin(), state->queue.end()}),
              (std::vector<std::string>{"data t@50+50"}));
}

// pending_since marks when the queue became non-empty, not the latest push.
TEST(PullStream, PendingSinceIsTheTimeOfThePushIntoAnEmptyQueue) {
    TerminalPullStream stream(quick());
    stream.open();
    const auto before = Clock::now();
    stream.push_with_backlog(data("t", 0, "a"), std::nullopt);
    const auto first = *stream.lock_state()->pending_since;
    stream.push_with_backlog(data("t", 1, "b"), std::nullopt);
    EXPECT_GE(first, before);
    EXPECT_EQ(*stream.lock_state()->pending_since, first);
}

TEST(PullStream, ASnapshotPushedWithAnExitIsIgnored) {
    TerminalPullStream stream(quick());
    stream.open();
    stream.push_with_backlog(data("t", 0, "ab"), letters(0, 2));
    stream.push_with_backlog(ExitedEvent{"t", "ws", 2}, letters(0, 9));
    // The exit's larger snapshot, ending at 9, is ignored; the stored one still ends at 2.
    EXPECT_EQ(stream.lock_state()->snapshots.at("t").end_offset(), 2u);
}

// ---- Replay --------------------------------------------------------------------------------------------

struct ReplayCase {
    std::string name;
    std::optional<std::uint64_t> delivered;
    std::uint64_t target;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> snapshot;  // covered offsets
    std::optional<std::pair<std::uint64_t, std::uint64_t>> replayed;  // offsets of the appended data
    std::uint64_t delivered_after;
};

// Lets gtest show the case name for a failing parameter.
void PrintTo(const ReplayCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class Replay : public testing::TestWithParam<ReplayCase> {};

// append_replay_until is static and works on a bare PullState, so each case sets only the fields
// it needs.
TEST_P(Replay, FillsTheGapOnlyWhenTheSnapshotCoversAllOfIt) {
    const auto& param = GetParam();
    PullState state;
    if (param.delivered)
        state.delivered_until["t"] = *param.delivered;
    if (param.snapshot)
        state.snapshots["t"] = letters(param.snapshot->first, param.snapshot->second);
    std::vector<OutgoingTerminalEvent> out;
    TerminalPullStream::append_replay_until(state, "t", "ws", param.target, out);
    if (param.replayed) {
        ASSERT_EQ(out.size(), 1u);
        const auto& replay = std::get<DataEvent>(out[0]);
        EXPECT_EQ(replay.offset, param.replayed->first);
        // The replay stops at target even when the snapshot runs further, to 6000 here.
        EXPECT_EQ(replay.data, letters_text(param.replayed->first, param.replayed->second));
        EXPECT_EQ(replay.workstation_id, "ws");
    } else {
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(state.delivered_until.at("t"), param.delivered_after);
}

// With no delivery record, the target is only recorded. A gap is filled only when the snapshot
// covers all of it, from delivered to target. delivered_until never moves back when the target is
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replay,
    testing::ValuesIn(std::vector<ReplayCase>{
        {"never_handed_out_only_records", std::nullopt, 5000, std::make_pair(0ull, 6000ull), std::nullopt,
         5000},
        {"gap_inside_the_snapshot", 1000, 5000, std::make_pair(800ull, 6000ull),
         std::make_pair(1000ull, 5000ull), 5000},
        {"gap_starts_before_the_snapshot", 1000, 5000, std::make_pair(2000ull, 6000ull), std::nullopt, 1000},
        {"snapshot_ends_before_the_target", 1000, 5000, std::make_pair(0ull, 4000ull), std::nullopt, 1000},
        {"nothing_missing", 5000, 5000, std::make_pair(0ull, 6000ull), std::nullopt, 5000},
        {"target_behind", 5000, 3000, std::make_pair(0ull, 6000ull), std::nullopt, 5000},
        {"no_snapshot", 1000, 5000, std::nullopt, std::nullopt, 1000},
    }),
    [](const auto& test_info) { return test_info.param.name; });

// Budget 15 keeps only the newest 10-byte chunk. The read finds delivered_until at 10 and the next
// offset at 30, so bytes 10 to 30 come from the snapshot as one event, ahead of t@30.
TEST(PullStream, DataDroppedForTheBudgetIsReplayedFromTheSnapshot) {
    TerminalPullStream stream(quick(15));
    stream.open();
    stream.push_with_backlog(data("t", 0, letters_text(0, 10)), letters(0, 10));
    EXPECT_EQ(describe(stream.read_batch()), (std::vector<std::string>{"data t@0+10"}));
    // Nobody reads for a while: the budget keeps only the newest of three chunks.
    stream.push_with_backlog(data("t", 10, letters_text(10, 20)), letters(0, 20));
    stream.push_with_backlog(data("t", 20, letters_text(20, 30)), letters(0, 30));
    stream.push_with_backlog(data("t", 30, letters_text(30, 40)), letters(0, 40));
    const auto events = stream.read_batch();
    EXPECT_EQ(describe(events), (std::vector<std::string>{"data t@10+20", "data t@30+10"}));
    EXPECT_EQ(std::get<DataEvent>(events[0]).data, letters_text(10, 30));
}

TEST(PullStream, EventsThatArriveOutOfOrderAreDeliveredOnceAndInOrder) {
    TerminalPullStream stream(quick());
    stream.open();
    stream.push_with_backlog(data("t", 0, letters_text(0, 5)), letters(0, 5));
    (void)stream.read_batch();
    // Two producers raced: the later batch was pushed first. Each came with a snapshot taken after its
    // own text was counted.
    stream.push_with_backlog(data("t", 10, letters_text(10, 20)), letters(0, 20));
    stream.push_with_backlog(data("t", 5, letters_text(5, 10)), letters(0, 10));
    const auto events = stream.read_batch();
    // The gap 5 to 10 before t@10 is replayed from the snapshot. The t@5 event queued after it is
    // then dropped, because it was already handed out.
    EXPECT_EQ(describe(events), (std::vector<std::string>{"data t@5+5", "data t@10+10"}));
    EXPECT_EQ(std::get<DataEvent>(events[0]).data, letters_text(5, 10));
}

TEST(PullStream, DataOverlappingWhatWasHandedOutIsCut) {
    TerminalPullStream stream(quick());
    stream.open();
    stream.push_with_backlog(data("t", 0, letters_text(0, 15)), std::nullopt);
    (void)stream.read_batch();
    // 15 bytes were handed out, so the event at 10 loses its first 5 bytes and becomes t@15+5.
    stream.push_with_backlog(data("t", 10, letters_text(10, 20)), std::nullopt);
    const auto events = stream.read_batch();
    ASSERT_EQ(describe(events), (std::vector<std::string>{"data t@15+5"}));
    EXPECT_EQ(std::get<DataEvent>(events[0]).data, letters_text(15, 20));
}

TEST(PullStream, ARemovalForgetsTheTerminal) {
    TerminalPullStream stream(quick());
    stream.open();
    // letters(0, 0) is an empty snapshot ending at 0.
    stream.push_with_backlog(data("t", 0, "abc"), letters(0, 0));
    stream.push_with_backlog(ExitedEvent{"t", "ws", 3}, std::nullopt);
    stream.push_with_backlog(RemovedEvent{"t", "ws", 3}, std::nullopt);
    EXPECT_EQ(describe(stream.read_batch()),
              (std::vector<std::string>{"data t@0+3", "exited t@3", "removed t@3"}));
    auto state = stream.lock_state();
    EXPECT_EQ(state->snapshots.count("t"), 0u);
    EXPECT_EQ(state->delivered_until.count("t"), 0u);
}

// ---- Reading -------------------------------------------------------------------------------------------

TEST(PullStream, AnIdleReadAnswersNothing) {
    TerminalPullStream stream(quick());
    stream.open();
    EXPECT_TRUE(stream.read_batch().empty());
    // After the single open the generation is 1; the empty read returns once max_wait, 20 ms, has
    // passed.
    EXPECT_EQ(stream.lock_state()->generation, 1u);
}

TEST(PullStream, AWaitingReadIsWokenByOutput) {
    PullStreamSettings settings = quick();
    settings.max_wait = 60s;  // only the push can end this read
    TerminalPullStream stream(settings);
    stream.open();
    // The read starts on another thread before anything is pushed, so it can only return through
    // the push's wakeup.
    auto reader = std::async(std::launch::async, [&] { return stream.read_batch(); });
    stream.push_with_backlog(data("t", 0, "0123456789"), std::nullopt);
    EXPECT_EQ(describe(reader.get()), (std::vector<std::string>{"data t@0+10"}));
}

TEST(PullStream, OpeningAgainEndsAWaitingReadWithNothing) {
    PullStreamSettings settings = quick();
    settings.max_wait = 60s;
    TerminalPullStream stream(settings);
    stream.open();
    auto reader = std::async(std::launch::async, [&] { return stream.read_batch(); });
    // Open until the reader has noticed (a reopen before it started waiting leaves it waiting).
    while (reader.wait_for(1ms) != std::future_status::ready)
        stream.open();
    EXPECT_TRUE(reader.get().empty());
}

TEST(PullStream, AReopenForgetsWhatWasQueuedAndHandedOut) {
    TerminalPullStream stream(quick());
    stream.open();
    stream.push_with_backlog(data("t", 0, "abc"), letters(0, 0));
    (void)stream.read_batch();
    stream.push_with_backlog(data("t", 3, "def"), letters(0, 3));
    // The reopen drops the queued def and the record that abc was handed out.
    stream.open();
    stream.push_with_backlog(data("t", 6, "ghi"), letters(0, 6));
    // Delivered from its own offset, without replaying what came before the reopen.
    EXPECT_EQ(describe(stream.read_batch()), (std::vector<std::string>{"data t@6+3"}));
}

TEST(PullStream, AFullQueueIsAnsweredWithoutLingering) {
    PullStreamSettings settings = quick();
    settings.linger = 60s;  // only the byte count can end this read
    TerminalPullStream stream(settings);
    stream.open();
    stream.push_with_backlog(data("a", 0, std::string(40'000, 'a')), std::nullopt);
    stream.push_with_backlog(data("b", 0, std::string(30'000, 'b')), std::nullopt);
    // 70,000 queued bytes end the read at once even though linger is a minute, and both terminals'
    // events come back in push order.
    EXPECT_EQ(describe(stream.read_batch()), (std::vector<std::string>{"data a@0+40000", "data b@0+30000"}));
    auto state = stream.lock_state();
    EXPECT_TRUE(state->queue.empty());
    EXPECT_EQ(state->queued_bytes, 0u);
    // The read empties the queue and resets every counter, pending_since included.
    EXPECT_FALSE(state->pending_since.has_value());
}

}  // namespace
}  // namespace travik::terminal_io
