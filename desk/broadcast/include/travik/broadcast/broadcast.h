// The core's one road to the pages: the shell method "ui.broadcast" and the emission of a named event to
// every window of the application.
//
// "ui.broadcast" decodes its params ({"channel": text, "payload": any}, or the array [channel, payload]),
// refuses the channels the shell owns for its terminals, and hands the channel and the payload,
// unchanged, to the window gateway's emit callback. Its failures are answered with the code
// "handler-failed" and the message this module returns.
//
// The emit callback checks the event name (letters and digits of any script, "-", "/", ":" and "_"; an
// empty name passes) before it asks the window host to deliver the event, so a refused name never reaches
// a page.
//
// Thread safety: every function here may run on any thread at any time, concurrently; they keep no state.
// Whatever the window host's emission does with concurrency is its own contract.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::broadcast {

// The channels the core may not broadcast: the shell delivers terminal output and removals through the
// pull stream and sends "terminal:status" itself. Compared byte for byte with the whole channel.
inline constexpr std::array<std::string_view, 3> kShellOwnedChannels = {"terminal:data", "terminal:status",
                                                                        "terminal:removed"};

// The params of "ui.broadcast".
struct UiBroadcastPayload {
    std::string channel;
    nlohmann::json payload;
};

// Decodes the params; the error is the reader's description ("missing field `channel`", ...).
Result<UiBroadcastPayload> decode_ui_broadcast(const nlohmann::json& params);

// The window gateway's emit callback: delivers an event to the pages, or fails with a text.
using EmitCallback = std::function<Result<void>(std::string_view event, nlohmann::json payload)>;

// The method "ui.broadcast": null on success; on failure the message of the "handler-failed" error body:
// "unreadable parameters: {}", "{channel} is owned by the shell in this phase; the core must not
// broadcast it" or "the window refused the event: {}".
Result<nlohmann::json> ui_broadcast(const nlohmann::json& params, const EmitCallback& emit);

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
