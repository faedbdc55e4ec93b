/*
 * Tests the UTF-8 helpers: lossy decoding that puts replacement characters in place of invalid
 * bytes, the count of trailing bytes that an unfinished character's lead byte announces, and
 * taking the last N characters of a string. The first two are table-driven parameterized suites,
 * and each case's name field becomes the test name.
 */
#include "travik/pty/utf8_stream.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>
#include <vector>

namespace travik::pty {
namespace {

using testing_support::PrintTo;

constexpr std::string_view kFffd = kReplacementCharacter;

// Builds the expected text for `times` replacement characters in a row; zero or fewer gives an
// empty string.
std::string replacement(int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += kFffd;
    return out;
}

struct LossyCase {
    std::string name;
    std::string input;
    std::string expected;
};

class LossyDecoding : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyDecoding, ReplacesEachMaximalInvalidSubsequenceOnce) {
    EXPECT_EQ(decode_utf8_lossy(GetParam().input), GetParam().expected);
}

// A truncated but valid prefix such as "\xE2\x82" becomes one replacement, while bytes that can
// never begin a valid sequence are replaced one each: the overlong pair gives two, the surrogate
// three and the code point above U+10FFFF four.
INSTANTIATE_TEST_SUITE_P(Cases, LossyDecoding,
                         testing::ValuesIn(std::vector<LossyCase>{
                             {"ascii", "plain text", "plain text"},
                             {"multibyte", "é € 🎉", "é € 🎉"},
                             {"lone_ff_then_ascii",
                              "\xFF"
                              "abc",
                              replacement(1) + "abc"},
                             {"overlong_two_byte", "\xC0\xAF", replacement(2)},
                             {"surrogate", "\xED\xA0\x80", replacement(3)},
                             {"truncated_then_ascii",
                              "\xE2\x82"
                              "A",
                              replacement(1) + "A"},
                             {"truncated_at_end", "A\xF0\x9F\x98", "A" + replacement(1)},
                             {"lone_continuations", "\x80\x80\x80", replacement(3)},
                             {"above_unicode", "\xF4\x90\x80\x80", replacement(4)},
                             {"long_ascii_run_with_one_error",
                              std::string(37, 'x') + "\xFE" + std::string(20, 'y'),
                              std::string(37, 'x') + replacement(1) + std::string(20, 'y')},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

struct TailCase {
    std::string name;
    std::string input;
    std::size_t tail;
};

class AnnouncedTail : public testing::TestWithParam<TailCase> {};

TEST_P(AnnouncedTail, TrustsTheLeadByte) {
    EXPECT_EQ(announced_utf8_tail(GetParam().input), GetParam().tail);
}

// A finished sequence or continuation bytes with no lead give 0. Otherwise the count is the
// trailing bytes of the unfinished character, and invalid leads like C0 or FF still count as one
// pending byte.
INSTANTIATE_TEST_SUITE_P(Cases, AnnouncedTail,
                         testing::ValuesIn(std::vector<TailCase>{
                             {"empty", "", 0},
                             {"ascii", "abc", 0},
                             {"whole_euro", "\xE2\x82\xAC", 0},
                             {"euro_one_byte", "x\xE2", 1},
                             {"euro_two_bytes", "x\xE2\x82", 2},
                             {"emoji_three_bytes", "\xF0\x9F\x98", 3},
                             {"three_continuations", "\x80\x80\x80", 0},
                             {"invalid_lead_c0", "a\xC0", 1},
                             {"ff_counts_as_four", "\xFF", 1},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(LastCharacters, CountsCharactersNotBytes) {
    // Here "é" is two bytes, so the last five characters span six bytes. A count larger than the
    // string returns all of it.
    EXPECT_EQ(last_utf8_characters("abcdéfgh", 5), "défgh");
    EXPECT_EQ(last_utf8_characters("ab", 7), "ab");
    EXPECT_EQ(last_utf8_characters("", 3), "");
}

}  // namespace
}  // namespace travik::pty
