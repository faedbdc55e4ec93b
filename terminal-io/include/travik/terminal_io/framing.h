// The web UI's frames for pull-stream events: one JSON object per event, with the members in this order:
//   data:    {"kind": "data", "terminalId", "workstationId" (left out when none), "offset", "data"}
//   exited:  {"kind": "exited", "terminalId", "workstationId" (left out when none), "offset"}
//   removed: {"kind": "removed", "terminalId", "workstationId" (left out when none), "offset"}
// "data" is the text as UTF-8, invalid sequences replaced by U+FFFD.
//
// Thread safety: plain functions.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

// One frame as a JSON value (the command surface's type; its members come out in key order when dumped).
nlohmann::json frame_of(const OutgoingTerminalEvent& event);

// The frames of `events` as one JSON array, written straight to text with the members in the order
// above: the fast path for large reads.
std::string frames_json(const std::vector<OutgoingTerminalEvent>& events);

}  // namespace travik::terminal_io
