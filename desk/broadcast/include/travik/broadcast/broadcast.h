// The emission of a named event to every window of the application: the window gateway's emit callback,
// through which the core's "ui.broadcast" reaches the pages, and the terminal runtime's web UI events.
//
// The emit callback checks the event name (letters and digits of any script, "-", "/", ":" and "_"; an
// empty name passes) before it asks the window host to deliver the event, so a refused name never reaches
// a page.
//
// Thread safety: every function here may run on any thread at any time, concurrently; they keep no state.
// Whatever the window host's emission does with concurrency is its own contract.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::broadcast {

// The window gateway's emit callback: delivers an event to the pages, or fails with a text.
using EmitCallback = std::function<Result<void>(std::string_view event, nlohmann::json payload)>;

// The window host's emission of a named event to all windows (it delivers only to pages that listen).
using PageEmitter = std::function<Result<void>(std::string_view event, const nlohmann::json& payload)>;

// Refuses a name with any character other than letters and digits (any script), "-", "/", ":" and "_",
// and text that is not UTF-8, with "only alphanumeric, '-', '/', ':', '_' permitted for event names: {}".
Result<void> check_event_name(std::string_view name);

// The emit callback of the window gateway over the window host's emission: checks the name, then emits.
// It writes no line of its own.
EmitCallback make_emit_callback(PageEmitter emitter);

// For emitters whose callers must never see a failure (the web UI event emitter of the terminal runtime):
// emits like the emit callback and writes "[events] the window refused {event}: {text}" on failure.
void emit_or_warn(const EmitCallback& emit, std::string_view event, nlohmann::json payload);

}  // namespace travik::broadcast
