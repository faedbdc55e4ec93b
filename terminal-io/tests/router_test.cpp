/*
 * Tests TerminalOutputRouter. Its UTF-8 decoding holds unfinished characters across reads,
 * replaces invalid bytes with U+FFFD and counts offsets in decoded bytes. Unknown terminals
 * produce nothing, and the tests check the events from an exit, a removal and a batch that reaches
 * its limit. Text still held in the coalescer is gathered with flush_terminal, and offsets are
 * read from backlog_snapshot's end_offset.
 */
#include "travik/terminal_io/router.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::terminal_io {
namespace {

using namespace std::chrono_literals;

// U+FFFD in UTF-8 takes three bytes, so each replacement adds 3 to the offset.
const std::string kFffd = "\xEF\xBF\xBD";

// Data answered at once is collected with what the coalescer still holds.
std::string collect(TerminalOutputRouter& router, const std::string& id,
                    std::vector<OutgoingTerminalEvent> events) {
    std::string text;
    for (const auto& event : events) {
        if (const auto* data = std::get_if<DataEvent>(&event))
            text += data->data.str();
    }
    // flush_terminal hands back the pending batch when there is one.
    if (auto batch = router.coalescer().flush_terminal(id))
        text += batch->data.str();
    return text;
}

struct DecodeCase {
    std::string name;
    std::vector<std::string> reads;
    std::string text;         // all text produced
    std::uint64_t offset;     // the terminal's offset afterwards
    std::vector<int> silent;  // reads that produce no text
};

void PrintTo(const DecodeCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, CarriesUnfinishedCharactersAndCountsDecodedBytes) {
    TerminalOutputRouter router;
    router.register_terminal("t", "ws");
    std::string text;
    for (std::size_t i = 0; i < GetParam().reads.size(); ++i) {
        // before is compared with the offset after the read, which shows a silent read counted
        // nothing.
        const auto before = router.backlog_snapshot("t")->end_offset();
        text += collect(router, "t", router.on_data("t", GetParam().reads[i], Clock::now()));
        const bool silent = std::find(GetParam().silent.begin(), GetParam().silent.end(),
                                      static_cast<int>(i)) != GetParam().silent.end();
        if (silent) {
            EXPECT_EQ(router.backlog_snapshot("t")->end_offset(), before) << "read " << i;
        }
    }
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(router.backlog_snapshot("t")->end_offset(), GetParam().offset);
}

// \xFF then abc gives 3 + 3 = 6, and its literal is split so a is not taken into the escape. Three
// stray continuations give 2 + 3×3 = 11. \xC0 is held until b shows it cannot start a character,
// giving 1 + 3 + 1 = 5. A held \xE2\x82 followed by z becomes a single replacement, giving 3 + 1 =
// 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    testing::ValuesIn(std::vector<DecodeCase>{
        {"three_byte_character_split_one_and_two", {"\xE2", "\x82\xAC"}, "€", 3, {0}},
        {"emoji_split_over_four_reads", {"\xF0", "\x9F", "\x98", "\x80!"}, "😀!", 5, {0, 1, 2}},
        {"lone_ff_then_ascii",
         {"\xFF"
          "abc"},
         kFffd + "abc",
         6,
         {}},
        {"three_continuations_are_not_carried", {"ab\x80\x80\x80"}, "ab" + kFffd + kFffd + kFffd, 11, {}},
        {"an_invalid_lead_waits_then_fails", {"a\xC0", "b"}, "a" + kFffd + "b", 5, {}},
        {"broken_character_across_reads", {"\xE2\x82", "z"}, kFffd + "z", 4, {0}},
    }),
    [](const auto& test_info) { return test_info.param.name; });

TEST(Router, UnknownTerminalsProduceNothing) {
    TerminalOutputRouter router;
    EXPECT_TRUE(router.on_data("nobody", "text", Clock::now()).empty());
    EXPECT_TRUE(router.on_exit("nobody").empty());
    EXPECT_TRUE(router.on_removed("nobody").empty());
    EXPECT_FALSE(router.backlog_snapshot("nobody").has_value());
}

TEST(Router, AnExitFlushesThePendingBatchFirstAndFreesTheBacklog) {
    TerminalOutputRouter router;
    router.register_terminal("t", "ws-1");
    // The text stays in the coalescer, so nothing comes back yet.
    EXPECT_TRUE(router.on_data("t", "last words", Clock::now()).empty());
    const auto events = router.on_exit("t");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<DataEvent>(events[0]), (DataEvent{"t", "last words", "ws-1", 0}));
    // The exit offset is 10, the length of last words.
    EXPECT_EQ(std::get<ExitedEvent>(events[1]), (ExitedEvent{"t", "ws-1", 10}));
    // A second exit yields nothing.
    EXPECT_TRUE(router.on_exit("t").empty());
    const auto snapshot = router.backlog_snapshot("t");
    // The backlog text is freed, but its end offset stays at 10.
    EXPECT_EQ(snapshot->data(), "");
    EXPECT_EQ(snapshot->end_offset(), 10u);
}

TEST(Router, OutputAfterTheExitIsCountedAndBatchedButNotKept) {
    TerminalOutputRouter router;
    router.register_terminal("t", std::nullopt);
    (void)router.on_exit("t");
    EXPECT_TRUE(router.on_data("t", "late", Clock::now()).empty());
    // The nullopt workstation from registration carries through to the event.
    EXPECT_EQ(router.coalescer().flush_terminal("t"), (DataEvent{"t", "late", std::nullopt, 0}));
    EXPECT_EQ(router.backlog_snapshot("t")->data(), "");
    EXPECT_EQ(router.backlog_snapshot("t")->end_offset(), 4u);
}

TEST(Router, ARemovalDecodesTheHeldBackBytesBeforeTheRemovedEvent) {
    TerminalOutputRouter router;
    router.register_terminal("t", "ws-1");
    (void)router.on_data("t", "ab\xF0\x9F", Clock::now());
    const auto events = router.on_removed("t");
    // The removal first flushes ab and exits at 2. It then decodes the held F0 9F as one
    // replacement at 2 and removes at 2 + 3 = 5.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<DataEvent>(events[0]), (DataEvent{"t", "ab", "ws-1", 0}));
    EXPECT_EQ(std::get<ExitedEvent>(events[1]), (ExitedEvent{"t", "ws-1", 2}));
    EXPECT_EQ(std::get<DataEvent>(events[2]), (DataEvent{"t", kFffd, "ws-1", 2}));
    EXPECT_EQ(std::get<RemovedEvent>(events[3]), (RemovedEvent{"t", "ws-1", 5}));
    EXPECT_TRUE(router.on_removed("t").empty());
}

TEST(Router, BatchesReachingTheLimitLeaveAtOnceWithTheirStartOffset) {
    // With a batch limit of 10 here, the first 5 bytes stay held. Adding 7 makes 12, so the whole
    // batch leaves at once from offset 0, and c then starts a new batch at 12.
    TerminalOutputRouter router(RouterSettings{400'000, 10, 16ms});
    router.register_terminal("t", "ws");
    EXPECT_TRUE(router.on_data("t", "12345", Clock::now()).empty());
    const auto events = router.on_data("t", "67890ab", Clock::now());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<DataEvent>(events[0]), (DataEvent{"t", "1234567890ab", "ws", 0}));
    (void)router.on_data("t", "c", Clock::now());
    EXPECT_EQ(router.coalescer().flush_terminal("t")->offset, 12u);
}

}  // namespace
}  // namespace travik::terminal_io
