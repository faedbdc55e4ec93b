/*
 * Reads typed values out of nlohmann::json and words the error raised when a value has the wrong
 * shape. describe names a value's JSON type together with its value, and invalid_type wraps that
 * text as "invalid type: X, expected Y"; each scalar reader uses it on a mismatch. read_struct
 * checks either an object or an array against a list of Field descriptors: it calls each field's
 * reader, enforces required and optional presence, and checks array length. plain_decimal writes a
 * double in full without an exponent, and float_text builds on it for describe.
 */
#include "travik/tray/payload.h"

#include <cmath>

#include <fmt/format.h>

namespace travik::tray::payload {
namespace {

// A text as a quoted literal: quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

// NaN and the infinities are spelled out; a finite value with no dot gets ".0" so it reads as a
// float. For example, 3.0 goes through plain_decimal as "3" and comes out as "3.0".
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

}  // namespace

std::string describe(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    // Every listed type returns inside the switch; the return after it is reached only for a type
    // value outside these enumerators.
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // Unsigned and signed integers are read separately, so a value above the int64 range
        // prints without wrapping.
        case Type::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Type::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Type::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Type::string:
            return "string " + quoted_text(value.get_ref<const std::string&>());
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

Error invalid_type(const nlohmann::json& value, std::string_view expected) {
    return make_error("invalid type: {}, expected {}", describe(value), expected);
}

std::string plain_decimal(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    // Zero is handled here because its digit string would have no nonzero digit to anchor the
    // exponent.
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
        // stoi accepts the signed exponent that fmt writes, such as "+21" or "-07".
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
        // Digits and exponent together encode the value as 0.digits × 10^exponent; for example,
        // "1.5e-07" gives digits "15" and exponent 1 - 7 = -6, and "1e+21" gives digits "1" and
        // exponent 22.
        exponent = static_cast<int>(integer_part.size()) + exp10;
        // Drop leading zeros ("0.001" has integer part "0").
        std::size_t lead = 0;
        // The loop keeps at least one digit. For "0.001", the digits are "0001" and the exponent
        // is 1; the loop drops three zeros, leaving "1" with exponent -2.
        while (lead + 1 < digits.size() && digits[lead] == '0') {
            ++lead;
            --exponent;
        }
        digits.erase(0, lead);
        // Trailing zeros do not change the value, because the exponent alone fixes where the point
        // goes.
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
    }
    std::string out = negative ? "-" : "";
    // There are three layouts: "15" with exponent -6 gives 0.00000015, "1" with exponent 22 gives
    // 1 followed by 21 zeros, and "125" with exponent 2 gives 12.5.
    if (exponent <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(exponent) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exponent)) + "." +
               digits.substr(static_cast<std::size_t>(exponent));
    }
    return out;
}

Result<std::string> read_string(const nlohmann::json& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

// Integers are accepted too and converted to double.
Result<double> read_f64(const nlohmann::json& value) {
    if (!value.is_number())
        return invalid_type(value, "f64");
    return value.get<double>();
}

// In the object form, keys that match no field are ignored, and an optional field whose value is
// null skips its reader. The first reader error ends the call, in object iteration order. Missing
// required fields are reported after every present field has been read, in field-list order.
Result<void> read_struct(const nlohmann::json& value, std::string_view type_name,
                         const std::vector<Field>& fields) {
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        // nlohmann's objects iterate in ascending key order, which is the order the rules ask for.
        for (const auto& [key, item] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != key)
                    continue;
                seen[i] = true;
                if (!(fields[i].optional && item.is_null()))
                    TRAVIK_TRY(fields[i].read(item));
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && !fields[i].optional)
                return make_error("missing field `{}`", fields[i].key);
        }
        return {};
    }
    // In the array form, fields match elements by position. A missing trailing optional field is
    // allowed, but a missing required field fails. For example, with fields [a required, b
    // optional], [1] succeeds and [1,2,3] reads both fields, then fails on the length.
    if (value.is_array()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= value.size()) {
                if (fields[i].optional)
                    continue;
                return make_error("invalid length {}, expected struct {} with {} element{}", value.size(),
                                  type_name, fields.size(), fields.size() == 1 ? "" : "s");
            }
            const auto& item = value[i];
            if (!(fields[i].optional && item.is_null()))
                TRAVIK_TRY(fields[i].read(item));
        }
        if (value.size() > fields.size()) {
            return make_error("invalid length {}, expected fewer elements in array", value.size());
        }
        return {};
    }
    return invalid_type(value, fmt::format("struct {}", type_name));
}

// Adds a fixed prefix to the reader's message.
std::string unreadable_parameters(const Error& error) {
    return "unreadable parameters: " + error.message;
}

}  // namespace travik::tray::payload
