// JSON as travik-ctl reads and writes it.
//
// Objects keep their keys in insertion order, both in the requests the tool builds and in the replies it
// reads. A reply number written without fraction or exponent is held as an unsigned or signed 64-bit
// integer when it fits, every other number (and "-0") as a double. Replies are parsed strictly: only
// space, tab, line feed and carriage return around the value, no byte-order mark, at most 127 levels of
// nesting. Requests are written compactly: no white space, only the quote, the backslash and the control
// characters below U+0020 escaped.
//
// Thread safety: plain functions over values; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace travik::ctl {

using Json = nlohmann::ordered_json;

// The deepest nesting a reply may have: an array or object opened at the next level fails.
inline constexpr int kMaxReplyDepth = 127;

// Parses one JSON value from valid UTF-8 text, or nothing when the text is not exactly one value.
std::optional<Json> parse_reply_json(std::string_view text);

// Compact JSON text of a request value.
std::string dump_compact(const Json& value);

// The member `key` of `value` when `value` is an object holding it, else nullptr ("absent").
const Json* member(const Json& value, std::string_view key);
inline const Json* member(const Json* value, std::string_view key) {
    return value == nullptr ? nullptr : member(*value, key);
}

// True when `value` is a number written as a non-negative integer that fits 64 bits unsigned.
std::optional<std::uint64_t> as_unsigned_integer(const Json* value);

// The value as a double when it is a JSON number of any kind.
std::optional<double> as_number(const Json* value);

// The string when `value` is a JSON string.
const std::string* as_string(const Json* value);

// The reason of a refused reply: its "error" member when the reply is an object and that member is a
// string (an empty one included), else "unknown travik error".
std::string reply_error_text(const Json& reply);

// True when the reply is an object whose "ok" member is exactly the JSON value true.
bool reply_accepted(const Json& reply);

}  // namespace travik::ctl
