// The web UI's frames for pull-stream events, written straight as JSON text: one array per read, one
// object per event, with the members in this order:
//   data:    {"kind": "data", "terminalId", "workstationId" (left out when none), "offset", "data"}
//   exited:  {"kind": "exited", "terminalId", "workstationId" (left out when none), "offset"}
//   removed: {"kind": "removed", "terminalId", "workstationId" (left out when none), "offset"}
// "data" is the event's text, which the pipeline has decoded (invalid input already replaced by U+FFFD),
// so it is written as it is, escaped where JSON needs it. U+2028 and U+2029 are escaped too, so that the
// text is also safe inside a script. Every "offset" counts bytes of the terminal's decoded output in UTF-8
// (`kFrameOffsetUnit`); the stream's opening names that unit to the page, which cuts replayed output by it.
//
// Thread safety: plain functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

// The unit of the frames' offsets, as the page reads it from the stream's opening.
inline constexpr std::string_view kFrameOffsetUnit = "utf8-bytes";

std::string frames_json(const std::vector<OutgoingTerminalEvent>& events);

}  // namespace travik::terminal_io
