// The one reader of JSON fields: typed values and records read out of JSON with exact error texts. The
// core link's message decoder, the params of the shell's methods, the core's answers the shell reads and
// the page's failure reports all read through it, so a value that is wrong in the same way is described
// in the same words wherever it arrives; travik-ctl and the terminal commands read leniently through it.
//
// Records:
// - Object form: declared keys are looked up exactly (case-sensitive); undeclared keys are skipped unread.
//   Present keys are read in ascending byte order and the first unreadable value decides the error; then
//   missing required keys are reported in declaration order ("missing field `tooltip`"). An optional key
//   may be absent or null (both mean none); a defaulted key may be absent (its default) but must be valid
//   when present, null included. A key the document held twice (the caller's reader noted it) is refused
//   with "duplicate field `id`" once it is reached.
// - Array form (unless a record accepts only objects): the values in declaration order. A missing required
//   element fails with "invalid length 3, expected struct X with 8 elements" ("1 element" in the
//   singular); missing trailing optional or defaulted elements take none or the default; extra elements
//   fail with "invalid length 9, expected fewer elements in array" once the declared ones were read.
// - Anything else fails with "invalid type: string \"x\", expected struct X".
//
// Values: "invalid type: <found>, expected <what>" for a value of the wrong JSON type, where what is
// "a string", "a boolean", "f64", "u16", "u32", "u64" or "a sequence"; "invalid value: integer `70000`,
// expected u16" for a whole number out of range (negative numbers included); a number written with a
// fraction or an exponent is a floating point ("invalid type: floating point `80.0`, expected u16").
//
// Found values are described (`describe`) as null, boolean `true`, integer `5`, floating point `1.5` (in
// plain decimal notation), string "text" (escaped as `debug_quoted` does), sequence and map.
//
// Where a document holds records inside records, a reader may name the field its failure comes from
// (`naming_field`): "invalid type: integer `1`, expected a boolean (field `ok` of struct variant
// WireMessage::Response)".
//
// Lenient reading (`member`, `as_string`, ... at the end): for values in which a member that is absent or
// of another type simply counts as absent, with no error text at all.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::json_fields {

using Json = nlohmann::json;

// How a found value is named in error texts.
std::string describe(const Json& value);

// Plain decimal notation without exponent and without trailing zeros ("260", "259.5", "0.0000001").
std::string plain_decimal(double value);

// "invalid type: {found}, expected {expected}".
Error invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}".
Error invalid_value(const Json& found, std::string_view expected);
// "missing field `{key}`".
Error missing_field(std::string_view key);
// "duplicate field `{key}`".
Error duplicate_field(std::string_view key);

// Readers of one JSON value.
Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<double> read_f64(const Json& value);  // any JSON number
Result<std::uint16_t> read_u16(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
// Any value, null included, taken as it is.
inline Result<Json> read_any(const Json& value) {
    return value;
}

// An array whose elements each satisfy `element` ("a sequence" otherwise); the first bad element decides.
template <typename Reader>
auto read_sequence(const Json& value, Reader element)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Reader&, const Json&>::value_type;
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value)
        out.push_back(TRAVIK_TRY(element(item)));
    return out;
}

Result<std::vector<std::string>> read_strings(const Json& value);

// A two-element array of strings ("a tuple of size 2").
Result<std::pair<std::string, std::string>> read_string_pair(const Json& value);

// The name of one of `names`, given as a string: its index. Errors: "unknown variant `x`, expected one of
// `a`, `b`, ..." (`a` alone, or "`a` or `b`", for shorter lists), and "invalid type: ..., expected
// {expected}" for a value that is no string.
Result<std::size_t> read_variant_name(const Json& value, std::span<const std::string_view> names,
                                      std::string_view expected = "variant identifier");

// A choice among unit cases, given either as its name (a string) or as an object with that single key and
// a null value ({"busy": null}). Answers the index of the case in `names`. Errors as `read_variant_name`,
// and "invalid type: sequence, expected string or map"; "invalid value: map, expected map with a single
// key"; "invalid type: boolean `true`, expected unit".
Result<std::size_t> read_unit_variant(const Json& value, std::span<const std::string_view> names);

enum class Presence : std::uint8_t {
    Required,  // must be there
    Optional,  // absent or null: none
    Defaulted  // absent: the default; present (null included): read
};

enum class Forms : std::uint8_t { ObjectOrArray, ObjectOnly };

class FieldReader;

// A callable that reads one field's value into the record being built.
template <typename Reader>
concept ReadsField = !std::is_same_v<std::remove_cvref_t<Reader>, FieldReader> &&
                     std::is_invocable_r_v<Result<void>, Reader&, const Json&>;

// How one field's present value is read into the record being built: a reference to a callable, which
// it neither copies nor owns. The fields of a `read_struct` call are written in the call itself, so their
// readers live until it returns; reading a record allocates nothing for its fields. It converts from the
// callable implicitly, so that a field is written with its reader in place.
class FieldReader {
  public:
    template <ReadsField Reader>
    FieldReader(Reader&& reader) noexcept
        : object_(static_cast<const void*>(std::addressof(reader))),
          call_([](const void* object, const Json& value) -> Result<void> {
              using Target = std::remove_reference_t<Reader>;
              return (*const_cast<Target*>(static_cast<const Target*>(object)))(value);
          }) {}

    Result<void> operator()(const Json& value) const { return call_(object_, value); }

  private:
    const void* object_;
    Result<void> (*call_)(const void*, const Json&);
};

// One declared field of a record: its key, its presence rule, and how to read a present value into the
// record being built.
struct Field {
    std::string_view key;
    Presence presence;
    FieldReader read;
};

struct RecordRules {
    Forms forms = Forms::ObjectOrArray;
    // Keys the document held more than once in this object, as the caller's reader noted them (the JSON
    // value itself keeps one of them).
    const std::set<std::string>* duplicates = nullptr;
};

// Runs the record rules over `fields`, in declaration order; `expected` names the record in error texts
// ("struct MenuBarQuota").
Result<void> read_struct(const Json& value, std::string_view expected, std::initializer_list<Field> fields,
                         RecordRules rules = {});

// Binds a reader to the member of the record being built (a plain or an optional member).
template <typename T, typename Reader>
auto into(T& target, Reader reader) {
    return [&target, reader](const Json& value) -> Result<void> {
        target = TRAVIK_TRY(reader(value));
        return {};
    };
}

// `reader`, whose failure also names the field and the record it belongs to: "{description} (field `{key}`
// of {record})".
template <typename Reader>
auto naming_field(std::string_view key, std::string_view record, Reader reader) {
    return [key, record, reader](const Json& value) -> std::invoke_result_t<Reader&, const Json&> {
        auto read = reader(value);
        if (!read.ok())
            return make_error("{} (field `{}` of {})", read.error().message, key, record);
        return read;
    };
}

// ---- lenient reading --------------------------------------------------------------------------------
// For values in which a member that is absent, or of another type than the one wanted, simply counts as
// absent: the page's payloads of the terminal commands, answers of the core that have a fallback, and
// travik-ctl's replies. Nothing here fails or has an error text. Templates over the JSON type, so that
// documents that keep their keys in insertion order read the same way; `value` may be nullptr (absent).

// The member `key` of `value` when `value` is an object that holds it; nullptr when it is absent or
// `value` is no object.
template <typename BasicJson>
const BasicJson* member(const BasicJson& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}
template <typename BasicJson>
const BasicJson* member(const BasicJson* value, std::string_view key) {
    return value == nullptr ? nullptr : member(*value, key);
}

// The text of a JSON string.
template <typename BasicJson>
const std::string* as_string(const BasicJson* value) {
    return value != nullptr && value->is_string() ? value->template get_ptr<const std::string*>() : nullptr;
}

// The value of true or false.
template <typename BasicJson>
std::optional<bool> as_bool(const BasicJson* value) {
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->template get<bool>();
}

// A whole number from 0 to 2^64 - 1 (one written with a fraction or an exponent is no whole number).
template <typename BasicJson>
std::optional<std::uint64_t> as_unsigned_integer(const BasicJson* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->template get<std::uint64_t>();
    // The JSON reader gives non-negative whole numbers as unsigned; values built in code may hold them
    // signed.
    if (value->is_number_integer() && value->template get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->template get<std::int64_t>());
    return std::nullopt;
}

// Any JSON number, as a double.
template <typename BasicJson>
std::optional<double> as_number(const BasicJson* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return value->template get<double>();
}

// The value itself when it is an array (or an object, for `as_object`).
template <typename BasicJson>
const BasicJson* as_array(const BasicJson* value) {
    return value != nullptr && value->is_array() ? value : nullptr;
}
template <typename BasicJson>
const BasicJson* as_object(const BasicJson* value) {
    return value != nullptr && value->is_object() ? value : nullptr;
}

}  // namespace travik::json_fields
