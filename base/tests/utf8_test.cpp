/*
 * Checks the UTF-8 helpers of utf8.h on fixed byte strings: lossy decoding that puts one U+FFFD
 * per maximal invalid subpart, validity, decoding a prefix that holds back an unfinished
 * character, stepping one character at a time, the size of an unfinished tail, taking the last n
 * characters, and trimming Unicode white space.
 */
#include "travik/base/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace travik {
namespace {

// Returns kReplacementCharacter repeated the given number of times, for use in expected texts.
std::string replacement(int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += kReplacementCharacter;
    return out;
}

struct LossyCase {
    std::string name;
    std::string input;
    std::string expected;

    friend void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }
};

class LossyDecoding : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyDecoding, ReplacesEachMaximalInvalidSubpartOnce) {
    EXPECT_EQ(decode_utf8_lossy(GetParam().input), GetParam().expected);
    // An input is valid exactly when decoding leaves it unchanged, and the decoded text must
    // always be valid.
    EXPECT_EQ(is_valid_utf8(GetParam().input), GetParam().input == GetParam().expected);
    EXPECT_TRUE(is_valid_utf8(GetParam().expected));
}

// Bytes that can never start a sequence each count alone: C0 AF gives two replacements, and F4 90
// 80 80 gives four because F4 allows only 80 to 8F next; a started but cut sequence such as E2 82
// before "A" gives one.
INSTANTIATE_TEST_SUITE_P(Cases, LossyDecoding,
                         testing::ValuesIn(std::vector<LossyCase>{
                             {"empty", "", ""},
                             {"ascii", "plain text", "plain text"},
                             {"multibyte", "é € 🎉", "é € 🎉"},
                             {"lone_ff_then_ascii",
                              "\xFF"
                              "abc",
                              replacement(1) + "abc"},
                             {"lone_continuation", "a\x80z", "a" + replacement(1) + "z"},
                             {"overlong_two_byte", "\xC0\xAF", replacement(2)},
                             {"overlong_three_byte", "\xE0\x80\xAF", replacement(3)},
                             {"surrogate", "\xED\xA0\x80", replacement(3)},
                             {"truncated_then_ascii",
                              "\xE2\x82"
                              "A",
                              replacement(1) + "A"},
                             {"truncated_at_end", "A\xF0\x9F\x98", "A" + replacement(1)},
                             {"lone_continuations", "\x80\x80\x80", replacement(3)},
                             {"above_unicode", "\xF4\x90\x80\x80", replacement(4)},
                             {"invalid_lead_then_valid", "\xFF\xC3\xA9", replacement(1) + "\xC3\xA9"},
                             {"long_ascii_run_with_one_error",
                              std::string(37, 'x') + "\xFE" + std::string(20, 'y'),
                              std::string(37, 'x') + replacement(1) + std::string(20, 'y')},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

// Returns how many bytes were used: "ab" then E2 82 uses 2 and leaves the unfinished euro sign for
// the next piece, while E2 28 can never be completed, so all 3 bytes are used.
TEST(PrefixDecoding, LeavesAnUnfinishedCharacterForTheNextPiece) {
    std::string out;
    EXPECT_EQ(decode_utf8_prefix("ab\xE2\x82", out), 2u);
    EXPECT_EQ(out, "ab");
    out.clear();
    // An invalid byte is no unfinished character: it is replaced and the rest is decoded.
    EXPECT_EQ(decode_utf8_prefix("a\xE2\x28", out), 3u);
    EXPECT_EQ(out, "a" + replacement(1) + "(");
}

// next_character returns a code point and moves at past it, so the two bytes E2 82 before "b" step
// as one U+FFFD.
TEST(NextCharacter, StepsOverWholeCharactersAndWholeInvalidSubparts) {
    const std::string text =
        "a\xC3\xA9\xE2\x82"
        "b\xF0\x9F\x8E\x89";
    std::vector<char32_t> seen;
    for (std::size_t at = 0; at < text.size();)
        seen.push_back(next_character(text, at));
    EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'é', U'\uFFFD', U'b', U'🎉'}));
}

struct TailCase {
    std::string name;
    std::string input;
    std::size_t tail;

    friend void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }
};

class AnnouncedTail : public testing::TestWithParam<TailCase> {};

// The tail is the number of trailing bytes of a sequence the last lead byte announces but does not
// finish, judged by that lead byte alone: "x" E2 gives 1, C0 counts though it is invalid, FF is
// taken as a four-byte lead, and bare continuations give 0.
TEST_P(AnnouncedTail, TrustsTheLeadByte) {
    EXPECT_EQ(announced_utf8_tail(GetParam().input), GetParam().tail);
}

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

// "défgh" is five characters but six bytes; asking for more characters than there are returns the
// whole text.
TEST(LastCharacters, CountsCharactersNotBytes) {
    EXPECT_EQ(last_utf8_characters("abcdéfgh", 5), "défgh");
    EXPECT_EQ(last_utf8_characters("ab", 7), "ab");
    EXPECT_EQ(last_utf8_characters("", 3), "");
}

// Only characters Unicode treats as white space are trimmed; invalid bytes, a lone 0x85 and U+200B
// stop the trim, and trim_white_space_end leaves the start alone.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");      // no-break space, ideographic space
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
    EXPECT_EQ(trim_white_space(" \n "), "");
    EXPECT_EQ(trim_white_space("\xFF "), "\xFF");             // an invalid byte is no white space
    EXPECT_EQ(trim_white_space("\x85 x"), "\x85 x");          // a lone byte 0x85 is not U+0085 (C2 85)
    EXPECT_EQ(trim_white_space_end(" a\xE2\x80\xA8"), " a");  // U+2028
}

}  // namespace
}  // namespace travik
