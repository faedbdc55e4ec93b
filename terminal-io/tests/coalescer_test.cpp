/*
 * Tests DataCoalescer, which gathers each terminal's text into one batch and hands it on either
 * when an append brings it to the size limit or when take_due runs after its deadline. Each case
 * replays appends at millisecond times from t0 against a 65,536-byte limit and a 16 ms delay,
 * checking what each append returns and then what take_due returns at chosen times.
 */
#include "travik/terminal_io/coalescer.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::terminal_io {
namespace {

using namespace std::chrono_literals;

struct Step {
    std::string terminal;
    std::size_t bytes;                        // appended
    int at_ms;                                // when
    std::vector<std::size_t> leaves_at_once;  // sizes of the batches answered by this append
};

struct Due {
    int at_ms;
    std::vector<std::pair<std::string, std::size_t>> leaves;  // (terminal, size), in order
};

struct CoalescerCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<Due> dues;
};

void PrintTo(const CoalescerCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class Batching : public testing::TestWithParam<CoalescerCase> {};

TEST_P(Batching, LeavesAtTheSizeLimitOrWhenDue) {
    DataCoalescer coalescer(65'536, 16ms);
    const auto t0 = Clock::now();
    // Offsets are kept per terminal so each append starts where that terminal's previous text
    // ended.
    std::map<std::string, std::uint64_t> offsets;
    for (const auto& step : GetParam().steps) {
        const auto event =
            coalescer.append(step.terminal, std::string(step.bytes, 'x'), "ws", offsets[step.terminal],
                             t0 + std::chrono::milliseconds(step.at_ms));
        offsets[step.terminal] += step.bytes;
        std::vector<std::size_t> left;
        if (event)
            left.push_back(event->data.size());
        EXPECT_EQ(left, step.leaves_at_once)
            << "after appending " << step.bytes << " at " << step.at_ms << " ms";
    }
    for (const auto& due : GetParam().dues) {
        std::vector<std::pair<std::string, std::size_t>> left;
        for (const auto& event : coalescer.take_due(t0 + std::chrono::milliseconds(due.at_ms))) {
            left.emplace_back(event.terminal_id, event.data.size());
        }
        EXPECT_EQ(left, due.leaves) << "at " << due.at_ms << " ms";
    }
}

const std::string A = "terminal-9";
const std::string B = "terminal-10";  // sorts before A by name, opens after it

// Four 16,384-byte appends reach 65,536 and leave together; the fifth opens a new batch due at 4 +
// 16 = 20 ms. A batch is not split at the limit: 60,000 plus 16,384 leaves as 76,384. The deadline
// comes from a batch's first text, so text added at 15 ms still leaves at 16 ms. B's name sorts
// first, yet A opened first and leaves first; a batch opened at 10 ms is not due until 26 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, Batching,
    testing::ValuesIn(std::vector<CoalescerCase>{
        {"four_full_reads_fill_a_batch",
         {{A, 16'384, 0, {}},
          {A, 16'384, 1, {}},
          {A, 16'384, 2, {}},
          {A, 16'384, 3, {65'536}},
          {A, 16'384, 4, {}}},
         {{20, {{A, 16'384}}}}},
        {"one_byte_short_waits_for_its_deadline", {{A, 65'535, 0, {}}}, {{15, {}}, {16, {{A, 65'535}}}}},
        {"one_more_byte_leaves_at_once", {{A, 65'535, 0, {}}, {A, 1, 5, {65'536}}}, {{16, {}}}},
        {"a_batch_may_exceed_the_limit_by_its_last_chunk",
         {{A, 60'000, 0, {}}, {A, 16'384, 1, {76'384}}},
         {}},
        {"the_deadline_is_set_by_the_first_text", {{A, 10, 0, {}}, {A, 10, 15, {}}}, {{16, {{A, 20}}}}},
        {"due_batches_leave_in_the_order_they_opened",
         {{A, 5, 0, {}}, {B, 5, 1, {}}},
         {{10, {}}, {17, {{A, 5}, {B, 5}}}}},
        {"only_due_batches_leave", {{A, 5, 0, {}}, {B, 5, 10, {}}}, {{16, {{A, 5}}}, {26, {{B, 5}}}}},
    }),
    [](const auto& test_info) { return test_info.param.name; });

TEST(Batching, KeepsTheStartOffsetAndWorkstationOfTheFirstText) {
    DataCoalescer coalescer(100, 16ms);
    const auto now = Clock::now();
    EXPECT_FALSE(coalescer.earliest_deadline().has_value());
    (void)coalescer.append("t", "ab", "ws-1", 40, now);
    (void)coalescer.append("t", "cd", "ws-1", 42, now + 3ms);
    // The deadline stays 16 ms after the first append, not after the second.
    EXPECT_EQ(coalescer.earliest_deadline(), now + 16ms);
    const auto event = coalescer.flush_terminal("t");
    ASSERT_TRUE(event.has_value());
    // The batch keeps offset 40 from its first append, with the second append's text, at offset
    // 42, joined behind it.
    EXPECT_EQ(*event, (DataEvent{"t", "abcd", "ws-1", 40}));
    // Flushing removes the batch, so a second flush and the deadline query both find nothing.
    EXPECT_FALSE(coalescer.flush_terminal("t").has_value());
    EXPECT_FALSE(coalescer.earliest_deadline().has_value());
}

}  // namespace
}  // namespace travik::terminal_io
