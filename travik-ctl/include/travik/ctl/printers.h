// The result text of each command, built from the core's accepted reply.
//
// Each printer takes the whole reply object (known to be an object whose "ok" is true) and returns one
// text whose lines are joined with "\n", without a final line feed. Values are shown through their
// JavaScript text (js_text.h). Where the reply lacks a list that a printer shows (absent, null or a value
// that is no array), the printer fails with a fixed text instead ("Cannot read properties of undefined
// (reading 'length')", "responseBody.clis is not iterable" and the like), and nothing of the result is
// printed.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "travik/base/result.h"
#include "travik/ctl/json.h"

namespace travik::ctl {

// The result of `command` (every command but "image" and "video").
Result<std::string> print_command_result(std::string_view command, const Json& reply);

// "\npending: ..." from the reply's "pending" object, or the empty text.
std::string pending_trailer(const Json& reply);

// "model {}", "effort {}", "category {}" for those of the three keys that the record holds.
std::vector<std::string> print_spawn_routing(const Json& record);

// One printer per command or group of commands.
Result<std::string> print_terminal_list(const Json& reply);
std::string print_spawn_result(const Json& reply);
std::string print_progress_result(const Json& reply);
Result<std::string> print_status_result(const Json& reply);
Result<std::string> print_ack_result(const Json& reply);
std::vector<std::string> print_warnings(const Json& reply);
std::string marco_field_label(std::string_view field);
Result<std::string> print_models(const Json& reply);
Result<std::string> print_skill_matches(const Json& reply);
Result<std::string> print_inbox(const Json& reply);
std::string print_merge_outcome(const Json& reply);
Result<std::string> print_brief(const Json& reply);
Result<std::string> print_history(const Json& reply);

// Pieces of the history report.
std::vector<std::string> history_totals_line(const Json* totals);
std::string format_cost_usd(const Json* cost_usd, const Json* unpriced_task_count);
std::string format_grouped_integer(const Json* value);
std::string format_duration(const Json* seconds);
std::string format_dollars(double amount);
std::string one_line_text(const Json* value);
std::string history_row(std::string_view indent, std::string_view label, std::string_view value);

}  // namespace travik::ctl
