// Decoding of the params of the core's methods into typed records, with the link's conventions and its
// exact error texts:
//
// - Object form: declared keys are looked up exactly; undeclared keys are skipped unread; keys are read in
//   ascending byte order and the first unreadable value decides the error; missing required keys are
//   reported afterwards, in declaration order ("missing field `tooltip`"); an optional key may be absent
//   or null.
// - Array form: the values in declaration order. A missing required element fails with "invalid length 3,
//   expected struct X with 8 elements"; missing trailing optional elements are none; extra elements fail
//   with "invalid length 9, expected fewer elements in array" (after the elements were read).
// - Anything else fails with "invalid type: string \"x\", expected struct X".
//
// A key given twice cannot be seen here: the link's JSON reader keeps one value per key before the params
// reach a handler.
//
// Thread safety: pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::tray::payload {

// How a found value is named in error texts: null, boolean `true`, integer `5`, floating point `1.5`,
// string "text", sequence, map.
std::string describe(const nlohmann::json& value);

// "invalid type: <described value>, expected <expected>".
Error invalid_type(const nlohmann::json& value, std::string_view expected);

// Plain decimal notation without exponent and without trailing zeros ("260", "259.5", "0.0000001").
std::string plain_decimal(double value);

// Field readers: each reads one JSON value or fails with the link's text.
Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);
Result<double> read_f64(const nlohmann::json& value);

// One declared field of a record: its key, whether it may be absent or null, and how to read a present
// value into the record being built.
struct Field {
    std::string_view key;
    bool optional;
    std::function<Result<void>(const nlohmann::json&)> read;
};

// Runs the object or array rules above over `fields`, in declaration order; `type_name` is the record's
// name in error texts ("MenuBarQuota").
Result<void> read_struct(const nlohmann::json& value, std::string_view type_name,
                         const std::vector<Field>& fields);

// The error body's message for params that cannot be decoded.
std::string unreadable_parameters(const Error& error);

}  // namespace travik::tray::payload
