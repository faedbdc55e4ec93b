// The params of the shell's methods as typed records, and their decoding with the one JSON field reader
// (`travik/base/json_fields.h`). The record names are the ones error texts use ("expected struct
// TerminalWritePayload"). The tray's and the notifications' records live with the surfaces that show them
// (`tray::MenuBarQuota`, `tray::TrayVisible`, `notifications::UpdateAnnouncement`).
//
// All records accept the object form and the array form (values in declaration order), except
// `TerminalResolvedDefaultRuntimePayload`, which accepts only an object. Inside "pty.spawn", the request's
// array form needs its first five values; a missing sixth gives empty launch arguments and missing later
// ones none. A transition is its name ("done", "standby", "resume", "busy", "ready", "spawn-failed") or an
// object with that single key and a null value. "dialog.pickDirectory" has no record: its starting folder
// is read leniently and never fails.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/terminals/runtime.h"
#include "travik/terminals/wire.h"

namespace travik::shell_methods {

using Json = nlohmann::json;

// "pty.spawn": the request as the core sent it, its role still a text, and the control port. The other
// keys are read straight into the spawn flow's request.
struct TerminalSpawnRequestWire {
    std::string role;
    terminals::TerminalSpawnRequest request;
};

struct TerminalSpawnEnvelope {
    TerminalSpawnRequestWire request;
    std::optional<std::uint16_t> control_port;
};

struct TerminalListPayload {
    std::optional<std::string> workstation_id;
};

struct TerminalWritePayload {
    std::string terminal_id;
    std::string data;
};

struct TerminalWriteMessagePayload {
    std::string terminal_id;
    std::string message;
    std::optional<std::string> submit_token;
};

struct TerminalResizePayload {
    std::string terminal_id;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
};

struct TerminalMarkPayload {
    std::string terminal_id;
    terminals::MarkTransition transition = terminals::MarkTransition::Done;
    std::optional<std::string> failure_reason;
};

struct TerminalIdPayload {
    std::string terminal_id;
};

struct WorkstationIdPayload {
    std::string workstation_id;
};

struct TerminalUsagePayload {
    std::string terminal_id;
    terminals::TerminalSessionUsageWire usage;
};

struct TerminalResolvedDefaultRuntimePayload {
    std::string terminal_id;
    terminals::TerminalResolvedDefaultRuntimeWire resolved;
};

struct ControlEnvironmentPayload {
    std::uint16_t port = 0;
};

Result<TerminalSpawnEnvelope> decode_spawn_envelope(const Json& value);
Result<TerminalListPayload> decode_list(const Json& value);
Result<TerminalWritePayload> decode_write(const Json& value);
Result<TerminalWriteMessagePayload> decode_write_message(const Json& value);
Result<TerminalResizePayload> decode_resize(const Json& value);
Result<TerminalMarkPayload> decode_mark(const Json& value);
Result<TerminalIdPayload> decode_terminal_id(const Json& value);
Result<WorkstationIdPayload> decode_workstation_id(const Json& value);
Result<terminals::TerminalSessionUsageWire> decode_session_usage(const Json& value);
Result<TerminalUsagePayload> decode_usage(const Json& value);
Result<TerminalResolvedDefaultRuntimePayload> decode_resolved_default_runtime(const Json& value);
Result<ControlEnvironmentPayload> decode_control_environment(const Json& value);

// "ui.broadcast": the channel and the payload, passed on unchanged.
struct UiBroadcastPayload {
    std::string channel;
    Json payload;
};

// "window.applyAuthGate".
struct ApplyAuthGatePayload {
    bool entitled = false;
};

Result<UiBroadcastPayload> decode_ui_broadcast(const Json& value);
Result<ApplyAuthGatePayload> decode_apply_auth_gate(const Json& value);

// "dialog.pickDirectory": the string under "startingDirectoryPath" of an object, unchanged (even when
// empty); none for anything else. Reading never fails.
std::optional<std::string> starting_directory_of(const Json& value);

// The spawn flow's request from the wire form: the role must be exactly "orchestrator" or "subagent", else
// "unknown terminal role \"{role}\"".
Result<terminals::TerminalSpawnRequest> to_spawn_request(TerminalSpawnRequestWire wire);

}  // namespace travik::shell_methods
