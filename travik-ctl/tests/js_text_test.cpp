/*
 * Fixes the JavaScript-style text the printers rely on and the strict parser that reads replies.
 * value_to_text_like_js renders JSON values much as String() would, format_number_like_js follows
 * Number's toString, join_array_text joins array elements, and is_truthy_like_js applies
 * JavaScript truthiness, with a null pointer meaning an absent key. parse_reply_json accepts
 * exactly one JSON value up to a nesting depth of 127, and dump_compact writes requests with
 * minimal escaping.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "travik/ctl/js_text.h"

namespace travik::ctl {
namespace {

struct ValueCase {
    const char* name;
    const char* reply_value;  // JSON text of the value
    const char* expected;
};

// Names the case in test listings.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueText : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueText, RendersLikeJavaScript) {
    const auto value = parse_reply_json(GetParam().reply_value);
    ASSERT_TRUE(value.has_value()) << GetParam().reply_value;
    EXPECT_EQ(value_to_text_like_js(*value), GetParam().expected);
}

// Any object prints [object Object]; arrays flatten at every depth and join with commas, so
// [[],[]] gives a lone comma and a null element prints null. Integers keep every digit while they
// fit 64 bits, 9007199254740993 included, which a double cannot hold; 18446744073709551616 does
// not fit and prints as the double's shortest digits. Every zero prints 0.
const ValueCase kValueCases[] = {
    {"Null", "null", "null"},
    {"True", "true", "true"},
    {"ObjectWithKeys", R"({"a":1})", "[object Object]"},
    {"EmptyObject", "{}", "[object Object]"},
    {"ArrayOfEmptyObject", "[{}]", "[object Object]"},
    {"EmptyArray", "[]", ""},
    {"ArrayOfNull", "[null]", "null"},
    {"MixedArray", R"([1,null,"x"])", "1,null,x"},
    {"NestedArraysFlatten", "[[1,2],[3]]", "1,2,3"},
    {"DeepNesting", "[1,[2,[3]]]", "1,2,3"},
    {"TwoEmptyArrays", "[[],[]]", ","},
    {"CommasInsideStringsStay", R"(["a, b","c"])", "a, b,c"},
    {"StringWithNewlineAndQuote", R"("a\n\"b\"")", "a\n\"b\""},
    {"LargestUnsigned", "18446744073709551615", "18446744073709551615"},
    {"BeyondUnsignedIsDouble", "18446744073709551616", "18446744073709552000"},
    {"MostNegativeSigned", "-9223372036854775808", "-9223372036854775808"},
    {"IntegerBeyondDoublePrecision", "9007199254740993", "9007199254740993"},
    {"NegativeZero", "-0", "0"},
    {"ZeroPointZero", "0.0", "0"},
    {"NegativeZeroPointZero", "-0.0", "0"},
    {"OnePointZero", "1.0", "1"},
    {"ExponentInteger", "1e2", "100"},
    {"PointOnePlusPointTwo", "0.30000000000000004", "0.30000000000000004"},
    {"Ten21", "1e21", "1e+21"},
    {"Ten20", "1e20", "100000000000000000000"},
    {"MicroPrintsPlain", "1e-6", "0.000001"},
    {"BelowMicroUsesExponent", "1e-7", "1e-7"},
    {"Googol", "1e100", "1e+100"},
    {"NegativeFraction", "-1.5", "-1.5"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ValueText, ::testing::ValuesIn(kValueCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ValueText, AbsentKeyIsUndefined) {
    EXPECT_EQ(value_to_text_like_js(nullptr), "undefined");
}

struct NumberCase {
    double value;
    const char* expected;
};

// Names the case in test listings.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.expected;
}

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, FollowsNumberToString) {
    EXPECT_EQ(format_number_like_js(GetParam().value), GetParam().expected);
}

// Plain notation is used from 1e-6 up to just below 1e21 and exponent notation outside that range,
// as Number's toString does. Digits are the shortest that read back to the same double, padded
// with zeros: 1.2345678901234568e20 gives 17 significant digits then three zeros. NaN of either
// sign prints NaN.
const NumberCase kNumberCases[] = {
    {100, "100"},
    {1e20, "100000000000000000000"},
    {1.2345678901234568e20, "123456789012345680000"},
    {1234.5678, "1234.5678"},
    {-1.5, "-1.5"},
    {0.5, "0.5"},
    {1e-6, "0.000001"},
    {1.234e-5, "0.00001234"},
    {-1.234e-6, "-0.000001234"},
    {1e21, "1e+21"},
    {1e-7, "1e-7"},
    {1.5e-7, "1.5e-7"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    {0.1, "0.1"},
    {123456789012345678901234.0, "1.2345678901234569e+23"},
    {8080, "8080"},
    {0.0, "0"},
    {-0.0, "0"},
    {HUGE_VAL, "Infinity"},
    {-HUGE_VAL, "-Infinity"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NumberText, ::testing::ValuesIn(kNumberCases));

// Top-level elements join with comma and blank, but a nested array renders through its own text
// with bare commas, so [[1,2],3] gives 1,2, 3.
TEST(JoinArrayText, JoinsElementTextsWithCommaAndBlank) {
    EXPECT_EQ(join_array_text(*parse_reply_json(R"(["a",2,null])")), "a, 2, null");
    EXPECT_EQ(join_array_text(*parse_reply_json("[[1,2],3]")), "1,2, 3");
    EXPECT_EQ(join_array_text(*parse_reply_json("[]")), "");
}

// Falsy are only null, false, numeric zero in any spelling, the empty string and an absent value;
// the string "false", a lone blank, and empty arrays and objects are truthy.
TEST(Truthiness, FollowsJavaScript) {
    for (const char* falsy : {"null", "false", "0", "0.0", "-0", "\"\""}) {
        const Json value = *parse_reply_json(falsy);
        EXPECT_FALSE(is_truthy_like_js(&value)) << falsy;
    }
    for (const char* truthy : {"true", "1", "-1", "0.5", "\"false\"", "\" \"", "[]", "{}"}) {
        const Json value = *parse_reply_json(truthy);
        EXPECT_TRUE(is_truthy_like_js(&value)) << truthy;
    }
    EXPECT_FALSE(is_truthy_like_js(nullptr));
}

struct ParseCase {
    const char* name;
    std::string text;
    bool accepted;
};

// Names the case in test listings.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ReplyParsing, AcceptsExactlyOneValue) {
    EXPECT_EQ(parse_reply_json(GetParam().text).has_value(), GetParam().accepted);
}

// Around the value only blank, tab, CR and LF are allowed, so a form feed or a byte order mark
// rejects the text, as do trailing content and a second value. Depth counts each open bracket: 127
// nested arrays pass, 128 fail. 1e400 is rejected as beyond the double range.
const ParseCase kParseCases[] = {
    {"SurroundingJsonWhiteSpace", " \t\r\n{\"ok\":true} \r\n", true},
    {"TrailingLetter", "{\"ok\":true} x", false},
    {"TwoValues", "{} {}", false},
    {"Empty", "", false},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", false},
    {"FormFeedIsNotWhiteSpace", "\f{}", false},
    {"Depth127", std::string(127, '[') + std::string(127, ']'), true},
    {"Depth128", std::string(128, '[') + std::string(128, ']'), false},
    {"NumberOverflow", "1e400", false},
    {"SingleQuotes", "{'ok':true}", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReplyParsing, ::testing::ValuesIn(kParseCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ReplyParsing, DepthCountsObjectsAndArraysAlike) {
    // Alternates an object with key k (even i) and an array (odd i) for 127 levels around the
    // number 1; the closing loop runs i downward so each closer matches its opener, i = 126
    // closing the innermost object first. One more enclosing array makes 128 levels.
    std::string nested;
    for (int i = 0; i < 127; ++i)
        nested += i % 2 ? "[" : "{\"k\":";
    nested += "1";
    for (int i = 126; i >= 0; --i)
        nested += i % 2 ? "]" : "}";
    EXPECT_TRUE(parse_reply_json(nested).has_value());
    EXPECT_FALSE(parse_reply_json("[" + nested + "]").has_value());
}

TEST(ReplyParsing, NumbersKeepTheirKind) {
    // Non-negative integers parse as unsigned and negative ones as signed; -0 becomes a float so
    // its sign survives, and -9223372036854775809, one below the smallest 64-bit signed value,
    // falls back to a float.
    EXPECT_TRUE(parse_reply_json("7")->is_number_unsigned());
    EXPECT_TRUE(parse_reply_json("-7")->is_number_integer());
    EXPECT_TRUE(parse_reply_json("-0")->is_number_float());
    EXPECT_TRUE(std::signbit(parse_reply_json("-0")->get<double>()));
    EXPECT_TRUE(parse_reply_json("7.0")->is_number_float());
    EXPECT_TRUE(parse_reply_json("-9223372036854775809")->is_number_float());
}

TEST(ReplyParsing, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    const auto value = parse_reply_json(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dump(), R"({"a":3,"b":2})");
}

TEST(RequestWriting, EscapesOnlyWhatJsonRequires) {
    Json request = Json::object();
    request["text"] = std::string("q\" b\\ /\b\t\n\f\r\x01\x1f\x7f é");
    request["list"] = Json::array({"a"});
    request["flag"] = false;
    EXPECT_EQ(
        dump_compact(request),
        "{\"text\":\"q\\\" b\\\\ /\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é\",\"list\":[\"a\"],\"flag\":false}");
}

}  // namespace
}  // namespace travik::ctl
