// The texts and numbers of the generation chains that need no process or endpoint: the tool's stderr
// report, minutes and deadlines, failure entries, closing texts and the source rows.
#include <limits>

#include <gtest/gtest.h>

#include "travik/ctl/image.h"
#include "travik/ctl/image_sources.h"
#include "travik/ctl/time.h"
#include "travik/ctl/tool_process.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// Concatenates piece the given number of times; zero times gives an empty string. Builds inputs
// that sit just under or just over a character limit.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One stderr case: the raw bytes the tool wrote and the exact sentence tool_detail must return for
// them.
struct ReportCase {
    const char* name;
    std::string stderr_bytes;
    std::string detail;
};

// Prints only the name, so failure listings show the label rather than a 4000-character payload.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ToolReport, QuotesTheToolsOwnWords) {
    EXPECT_EQ(tool_detail(GetParam().stderr_bytes), GetParam().detail);
}

// Suffix placed directly after the kept characters when a text is cut; failure_entry below uses
// the same one.
const std::string kCut = "… (output truncated)";

// The limit counts characters, not bytes: é is two bytes, yet 4000 of them pass whole and 4001 are
// cut to 4000. Trailing white space is stripped before counting, so 4000 a plus 50 blanks stays
// whole, while leading blanks survive after the prefix. Each invalid byte becomes one replacement
// character and counts as one: 3999 a plus two bad bytes make 4001, so one replacement is kept and
// the suffix follows.
const ReportCase kReportCases[] = {
    {"Nothing", "", "the tool printed nothing on stderr"},
    {"OnlyBlanksAndLineFeeds", " \n\t\r\n  \n", "the tool printed nothing on stderr"},
    {"TrailingUnicodeWhiteSpaceGoesLeadingStays", "  out of quota\xE3\x80\x80\xC2\x85\n",
     "the tool reported:   out of quota"},
    {"InvalidBytesBecomeReplacements",
     "a\xff"
     "b\xe2\x82"
     "c\xf0\x9f\x98",
     "the tool reported: a\uFFFDb\uFFFDc\uFFFD"},
    {"SurrogateEncodingIsThreeReplacements", "x\xed\xa0\x80y", "the tool reported: x\uFFFD\uFFFD\uFFFDy"},
    {"Exactly4000CharactersKeptWhole", repeat("é", 4000), "the tool reported: " + repeat("é", 4000)},
    {"Over4000CharactersCut", repeat("é", 4001) + "\n", "the tool reported: " + repeat("é", 4000) + kCut},
    {"InvalidSequenceCountsAsOneCharacter", repeat("a", 3999) + "\xff\xff",
     "the tool reported: " + repeat("a", 3999) + "\uFFFD" + kCut},
    {"TrailingBlanksDoNotCount", repeat("a", 4000) + repeat(" ", 50),
     "the tool reported: " + repeat("a", 4000)},
};
INSTANTIATE_TEST_SUITE_P(Cases, ToolReport, ::testing::ValuesIn(kReportCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct MinutesCase {
    std::uint64_t milliseconds;
    std::uint64_t minutes;
};

void PrintTo(const MinutesCase& c, std::ostream* os) {
    *os << c.milliseconds << " ms";
}

class LimitMinutes : public ::testing::TestWithParam<MinutesCase> {};

// Milliseconds are cut to whole seconds, then divided by 60 rounding up, with one minute as the
// floor.
TEST_P(LimitMinutes, RoundsWholeSecondsUpToMinutes) {
    EXPECT_EQ(limit_minutes(Duration::from_milliseconds(GetParam().milliseconds)), GetParam().minutes);
}

// 60999 ms is 60 s, one minute; 61000 ms is 61 s, two; 121000 ms is 121 s, three; 0 ms still gives
// one. The largest input, 18446744073709551615 ms, is 18446744073709551 s, and dividing by 60 and
// rounding up gives 307445734561826, with no overflow on the way.
const MinutesCase kMinutesCases[] = {
    {0, 1},        {500, 1},      {999, 1},
    {1'500, 1},    {59'999, 1},   {60'999, 1},
    {61'000, 2},   {90'000, 2},   {120'000, 2},
    {120'001, 2},  {121'000, 3},  {330'000, 6},
    {600'000, 10}, {600'999, 10}, {std::numeric_limits<std::uint64_t>::max(), 307'445'734'561'826},
};
INSTANTIATE_TEST_SUITE_P(Cases, LimitMinutes, ::testing::ValuesIn(kMinutesCases));

// start counts nanoseconds; Duration{a, b} is seconds then nanoseconds, as WithGrace (61 s + 30 s
// = 91000000000 ns) and the nanosecond sums below show.
struct DeadlineCase {
    const char* name;
    std::uint64_t start;
    Duration limit;
    Duration grace;
    std::uint64_t deadline;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

class Deadlines : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(Deadlines, AddWithoutWrappingAround) {
    EXPECT_EQ(saturating_deadline(Instant{GetParam().start}, GetParam().limit, GetParam().grace).nanoseconds,
              GetParam().deadline);
}

constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

// The sum start + limit + grace is clamped at the largest uint64 instead of wrapping. Plain: 5 ns
// + 1500 ms = 1500000005 ns. GraceTipsItOver: (end - 10) + 5 + 6 is one past the end and clamps;
// ExactlyTheEnd adds 4 + 6 and lands on it without clamping.
const DeadlineCase kDeadlineCases[] = {
    {"Plain", 5, Duration::from_milliseconds(1'500), {}, 1'500'000'005},
    {"WithGrace", 0, Duration::from_milliseconds(61'000), Duration{30, 0}, 91'000'000'000},
    {"ZeroLimitIsNow", 42, {}, {}, 42},
    {"LargestMillisecondsSaturate", 1, Duration::from_milliseconds(kEnd), {}, kEnd},
    {"GraceTipsItOver", kEnd - 10, Duration{0, 5}, Duration{0, 6}, kEnd},
    {"ExactlyTheEnd", kEnd - 10, Duration{0, 4}, Duration{0, 6}, kEnd},
    {"HugeSecondsSaturate", 0, Duration{kEnd, 999'999'999}, Duration{60, 0}, kEnd},
};
INSTANTIATE_TEST_SUITE_P(Cases, Deadlines, ::testing::ValuesIn(kDeadlineCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Label and text are joined by a colon and a blank; only trailing white space goes, so leading
// blanks stay. The 600-character cut counts characters, not bytes: 700 two-byte ü keep 600 and
// gain the cut suffix.
TEST(FailureEntry, DropsTrailingWhiteSpaceAndCutsAt600Characters) {
    EXPECT_EQ(failure_entry("local tool T, model m", "  boom \n\n"), "local tool T, model m:   boom");
    EXPECT_EQ(failure_entry("L", repeat("x", 600) + "\n"), "L: " + repeat("x", 600));
    EXPECT_EQ(failure_entry("L", repeat("ü", 700) + " \n"), "L: " + repeat("ü", 600) + kCut);
}

// Failures are numbered from 1 between a fixed heading and a fixed tail; only the middle sentence
// changes: 0 with false says no image API is registered, 2 with false that the APIs were skipped
// because a source was named, 2 with true that the API ran last and failed too.
TEST(ImageClosingText, PicksTheSentenceByWhatWasTried) {
    const std::vector<std::string> failures = {"local tool A, model a: r1", "local tool B, model b: r2"};
    const std::string head =
        "no image source delivered a file for this prompt. What each one answered:\n"
        "  1. local tool A, model a: r1\n"
        "  2. local tool B, model b: r2\n";
    const std::string tail =
        "\nEvery local tool above is installed and authenticated, so this is not a missing tool: read the "
        "reasons "
        "before deciding what to fix. Nothing else generates pixels — report this instead of drawing it "
        "another way.";
    EXPECT_EQ(
        image_failure_summary(failures, 0, false),
        head +
            "No image API is registered and active, so nothing followed the local tools: the app embeds "
            "OpenRouter, and an image model marked on the settings media page (with the key pasted there) "
            "becomes one. Ask a person to do that — an agent cannot." +
            tail);
    EXPECT_EQ(
        image_failure_summary(failures, 2, false),
        head +
            "The registered image APIs were left out of this chain because a source was named explicitly." +
            tail);
    EXPECT_EQ(
        image_failure_summary(failures, 2, true),
        head + "The registered image API above was the last resort and it did not deliver either." + tail);
}

TEST(ImageClosingText, NamedSourceRepeatsTheOption) {
    EXPECT_EQ(named_source_failure("local tool C, model c: failed", "--tool"),
              "the image source you named did not deliver a file for this prompt. What it answered:\n"
              "  local tool C, model c: failed\n"
              "--tool runs the one source you named and nothing else: no other tool and no image API was "
              "tried, which "
              "is exactly what naming one asks for. It was reachable, so this is not a missing tool or an "
              "unconfigured "
              "API: read the reason above, then either fix what it reported or repeat without --tool to let "
              "the app "
              "walk its default order. Nothing else generates pixels — report this instead of drawing it "
              "another way.");
}

// Positions follow four blanks and are never padded, so 1 and 12 shift their rows differently. The
// id and name columns pad to this list's longest entry plus two blanks: longer-id has 9
// characters, so a is followed by 10 blanks; Alpha has 5, so B by 6. Rows join with line feeds,
// none at the end.
TEST(SourceRows, AlignEachListByItselfAndNeverPadThePosition) {
    const std::vector<SourceRow> rows = {{1, "a", "Alpha", "ready — x"},
                                         {12, "longer-id", "B", "NOT READY — "}};
    EXPECT_EQ(format_source_rows(rows),
              "    1  a          Alpha  ready — x\n"
              "    12  longer-id  B      NOT READY — ");
    EXPECT_EQ(format_source_rows({}), "");
}

}  // namespace
}  // namespace travik::ctl
