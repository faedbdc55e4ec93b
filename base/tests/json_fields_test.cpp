// The reader's rules that no single record shows on its own: the three presence rules in both forms,
// duplicates, pairs, choices among unit cases, and how found values are named.
#include "travik/base/json_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>

namespace travik::json_fields {
namespace {

using nlohmann::json;

// A record with one field of each presence rule.
struct Sample {
    // Required: the record fails without it, though a bad value read earlier is reported first, as
    // KeysReadInByteOrder shows.
    std::string required;
    // Both an absent key and null leave it empty, as the OnlyRequired and OptionalNullIsNone rows
    // expect.
    std::optional<std::string> optional;
    // The initialiser is what remains when the key is absent; an explicit null is refused, while
    // an empty array replaces it.
    std::vector<std::string> defaulted{"default"};
};

// The tests expect read_struct's error to come back from this function unchanged and the filled
// struct only on success.
Result<Sample> read_sample(const json& value) {
    Sample sample;
    // The order of this list is also the element order of the array form: ["r",null,["x"]] fills
    // required, optional and defaulted in turn.
    TRAVIK_TRY(read_struct(value, "struct Sample",
                           {
                               Field{"required", Presence::Required, into(sample.required, read_string)},
                               Field{"optional", Presence::Optional, into(sample.optional, read_string)},
                               Field{"defaulted", Presence::Defaulted, into(sample.defaulted, read_strings)},
                           }));
    return sample;
}

struct PresenceCase {
    std::string name;
    std::string input;
    std::string error;  // empty: decodes
    // Expected values, compared only when error is empty.
    std::optional<std::string> optional;
    std::vector<std::string> defaulted;
};

// Names the case in test listings (instead of dumping its bytes).
std::ostream& operator<<(std::ostream& out, const PresenceCase& c) {
    return out << c.name;
}

class Presences : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(Presences, FollowTheFieldRules) {
    const auto& c = GetParam();
    // json::parse throws on malformed text, so every row's input must be valid JSON; only the
    // reading may fail.
    auto sample = read_sample(json::parse(c.input));
    // An expected error ends the case once its message matches; field values are not compared
    // then.
    if (!c.error.empty()) {
        ASSERT_FALSE(sample.ok());
        EXPECT_EQ(sample.error().message, c.error);
        return;
    }
    ASSERT_TRUE(sample.ok()) << sample.error().message;
    EXPECT_EQ(sample->optional, c.optional);
    EXPECT_EQ(sample->defaulted, c.defaulted);
}

// Each row gives a name, an input, the expected error and the expected optional and defaulted
// values; rows that name an error leave the rest out. KeysReadInByteOrder lacks the required key
// yet fails on defaulted, because present keys are read in byte order (defaulted, optional,
// required) and the first bad value stops the read. ["r"] decodes although the array is shorter
// than the three fields, while [] names all three, and ArrayBadElementBeforeLength shows elements
// are judged before a length of four is refused.
INSTANTIATE_TEST_SUITE_P(
    Sample, Presences,
    ::testing::ValuesIn(std::vector<PresenceCase>{
        {"OnlyRequired", R"({"required":"r"})", "", std::nullopt, {"default"}},
        {"OptionalNullIsNone", R"({"required":"r","optional":null})", "", std::nullopt, {"default"}},
        {"DefaultedNullIsRefused", R"({"required":"r","defaulted":null})",
         "invalid type: null, expected a sequence"},
        {"DefaultedEmptyIsKept", R"({"required":"r","defaulted":[]})", "", std::nullopt, {}},
        {"UndeclaredKeysSkipped", R"({"required":"r","zzz":{"deep":[1]}})", "", std::nullopt, {"default"}},
        {"KeysReadInByteOrder", R"({"optional":1,"defaulted":2})",
         "invalid type: integer `2`, expected a sequence"},
        {"ArrayWithOnlyRequired", R"(["r"])", "", std::nullopt, {"default"}},
        {"ArrayOptionalNull", R"(["r",null,["x"]])", "", std::nullopt, {"x"}},
        {"ArrayDefaultedNullIsRefused", R"(["r","o",null])", "invalid type: null, expected a sequence"},
        {"ArrayMissingRequired", "[]", "invalid length 0, expected struct Sample with 3 elements"},
        {"ArrayBadElementBeforeLength", R"([1,"o",[],4])", "invalid type: integer `1`, expected a string"},
        {"ArrayTooLong", R"(["r","o",[],4])", "invalid length 4, expected fewer elements in array"},
        {"Number", "2.5", "invalid type: floating point `2.5`, expected struct Sample"},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(JsonFields, RecordsThatAcceptOnlyObjectsRefuseArrays) {
    std::string text;
    // Forms::ObjectOnly refuses the array form outright even though its one element would fit the
    // field.
    const auto read =
        read_struct(json::parse(R"(["x"])"), "struct Flat",
                    {Field{"text", Presence::Required, into(text, read_string)}}, {Forms::ObjectOnly});
    ASSERT_FALSE(read.ok());
    // The message names the whole record type, not an element.
    EXPECT_EQ(read.error().message, "invalid type: sequence, expected struct Flat");
}

TEST(JsonFields, PairsAreTuplesOfTwoStrings) {
    // Each row is an input and its expected error, empty only for the input that decodes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(["A","1"])", ""},
        {R"(["A"])", "invalid length 1, expected a tuple of size 2"},
        {R"([1])", "invalid type: integer `1`, expected a string"},
        {R"(["A","1","x"])", "invalid length 3, expected fewer elements in array"},
        {R"({"A":"1"})", "invalid type: map, expected a tuple of size 2"},
    };
    for (const auto& [input, error] : cases) {
        const auto pair = read_string_pair(json::parse(input));
        if (error.empty()) {
            ASSERT_TRUE(pair.ok()) << input;
            // The one row that decodes yields the pair A, 1.
            EXPECT_EQ(pair.value(), (std::pair<std::string, std::string>{"A", "1"}));
        } else {
            ASSERT_FALSE(pair.ok()) << input;
            EXPECT_EQ(pair.error().message, error) << input;
        }
    }
}

TEST(JsonFields, UnitVariantsByNameOrSingleKeyObject) {
    constexpr std::array<std::string_view, 2> names = {"on", "off"};
    // The result is the position in names, so off gives 1.
    EXPECT_EQ(read_unit_variant(json("off"), names).value(), 1u);
    // A single-key object whose value is null selects by its key, here on at 0.
    EXPECT_EQ(read_unit_variant(json::parse(R"({"on":null})"), names).value(), 0u);
    EXPECT_EQ(read_unit_variant(json("up"), names).error().message,
              "unknown variant `up`, expected `on` or `off`");
    // An unknown key in the object form is reported just like an unknown name.
    EXPECT_EQ(read_unit_variant(json::parse(R"({"up":null})"), names).error().message,
              "unknown variant `up`, expected `on` or `off`");
    // Null is neither accepted form, so the type error names both.
    EXPECT_EQ(read_unit_variant(json(nullptr), names).error().message,
              "invalid type: null, expected string or map");
}

// describe names a value by its JSON type; scalars are shown in backticks and strings in double
// quotes with escapes.
TEST(JsonFields, FoundValuesAreNamedAsTheLinkNamesThem) {
    // The largest unsigned 64-bit value, so it still reads as an integer.
    EXPECT_EQ(describe(json::parse("18446744073709551615")), "integer `18446744073709551615`");
    // Past the 64-bit range a whole number is read as a floating point one, written out in full.
    EXPECT_EQ(describe(json::parse("18446744073709551616")), "floating point `18446744073709552000.0`");
    // The smallest signed 64-bit value also stays an integer.
    EXPECT_EQ(describe(json::parse("-9223372036854775808")), "integer `-9223372036854775808`");
    EXPECT_EQ(describe(json("tab\there \x01")), "string \"tab\\there \\u{1}\"");
    // Small floating point values are written in plain decimal rather than with an exponent.
    EXPECT_EQ(describe(json::parse("1e-7")), "floating point `0.0000001`");
    EXPECT_EQ(describe(json::array()), "sequence");
    EXPECT_EQ(describe(nullptr), "null");
    EXPECT_EQ(describe(true), "boolean `true`");
    EXPECT_EQ(describe(-5), "integer `-5`");
    EXPECT_EQ(describe(1.5), "floating point `1.5`");
    // A whole-valued floating point value keeps .0, which separates it from an integer in the
    // message.
    EXPECT_EQ(describe(2.0), "floating point `2.0`");
    EXPECT_EQ(describe("a\"b\n"), "string \"a\\\"b\\n\"");
    EXPECT_EQ(describe(json::object()), "map");
}

TEST(JsonFields, PlainDecimalHasNoExponentAndNoTrailingZeros) {
    // No exponent at either end: 1e21 comes out as a 1 followed by 21 zeros and 1.5e-5 as
    // 0.000015. Whole values such as 260 get no .0 here, unlike describe.
    const std::vector<std::pair<double, std::string>> cases = {
        {260, "260"},
        {259.5, "259.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {-12.25, "-12.25"},
        {0, "0"},
        {1.5e-5, "0.000015"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(plain_decimal(value), text) << text;
}

TEST(JsonFields, AKeyTheDocumentHeldTwiceIsRefusedWhenReached) {
    std::string text;
    std::optional<std::string> other;
    // json::parse cannot show a repeated key, so this set tells read_struct which keys the
    // document held twice.
    const std::set<std::string> duplicates = {"text"};
    const auto read = [&](const char* input) {
        return read_struct(json::parse(input), "struct Twice",
                           {Field{"other", Presence::Optional, into(other, read_string)},
                            Field{"text", Presence::Required, into(text, read_string)}},
                           {Forms::ObjectOnly, &duplicates});
    };
    // The input holds text only once; the error comes from the set alone.
    EXPECT_EQ(read(R"({"text":"a"})").error().message, "duplicate field `text`");
    // Present keys are read in byte order, so a bad value before it decides.
    EXPECT_EQ(read(R"({"text":"a","other":1})").error().message,
              "invalid type: integer `1`, expected a string");
}

TEST(JsonFields, VariantNamesAreStringsOnly) {
    constexpr std::array<std::string_view, 3> names = {"a", "b", "c"};
    // Only strings are accepted, and c is at index 2.
    EXPECT_EQ(read_variant_name(json("c"), names).value(), 2u);
    EXPECT_EQ(read_variant_name(json("d"), names).error().message,
              "unknown variant `d`, expected one of `a`, `b`, `c`");
    // The optional third argument replaces the expected-type wording; without it, the NameNotText
    // row below shows variant identifier.
    EXPECT_EQ(read_variant_name(json(1), names, "the kind").error().message,
              "invalid type: integer `1`, expected the kind");
}

TEST(JsonFields, LenientReadingTakesOnlyTheWantedType) {
    // These helpers answer null or nullopt for a missing key, a wrong type or a null input instead
    // of an error, so a chain such as member(member(object, "o"), "a") needs no checks between
    // steps.
    const json object = json::parse(R"({"a":1,"s":"x","b":false,"n":-2,"f":2.5,"l":[1],"o":{}})");
    ASSERT_NE(member(object, "a"), nullptr);
    EXPECT_EQ(*member(object, "a"), 1);
    EXPECT_EQ(member(object, "z"), nullptr);
    // An array has no members, so the lookup answers null rather than failing.
    EXPECT_EQ(member(json::array({1}), "a"), nullptr);
    EXPECT_EQ(member(member(object, "o"), "a"), nullptr);
    // A null pointer passed in comes out as null.
    EXPECT_EQ(member(static_cast<const json*>(nullptr), "a"), nullptr);
    // member also accepts ordered_json, whose keys keep insertion order.
    const nlohmann::ordered_json ordered = {{"z", 1}, {"a", 2}};
    EXPECT_EQ(*member(ordered, "a"), 2);

    EXPECT_EQ(*as_string(member(object, "s")), "x");
    EXPECT_EQ(as_string(member(object, "a")), nullptr);
    EXPECT_EQ(as_bool(member(object, "b")), false);
    EXPECT_EQ(as_bool(member(object, "s")), std::nullopt);
    EXPECT_EQ(as_unsigned_integer(member(object, "a")), 1u);
    // A negative number is refused, and so is a floating point one (next line).
    EXPECT_EQ(as_unsigned_integer(member(object, "n")), std::nullopt);
    EXPECT_EQ(as_unsigned_integer(member(object, "f")), std::nullopt);
    const json built = 7;  // a value built in code holds a whole number signed
    // Unlike "a", which the parser stored as unsigned, this value is signed yet still gives 7.
    EXPECT_EQ(as_unsigned_integer(&built), 7u);
    // as_number widens any number to double, signed ones included.
    EXPECT_EQ(as_number(member(object, "n")), -2.0);
    EXPECT_EQ(as_number(member(object, "s")), std::nullopt);
    // When the type fits, the same pointer that was passed in comes back.
    EXPECT_EQ(as_array(member(object, "l")), member(object, "l"));
    EXPECT_EQ(as_array(member(object, "o")), nullptr);
    EXPECT_EQ(as_object(member(object, "o")), member(object, "o"));
    EXPECT_EQ(as_object(member(object, "z")), nullptr);
}

TEST(JsonFields, WholeNumbersOutsideTheirRangeAreInvalidValues) {
    EXPECT_EQ(read_u16(json(65535)).value(), 65535);
    EXPECT_EQ(read_u32(json(4294967295u)).value(), 4294967295u);
    EXPECT_EQ(read_u64(json::parse("18446744073709551615")).value(), 18446744073709551615ull);
    // The type is right but the value is outside the range, hence invalid value rather than
    // invalid type.
    EXPECT_EQ(read_u32(json(-1)).error().message, "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_u64(json(-1)).error().message, "invalid value: integer `-1`, expected u64");
    // A boolean is the wrong type altogether, so this is a type error.
    EXPECT_EQ(read_u64(json(true)).error().message, "invalid type: boolean `true`, expected u64");
    // A JSON integer is accepted as f64 and widened.
    EXPECT_EQ(read_f64(json(3)).value(), 3.0);
    EXPECT_EQ(read_f64(json(nullptr)).error().message, "invalid type: null, expected f64");
}

// ---- every error text of the reader, one row each

// The error text of a read, or "" when it succeeded.
template <typename T>
std::string text_of(const Result<T>& read) {
    return read.ok() ? "" : read.error().message;
}

// A named read and its expected error text; an empty text means the read must succeed.
struct TextCase {
    std::string name;
    // Takes the parsed input and gives back only the error text, so readers with different result
    // types can share one column.
    std::function<std::string(const json&)> read;
    std::string input;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.name;
}

template <typename Reader>
std::function<std::string(const json&)> reading(Reader reader) {
    // Adapts any reader that returns a Result to the string form TextCase needs.
    return [reader](const json& value) { return text_of(reader(value)); };
}

// A record of two fields, read with the given rules.
std::function<std::string(const json&)> pair_record(Forms forms = Forms::ObjectOrArray,
                                                    const std::set<std::string>* duplicates = nullptr) {
    // forms and the set pointer are captured by value; the set itself must outlive the row, which
    // kNameTwice does at namespace scope.
    return [forms, duplicates](const json& value) {
        // Fresh variables on each call, so one row never sees another row's values.
        std::string name;
        std::uint16_t port = 0;
        return text_of(read_struct(value, "struct Endpoint",
                                   {Field{"name", Presence::Required, into(name, read_string)},
                                    Field{"port", Presence::Required, into(port, read_u16)}},
                                   {forms, duplicates}));
    };
}

const std::set<std::string> kNameTwice = {"name"};
// One, two and three names show how the expected list is phrased: one name alone, two joined by
// or, and three or more as one of with commas.
constexpr std::array<std::string_view, 1> kOne = {"on"};
constexpr std::array<std::string_view, 2> kTwo = {"on", "off"};
constexpr std::array<std::string_view, 3> kThree = {"on", "off", "auto"};

class ErrorTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTexts, AreExact) {
    const TextCase& c = GetParam();
    // Each row's input is parsed here; the error text, or empty on success, must match exactly.
    EXPECT_EQ(c.read(json::parse(c.input)), c.text);
}

// Rows are grouped by the kind of mismatch. U16WithExponent shows that 1e3 reads as floating point
// 1000.0 although its value is whole, so whole-number readers refuse any number written with a
// fraction or exponent. RecordBadValueBeforeMissing reports the bad port before the missing name,
// while an empty object reports name, the first field in declaration order.
INSTANTIATE_TEST_SUITE_P(
    Reader, ErrorTexts,
    ::testing::ValuesIn(std::vector<TextCase>{
        // Values of the wrong JSON type.
        {"StringGivenNumber", reading(read_string), "5", "invalid type: integer `5`, expected a string"},
        {"BooleanGivenString", reading(read_bool), R"("true")",
         "invalid type: string \"true\", expected a boolean"},
        {"F64GivenNull", reading(read_f64), "null", "invalid type: null, expected f64"},
        {"U16GivenBoolean", reading(read_u16), "false", "invalid type: boolean `false`, expected u16"},
        {"U32GivenSequence", reading(read_u32), "[1]", "invalid type: sequence, expected u32"},
        {"U64GivenMap", reading(read_u64), R"({"a":1})", "invalid type: map, expected u64"},
        {"SequenceGivenString", reading(read_strings), R"("a")",
         "invalid type: string \"a\", expected a sequence"},
        {"SequenceElement", reading(read_strings), R"(["a",null])", "invalid type: null, expected a string"},
        // Whole numbers: the range, and numbers written with a fraction or an exponent.
        {"U16TooLarge", reading(read_u16), "70000", "invalid value: integer `70000`, expected u16"},
        {"U32Negative", reading(read_u32), "-3", "invalid value: integer `-3`, expected u32"},
        {"U64Negative", reading(read_u64), "-1", "invalid value: integer `-1`, expected u64"},
        {"U16WithFraction", reading(read_u16), "80.0", "invalid type: floating point `80.0`, expected u16"},
        {"U16WithExponent", reading(read_u16), "1e3", "invalid type: floating point `1000.0`, expected u16"},
        {"U64PastItsRange", reading(read_u64), "18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"U32Small", reading(read_u32), "1e-7", "invalid type: floating point `0.0000001`, expected u32"},
        // Texts are escaped in the description.
        {"EscapedText", reading(read_bool), R"("a\"b\n\u0001é")",
         "invalid type: string \"a\\\"b\\n\\u{1}é\", expected a boolean"},
        // Records.
        {"RecordMissingField", pair_record(), R"({"port":1})", "missing field `name`"},
        {"RecordFirstMissingInDeclarationOrder", pair_record(), "{}", "missing field `name`"},
        {"RecordBadValueBeforeMissing", pair_record(), R"({"port":"80"})",
         "invalid type: string \"80\", expected u16"},
        {"RecordDuplicateField", pair_record(Forms::ObjectOnly, &kNameTwice), R"({"name":"a","port":1})",
         "duplicate field `name`"},
        {"RecordNotAnObject", pair_record(), "true",
         "invalid type: boolean `true`, expected struct Endpoint"},
        {"RecordArrayOnlyObjects", pair_record(Forms::ObjectOnly), R"(["a",1])",
         "invalid type: sequence, expected struct Endpoint"},
        {"RecordArrayTooShort", pair_record(), R"(["a"])",
         "invalid length 1, expected struct Endpoint with 2 elements"},
        {"RecordArrayTooLong", pair_record(), R"(["a",1,2])",
         "invalid length 3, expected fewer elements in array"},
        {"RecordArrayFine", pair_record(), R"(["a",1])", ""},
        // Pairs.
        {"PairTooShort", reading(read_string_pair), R"(["A"])",
         "invalid length 1, expected a tuple of size 2"},
        {"PairNotAnArray", reading(read_string_pair), R"("A")",
         "invalid type: string \"A\", expected a tuple of size 2"},
        // Names of cases.
        {"UnknownOfOne", reading([](const json& v) { return read_variant_name(v, kOne); }), R"("x")",
         "unknown variant `x`, expected `on`"},
        {"UnknownOfTwo", reading([](const json& v) { return read_variant_name(v, kTwo); }), R"("x")",
         "unknown variant `x`, expected `on` or `off`"},
        {"UnknownOfThree", reading([](const json& v) { return read_variant_name(v, kThree); }), R"("On")",
         "unknown variant `On`, expected one of `on`, `off`, `auto`"},
        {"NameNotText", reading([](const json& v) { return read_variant_name(v, kTwo); }), "1",
         "invalid type: integer `1`, expected variant identifier"},
        {"UnitCaseSequence", reading([](const json& v) { return read_unit_variant(v, kTwo); }), R"(["on"])",
         "invalid type: sequence, expected string or map"},
        {"UnitCaseTwoKeys", reading([](const json& v) { return read_unit_variant(v, kTwo); }),
         R"({"on":null,"off":null})", "invalid value: map, expected map with a single key"},
        {"UnitCaseWithValue", reading([](const json& v) { return read_unit_variant(v, kTwo); }),
         R"({"on":1})", "invalid type: integer `1`, expected unit"},
        // A reader that names its field.
        {"NamedField", reading(naming_field("ok", "struct variant Message::Answer", read_bool)), "1",
         "invalid type: integer `1`, expected a boolean (field `ok` of struct variant Message::Answer)"},
        {"NamedFieldFine", reading(naming_field("ok", "struct variant Message::Answer", read_bool)), "true",
         ""},
    }),
    [](const auto& tested) { return tested.param.name; });

}  // namespace
}  // namespace travik::json_fields
