/*
 * Reads typed values out of parsed JSON and builds the error texts for values of the wrong kind or
 * range. Each reader checks the JSON kind first and answers either the value or an Error that
 * names what was found, through describe, and what was expected. read_struct runs caller-supplied
 * Field readers over a map's members or an array's elements, then reports absent required fields.
 */
#include "travik/base/json_fields.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "travik/base/quoted.h"

namespace travik::json_fields {
namespace {

// Floating point text for describe: non-finite values by name, others through plain_decimal with
// ".0" added when it gives no dot, so 3.0 reads "3.0" rather than "3".
std::string float_text(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    std::string text = plain_decimal(value);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// A whole JSON number no larger than `max`, named `type` in errors.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // A whole number above the limit has the right type but the wrong value, so read_u16 on
        // 70000 gives "invalid value: integer `70000`, expected u16".
        if (number > max)
            return invalid_value(value, type);
        return number;
    }
    // The JSON reader gives non-negative whole numbers as unsigned; values built in code may hold them
    // signed.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // A negative whole number is likewise an invalid value, not an invalid type.
        if (number < 0 || static_cast<std::uint64_t>(number) > max)
            return invalid_value(value, type);
        return static_cast<std::uint64_t>(number);
    }
    return invalid_type(value, type);
}

// One name gives "`a`", two give "`a` or `b`", three or more give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1)
        return fmt::format("`{}`", names[0]);
    if (names.size() == 2)
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace

// Names a value's kind and value for error texts, e.g. "integer `5`" or "floating point `2.5`";
// strings use debug_quoted, and containers are named only by kind.
std::string describe(const Json& value) {
    using Type = Json::value_t;
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Type::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Type::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Type::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Type::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::binary:
            return "byte array";
        case Type::discarded:
            return "unit value";
    }
    return "unit value";
}

Error invalid_type(const Json& value, std::string_view expected) {
    return make_error("invalid type: {}, expected {}", describe(value), expected);
}

Error invalid_value(const Json& value, std::string_view expected) {
    return make_error("invalid value: {}, expected {}", describe(value), expected);
}

Error missing_field(std::string_view key) {
    return make_error("missing field `{}`", key);
}

Error duplicate_field(std::string_view key) {
    return make_error("duplicate field `{}`", key);
}

// Writes a double in positional notation with no exponent, from fmt's shortest digits that read
// back as the same double.
std::string plain_decimal(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    if (value == 0)
        return "0";
    // fmt writes the shortest text that reads back as the same double, in exponent form for very large
    // and very small values; split it into digits and exponent and write it out in full.
    const std::string scientific = fmt::format("{}", value);
    std::string digits;
    int exponent = 0;  // the value is 0.<digits> x 10^exponent
    bool negative = false;
    {
        std::string mantissa = scientific;
        int exp10 = 0;
        if (const auto e = mantissa.find_first_of("eE"); e != std::string::npos) {
            exp10 = std::stoi(mantissa.substr(e + 1));
            mantissa.resize(e);
        }
        if (!mantissa.empty() && mantissa[0] == '-') {
            negative = true;
            mantissa.erase(0, 1);
        }
        const auto dot = mantissa.find('.');
        std::string integer_part = dot == std::string::npos ? mantissa : mantissa.substr(0, dot);
        std::string fraction_part = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
        digits = integer_part + fraction_part;
        // The exponent counts the integer-part digits before the point: for "1.5e+20" the digits
        // are "15" and the exponent is 1 + 20 = 21.
        exponent = static_cast<int>(integer_part.size()) + exp10;
        // Drop leading zeros ("0.001" has integer part "0").
        std::size_t lead = 0;
        while (lead + 1 < digits.size() && digits[lead] == '0') {
            ++lead;
            --exponent;
        }
        digits.erase(0, lead);
        // Trailing zeros carry nothing once the exponent holds the scale: "100" becomes digits "1"
        // with exponent 3, and at least one digit always stays.
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
    }
    std::string out = negative ? "-" : "";
    if (exponent <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) >= digits.size()) {
        // When the exponent reaches past the digits, zeros pad the end, so digits "15" with
        // exponent 21 give 15 followed by 19 zeros.
        out += digits + std::string(static_cast<std::size_t>(exponent) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exponent)) + "." +
               digits.substr(static_cast<std::size_t>(exponent));
    }
    return out;
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<double> read_f64(const Json& value) {
    if (!value.is_number())
        return invalid_type(value, "f64");
    return value.get<double>();
}

Result<std::uint16_t> read_u16(const Json& value) {
    auto number = read_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!number.ok())
        return std::move(number).error();
    return static_cast<std::uint16_t>(number.value());
}

Result<std::uint32_t> read_u32(const Json& value) {
    auto number = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!number.ok())
        return std::move(number).error();
    return static_cast<std::uint32_t>(number.value());
}

Result<std::uint64_t> read_u64(const Json& value) {
    return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::vector<std::string>> read_strings(const Json& value) {
    return read_sequence(value, read_string);
}

// Reads a two-element array of strings into a pair; errors in the elements are reported before
// errors in the length.
Result<std::pair<std::string, std::string>> read_string_pair(const Json& value) {
    constexpr std::string_view kExpected = "a tuple of size 2";
    if (!value.is_array())
        return invalid_type(value, kExpected);
    if (value.size() < 2) {
        // The first element is read before the second is found missing.
        if (value.size() == 1)
            TRAVIK_TRY(read_string(value[0]));
        // So [5] reports the invalid type of 5, while ["a"] and [] give "invalid length N,
        // expected a tuple of size 2".
        return make_error("invalid length {}, expected {}", value.size(), kExpected);
    }
    auto name = TRAVIK_TRY(read_string(value[0]));
    auto text = TRAVIK_TRY(read_string(value[1]));
    // Extra elements are reported only after the first two read as strings: ["a", "b", "c"] gives
    // "invalid length 3, expected fewer elements in array".
    if (value.size() > 2)
        return make_error("invalid length {}, expected fewer elements in array", value.size());
    return std::pair{std::move(name), std::move(text)};
}

// Answers the string's position in names; names {"x", "y"} and "z" give "unknown variant `z`,
// expected `x` or `y`".
Result<std::size_t> read_variant_name(const Json& value, std::span<const std::string_view> names,
                                      std::string_view expected) {
    if (!value.is_string())
        return invalid_type(value, expected);
    const auto& name = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    return make_error("unknown variant `{}`, expected {}", name, one_of(names));
}

// Accepts a variant without content, written either as its bare name or as a map from that name to
// null, and answers its index in names.
Result<std::size_t> read_unit_variant(const Json& value, std::span<const std::string_view> names) {
    if (value.is_string())
        return read_variant_name(value, names);
    if (!value.is_object())
        return invalid_type(value, "string or map");
    if (value.size() != 1)
        return invalid_value(value, "map with a single key");
    const std::size_t index = TRAVIK_TRY(read_variant_name(Json(value.begin().key()), names));
    // Content other than null is refused: {"x": 1} gives "invalid type: integer `1`, expected
    // unit".
    if (const Json& content = value.begin().value(); !content.is_null())
        return invalid_type(content, "unit");
    return index;
}

// Feeds each present map member, or each array element when rules.forms allows arrays, to its
// Field's reader; an optional field holding null is skipped and unmatched keys are left unread.
Result<void> read_struct(const Json& value, std::string_view expected, std::initializer_list<Field> fields,
                         RecordRules rules) {
    const auto read_present = [](const Field& field, const Json& item) -> Result<void> {
        if (field.presence == Presence::Optional && item.is_null())
            return {};
        return field.read(item);
    };
    if (value.is_object()) {
        // The JSON library keeps object members in ascending key order, which is the order the rules ask
        // for.
        for (const auto& [key, item] : value.items()) {
            for (const Field& field : fields) {
                if (field.key == key) {
                    // A key listed in rules.duplicates fails with "duplicate field" before its
                    // reader runs; with no set given, nothing is checked.
                    if (rules.duplicates != nullptr && rules.duplicates->contains(key))
                        return duplicate_field(key);
                    TRAVIK_TRY(read_present(field, item));
                    break;
                }
            }
        }
        // Missing required fields are checked only after every present member has read without
        // error, so a bad value is reported before a missing field.
        for (const Field& field : fields) {
            if (field.presence == Presence::Required && !value.contains(field.key))
                return missing_field(field.key);
        }
        return {};
    }
    if (value.is_array() && rules.forms == Forms::ObjectOrArray) {
        std::size_t i = 0;
        for (const Field& field : fields) {
            // Past the array's end, non-required fields are skipped and the first required one
            // fails: with two fields, the second optional, [1] reads and [] gives "invalid length
            // 0, expected ... with 2 elements".
            if (i >= value.size()) {
                if (field.presence != Presence::Required)
                    continue;
                return make_error("invalid length {}, expected {} with {} element{}", value.size(), expected,
                                  fields.size(), fields.size() == 1 ? "" : "s");
            }
            TRAVIK_TRY(read_present(field, value[i++]));
        }
        if (value.size() > fields.size())
            return make_error("invalid length {}, expected fewer elements in array", value.size());
        return {};
    }
    return invalid_type(value, expected);
}

}  // namespace travik::json_fields
