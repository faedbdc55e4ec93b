// Texts that describe why a JSON value does not fit the type a reader expects, in the wording all of the
// shell's decoders share: "invalid type: string \"abc\", expected f64", "missing field `kind`",
// "invalid value: integer `-1`, expected u32".
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace travik::commands {

// How a found value is named: null, "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"text\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

}  // namespace travik::commands
