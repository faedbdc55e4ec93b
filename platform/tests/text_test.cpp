/*
 * Tests the text helpers. `to_valid_utf8` is checked on a table of byte strings, each with the
 * expected result in which every maximal invalid subpart is replaced. `trim_white_space` must
 * strip Unicode white space only at both ends.
 */
#include "travik/platform/text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace travik::platform {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    std::string text;

    // Makes the test framework print the case's label instead of raw bytes.
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }
};

class ValidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(to_valid_utf8(GetParam().bytes), GetParam().text);
}

// `R` is the sequence that each invalid subpart becomes in the expected text.
const std::string R = "\xEF\xBF\xBD";

// Where no valid sequence can start, each byte is replaced alone: the overlong, surrogate and
// above-range cases each expect one `R` per byte. A truncated but well-begun sequence collapses
// into a single `R`.
INSTANTIATE_TEST_SUITE_P(Cases, ValidUtf8,
                         testing::ValuesIn(std::vector<Utf8Case>{
                             {"ascii", "PATH=/usr/bin", "PATH=/usr/bin"},
                             {"valid_multibyte", "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
                              "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
                             {"lone_continuation", "a\x80z", "a" + R + "z"},
                             {"truncated_three_byte", "\xE2\x80z", R + "z"},
                             {"truncated_at_end", "ok\xF0\x9F\x98", "ok" + R},
                             {"overlong", "\xC0\xAF", R + R},
                             {"surrogate", "\xED\xA0\x80", R + R + R},
                             {"above_unicode", "\xF4\x90\x80\x80", R + R + R + R},
                             {"invalid_lead_then_valid", "\xFF\xC3\xA9", R + "\xC3\xA9"},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");      // no-break space, ideographic space
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
    EXPECT_EQ(trim_white_space(" \n "), "");
    // An invalid byte at the edge is neither trimmed nor replaced; only the space after it goes.
    EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
}

}  // namespace
}  // namespace travik::platform
