/*
 * Checks the JSON reader and writers of json_text.h against fixed texts. read takes optional rules
 * (replace lone surrogates, a maximum depth that either fails or drops, noting duplicate keys,
 * reading -0 as a float, refusing a byte order mark) and returns a result: on success the value
 * with the cut flag and duplicate-key sets, otherwise error().message. The writing tests cover
 * script_text, string_text and the quote-less append_string_body. Each surrogate case is read
 * twice, with and without the replacing rule.
 */
#include "travik/base/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace travik::json_text {
namespace {

using Json = nlohmann::json;

// One parameter row; name becomes the test's suffix through the naming lambda, and PrintTo makes a
// failure show that name instead of the raw bytes.
struct SurrogateCase {
    std::string name;
    std::string text;      // a JSON string literal
    std::string expected;  // what it reads as, in UTF-8

    friend void PrintTo(const SurrogateCase& c, std::ostream* os) { *os << c.name; }
};

class LoneSurrogates : public testing::TestWithParam<SurrogateCase> {};

TEST_P(LoneSurrogates, ReadAsTheReplacementCharacterWhenAsked) {
    const auto read = json_text::read(GetParam().text, {.replace_lone_surrogates = true});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->value, GetParam().expected);
    // Without the rule a lone surrogate fails the reading, as strict JSON readers do.
    const bool lone = GetParam().expected.find("\uFFFD") != std::string::npos;
    // A case counts as lone when its expected text holds U+FFFD: "pair_kept" must then also read
    // without the rule, while "high_alone" must fail.
    EXPECT_EQ(json_text::read(GetParam().text).ok(), !lone);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoneSurrogates,
                         testing::ValuesIn(std::vector<SurrogateCase>{
                             {"high_alone", R"("a\ud800b")", "a\uFFFDb"},
                             {"low_alone", R"("a\uDC00b")", "a\uFFFDb"},
                             {"high_at_the_end", R"("ab\ud83d")", "ab\uFFFD"},
                             {"two_highs", R"("\ud83d\ud83d\ude00")", "\uFFFD😀"},
                             {"low_before_high", R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
                             {"pair_kept", R"("\ud83d\ude00")", "😀"},
                             {"escaped_backslash_is_no_escape", R"("\\ud800")", "\\ud800"},
                             {"other_escapes", R"("\"\u00e9\n")", "\"é\n"},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(Reading, FailsWithTheReadersDescription) {
    EXPECT_EQ(json_text::read("{} x").error().message, "trailing characters at line 1 column 4");
    EXPECT_EQ(json_text::read("{\n}\n[]").error().message, "trailing characters at line 3 column 1");
    EXPECT_EQ(json_text::read(std::string(3, '['), {.max_depth = 2}).error().message,
              "recursion limit exceeded");
    EXPECT_EQ(
        json_text::read("{'a':1}").error().message,
        "parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last "
        "read: '{''; expected string literal");
    EXPECT_FALSE(json_text::read("\xEF\xBB\xBF{}", {.refuse_byte_order_mark = true}).ok());
    EXPECT_TRUE(json_text::read("\xEF\xBB\xBF{}").ok());
}

// With a limit of 3 the root is depth 1 and "args" depth 2, so "a" (depth 3) keeps only its
// brackets, "o" loses "p", and "c" keeps two of its four levels; "b" is within the limit and stays
// whole.
TEST(Reading, DropsWhatIsTooDeepAndKeepsTheRest) {
    const auto read = json_text::read(R"({"token":"t","args":{"a":[[1]],"b":[2],"o":{"p":{}}},"c":[[[3]]]})",
                                      {.max_depth = 3, .too_deep = ReadRules::TooDeep::Drop});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(read->cut);
    EXPECT_EQ(read->value, Json::parse(R"({"token":"t","args":{"a":[],"b":[2],"o":{}},"c":[[]]})"));

    // Root, "a" and the inner array reach exactly depth 3, so nothing is dropped and cut stays
    // false.
    const auto shallow =
        json_text::read(R"({"a":[[1]]})", {.max_depth = 3, .too_deep = ReadRules::TooDeep::Drop});
    ASSERT_TRUE(shallow.ok());
    EXPECT_FALSE(shallow->cut);
}

// Only top-level keys and (parent key, key) pairs one level down are noted, so "x" inside the list
// and "y" two levels down go unreported; ordered_json keeps insertion order, which the dump below
// relies on.
TEST(Reading, NotesKeysThatOccurTwiceAtTheTopAndOneLevelDown) {
    const auto read = json_text::read<nlohmann::ordered_json>(
        R"({"id":1,"error":{"code":"a","code":"b"},"id":2,"list":[{"x":1,"x":2}],"deep":{"o":{"y":1,"y":2}}})",
        {.note_duplicate_keys = true});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->duplicate_keys, (std::set<std::string>{"id"}));
    EXPECT_EQ(read->nested_duplicate_keys,
              (std::set<std::pair<std::string, std::string>>{{"error", "code"}}));
    // The later value wins and the key keeps its first place.
    EXPECT_EQ(read->value.dump(), R"({"id":2,"error":{"code":"b"},"list":[{"x":2}],"deep":{"o":{"y":2}}})");
}

// By default -0 reads as the integer 0 and its sign is lost; the rule keeps it as a float with the
// sign bit set.
TEST(Reading, NegativeZeroIsAFloatWhenAsked) {
    EXPECT_TRUE(json_text::read("-0")->value.is_number_integer());
    const auto read = json_text::read("-0", {.negative_zero_as_float = true});
    ASSERT_TRUE(read->value.is_number_float());
    EXPECT_TRUE(std::signbit(read->value.get<double>()));
}

TEST(Writing, ScriptTextEscapesLineSeparatorsAndReplacesInvalidUtf8) {
    const Json value = {{"text", std::string("a\xff") + "b"},
                        {"sep", "x\u2028y\u2029z"},
                        {"n", 1.5},
                        {"k\"\x01", {true, nullptr, -3}}};
    const std::string text = script_text(value);
    EXPECT_EQ(text, R"({"k\"\u0001":[true,null,-3],"n":1.5,"sep":"x\u2028y\u2029z","text":"a)"
                    "\xEF\xBF\xBD"
                    R"(b"})");
    EXPECT_EQ(Json::parse(text)["text"], "a\uFFFDb");
    // string_text quotes and escapes the double quote and the short controls, but leaves the
    // apostrophe and "</script>" as they are.
    EXPECT_EQ(string_text("it's \"quoted\" </script>\b\f\t"), R"("it's \"quoted\" </script>\b\f\t")");
}

TEST(Writing, TheBodyWriterHandlesLongRunsAndPieces) {
    std::string out;
    append_string_body(out, std::string(20, 'x') + "\"" + std::string(9, 'y') + "\x1f");
    append_string_body(out, "\u2029é");
    EXPECT_EQ(out, std::string(20, 'x') + "\\\"" + std::string(9, 'y') + "\\u001f\\u2029é");
}

}  // namespace
}  // namespace travik::json_text
