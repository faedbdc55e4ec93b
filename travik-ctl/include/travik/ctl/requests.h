// The JSON request of each command, and the table of local image tools whose ids `--tool` accepts.
//
// Keys go into the request in the order the core expects and stay there: "command", "from", then the
// command's own keys. The tool validates only `--cli`, `--complexity` and `--tool`; every other option
// value goes to the core as typed.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"

namespace travik::ctl {

// The request object of `command` (any of the table's; for "image" and "video" the plan request). The error
// is the message of an invalid `--cli`, `--complexity` or `--tool` value.
Result<Json> build_control_request(std::string_view command, const ParsedOptions& options,
                                   std::string_view terminal_name);

// Puts `key` into the object; a key already there keeps its place and takes the new value.
void put_string_option(Json& request, std::string_view key, Json value);

// A comma-separated list as an array of trimmed, non-empty texts. nullptr gives the empty array.
Json split_id_list(const std::string* text);

// The list of local image tools, as printed when the app cannot be asked.
std::string local_image_tools();

// The closing note on naming a source, shared by both source listings.
std::string_view source_naming_note();

// Accepts exactly one of the local image tool ids.
Result<void> check_tool_id(std::string_view id);

}  // namespace travik::ctl
