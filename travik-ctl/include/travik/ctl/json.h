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

#include "travik/base/json_fields.h"

namespace travik::ctl {

using Json = nlohmann::ordered_json;

// The deepest nesting a reply may have: an array or object opened at the next level fails.
inline constexpr int kMaxReplyDepth = 127;

// Parses one JSON value from valid UTF-8 text, or nothing when the text is not exactly one value.
std::optional<Json> parse_reply_json(std::string_view text);

// Compact JSON text of a request value.
std::string dump_compact(const Json& value);

// Members and values are read leniently, the way the JavaScript code the printers stand in for reads
// them: absent, or of another type than the one wanted, counts as absent (`travik/base/json_fields.h`).
using json_fields::as_array;
using json_fields::as_bool;
using json_fields::as_number;
using json_fields::as_object;
using json_fields::as_string;
using json_fields::as_unsigned_integer;
using json_fields::member;

// The reason of a refused reply: its "error" member when the reply is an object and that member is a
// string (an empty one included), else "unknown travik error".
std::string reply_error_text(const Json& reply);

// True when the reply is an object whose "ok" member is exactly the JSON value true.
bool reply_accepted(const Json& reply);

}  // namespace travik::ctl
