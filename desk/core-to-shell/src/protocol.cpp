/*
 * Decodes each method's JSON params into its payload struct by giving json_fields::read_struct a
 * table of fields. Each field has a wire name, a presence rule and a reader that writes into the
 * payload. The struct name passed with each table is the one shown in the reader's error texts.
 * The table's order is the order of the array form and of missing-field reports. Two steps sit
 * outside the tables: to_spawn_request checks the spawn role after decoding, and
 * starting_directory_of reads the dialog's folder without ever failing.
 */
#include "travik/shell_methods/protocol.h"

#include <array>

#include "travik/base/json_fields.h"

namespace travik::shell_methods {
namespace {

using json_fields::Field;
using json_fields::Forms;
using json_fields::into;
using json_fields::Presence;

// Shorthands for the three presence rules. The decoder table test shows an absent Required field
// reported as "missing field `...`", and a Defaulted field refusing an explicit null.
constexpr auto kRequired = Presence::Required;
constexpr auto kOptional = Presence::Optional;
constexpr auto kDefaulted = Presence::Defaulted;

// In declaration order, which is the order an unknown name's error lists them in.
constexpr std::array<std::string_view, 6> kTransitions = {"done", "standby", "resume",
                                                          "busy", "ready",   "spawn-failed"};
// Parallel to kTransitions. read_unit_variant returns an index into the names and the same index
// picks the value here, so both arrays must keep the same order and length.
constexpr std::array<terminals::MarkTransition, 6> kTransitionValues = {
    terminals::MarkTransition::Done,   terminals::MarkTransition::Standby,
    terminals::MarkTransition::Resume, terminals::MarkTransition::Busy,
    terminals::MarkTransition::Ready,  terminals::MarkTransition::SpawnFailed,
};

// The role is read only as a string here and checked later by to_spawn_request, so a bad role is
// not an unreadable-parameters error. The tests show the array form may end after its last
// required field. The five-element ["a","subagent","sh","","w"] decodes, while four elements fail
// with "with 19 elements".
Result<TerminalSpawnRequestWire> decode_spawn_request(const Json& value) {
    TerminalSpawnRequestWire wire;
    // Fields write straight into the wrapped request. Only role, which still needs checking, is
    // kept beside it in wire.
    terminals::TerminalSpawnRequest& request = wire.request;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalSpawnRequestWire",
        {
            Field{"name", kRequired, into(request.name, json_fields::read_string)},
            Field{"role", kRequired, into(wire.role, json_fields::read_string)},
            Field{"cliId", kRequired, into(request.cli_id, json_fields::read_string)},
            Field{"kickoffPrompt", kRequired, into(request.kickoff_prompt, json_fields::read_string)},
            Field{"workstationId", kRequired, into(request.workstation_id, json_fields::read_string)},
            Field{"extraLaunchArgs", kDefaulted, into(request.extra_launch_args, json_fields::read_strings)},
            Field{"workingDirectory", kOptional, into(request.working_directory, json_fields::read_string)},
            Field{"binaryPath", kOptional, into(request.binary_path, json_fields::read_string)},
            Field{"columns", kOptional, into(request.columns, json_fields::read_u16)},
            Field{"rows", kOptional, into(request.rows, json_fields::read_u16)},
            Field{"model", kOptional, into(request.model, json_fields::read_string)},
            Field{"effort", kOptional, into(request.effort, json_fields::read_string)},
            // Absent or null: false.
            Field{"autonomousMode", kOptional, into(request.autonomous_mode, json_fields::read_bool)},
            Field{"inheritUserCliConfig", kOptional,
                  into(request.inherit_user_cli_config, json_fields::read_bool)},
            Field{"leaderboardCategoryId", kOptional,
                  into(request.leaderboard_category_id, json_fields::read_string)},
            Field{"leaderboardRank", kOptional, into(request.leaderboard_rank, json_fields::read_u32)},
            Field{"leaderboardFallbackReason", kOptional,
                  into(request.leaderboard_fallback_reason, json_fields::read_string)},
            Field{"imageCliId", kOptional, into(request.image_cli_id, json_fields::read_string)},
            Field{"requestedMcpIds", kOptional, into(request.requested_mcp_ids, json_fields::read_strings)},
        }));
    return wire;
}

// The tests show it accepts a bare name such as "standby" or a one-key map whose value is null.
// "sleep", {"standby":true}, {} and ["standby"] are refused.
Result<terminals::MarkTransition> read_transition(const Json& value) {
    const auto index = TRAVIK_TRY(json_fields::read_unit_variant(value, kTransitions));
    return kTransitionValues[index];
}

}  // namespace

// controlPort is an optional u16, so 70000 and -1 are refused here, before the spawn flow could
// store them.
Result<TerminalSpawnEnvelope> decode_spawn_envelope(const Json& value) {
    TerminalSpawnEnvelope envelope;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalSpawnEnvelope",
        {
            Field{"request", kRequired, into(envelope.request, decode_spawn_request)},
            Field{"controlPort", kOptional, into(envelope.control_port, json_fields::read_u16)},
        }));
    return envelope;
}

// workstationId is optional; when absent it stays none, and list passes it on to the runtime as it
// is.
Result<TerminalListPayload> decode_list(const Json& value) {
    TerminalListPayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalListPayload",
        {Field{"workstationId", kOptional, into(payload.workstation_id, json_fields::read_string)}}));
    return payload;
}

Result<TerminalWritePayload> decode_write(const Json& value) {
    TerminalWritePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalWritePayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"data", kRequired, into(payload.data, json_fields::read_string)},
        }));
    return payload;
}

Result<TerminalWriteMessagePayload> decode_write_message(const Json& value) {
    TerminalWriteMessagePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalWriteMessagePayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"message", kRequired, into(payload.message, json_fields::read_string)},
            Field{"submitToken", kOptional, into(payload.submit_token, json_fields::read_string)},
        }));
    return payload;
}

// columns and rows must be integers in 0..65535; 65536, -1, "80" and 24.5 are all refused.
Result<TerminalResizePayload> decode_resize(const Json& value) {
    TerminalResizePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalResizePayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"columns", kRequired, into(payload.columns, json_fields::read_u16)},
            Field{"rows", kRequired, into(payload.rows, json_fields::read_u16)},
        }));
    return payload;
}

// failureReason is optional for every transition; nothing here ties it to spawn-failed.
Result<TerminalMarkPayload> decode_mark(const Json& value) {
    TerminalMarkPayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalMarkPayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"transition", kRequired, into(payload.transition, read_transition)},
            Field{"failureReason", kOptional, into(payload.failure_reason, json_fields::read_string)},
        }));
    return payload;
}

// Shared by pty.kill and pty.backlog, so both give the same errors for a bad id.
Result<TerminalIdPayload> decode_terminal_id(const Json& value) {
    TerminalIdPayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalIdPayload",
        {Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)}}));
    return payload;
}

Result<WorkstationIdPayload> decode_workstation_id(const Json& value) {
    WorkstationIdPayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct WorkstationIdPayload",
        {Field{"workstationId", kRequired, into(payload.workstation_id, json_fields::read_string)}}));
    return payload;
}

// Order matters for the array form. In [1,2,3,4,null,10] the null is unattributedTokens and 10 is
// totalTokens, the last required field. Missing fields are reported in this order too, so
// {"totalTokens":1} reports inputTokens.
Result<terminals::TerminalSessionUsageWire> decode_session_usage(const Json& value) {
    terminals::TerminalSessionUsageWire usage;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalSessionUsageWire",
        {
            Field{"inputTokens", kRequired, into(usage.input_tokens, json_fields::read_u64)},
            Field{"outputTokens", kRequired, into(usage.output_tokens, json_fields::read_u64)},
            Field{"cachedInputTokens", kRequired, into(usage.cached_input_tokens, json_fields::read_u64)},
            Field{"reasoningOutputTokens", kRequired,
                  into(usage.reasoning_output_tokens, json_fields::read_u64)},
            Field{"unattributedTokens", kOptional, into(usage.unattributed_tokens, json_fields::read_u64)},
            Field{"totalTokens", kRequired, into(usage.total_tokens, json_fields::read_u64)},
            Field{"inputCostUsd", kOptional, into(usage.input_cost_usd, json_fields::read_f64)},
            Field{"outputCostUsd", kOptional, into(usage.output_cost_usd, json_fields::read_f64)},
            Field{"totalCostUsd", kOptional, into(usage.total_cost_usd, json_fields::read_f64)},
        }));
    return usage;
}

Result<TerminalUsagePayload> decode_usage(const Json& value) {
    TerminalUsagePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalUsagePayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"usage", kRequired, into(payload.usage, decode_session_usage)},
        }));
    return payload;
}

// Forms::ObjectOnly refuses the array form, so ["t","m"] fails with "invalid type: sequence"
// instead of being read by position. model and effort may both be absent.
Result<TerminalResolvedDefaultRuntimePayload> decode_resolved_default_runtime(const Json& value) {
    TerminalResolvedDefaultRuntimePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct TerminalResolvedDefaultRuntimePayload",
        {
            Field{"terminalId", kRequired, into(payload.terminal_id, json_fields::read_string)},
            Field{"model", kOptional, into(payload.resolved.model, json_fields::read_string)},
            Field{"effort", kOptional, into(payload.resolved.effort, json_fields::read_string)},
        },
        {Forms::ObjectOnly}));
    return payload;
}

Result<ControlEnvironmentPayload> decode_control_environment(const Json& value) {
    ControlEnvironmentPayload payload;
    TRAVIK_TRY(
        json_fields::read_struct(value, "struct ControlEnvironmentPayload",
                                 {Field{"port", kRequired, into(payload.port, json_fields::read_u16)}}));
    return payload;
}

// payload accepts any JSON through read_any but is Required, so it must be present. Which channels
// may be sent is checked later, by broadcast.
Result<UiBroadcastPayload> decode_ui_broadcast(const Json& value) {
    UiBroadcastPayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct UiBroadcastPayload",
        {
            Field{"channel", kRequired, into(payload.channel, json_fields::read_string)},
            Field{"payload", kRequired, into(payload.payload, json_fields::read_any)},
        }));
    return payload;
}

Result<ApplyAuthGatePayload> decode_apply_auth_gate(const Json& value) {
    ApplyAuthGatePayload payload;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct ApplyAuthGatePayload",
        {Field{"entitled", kRequired, into(payload.entitled, json_fields::read_bool)}}));
    return payload;
}

// Never fails. A missing member and a member that is not a string both give none, so no params can
// make the dialog request refuse.
std::optional<std::string> starting_directory_of(const Json& value) {
    const Json* folder = json_fields::member(value, "startingDirectoryPath");
    if (folder == nullptr)
        return std::nullopt;
    auto text = json_fields::read_string(*folder);
    if (!text.ok())
        return std::nullopt;
    return std::move(text).value();
}

Result<terminals::TerminalSpawnRequest> to_spawn_request(TerminalSpawnRequestWire wire) {
    // Exact, case-sensitive match against two names; "Orchestrator" is refused, with the role
    // quoted in the message.
    if (wire.role == "orchestrator") {
        wire.request.role = pty::TerminalRole::Orchestrator;
    } else if (wire.role == "subagent") {
        wire.request.role = pty::TerminalRole::Subagent;
    } else {
        // This text reaches the caller without the "unreadable parameters" prefix, because it
        // comes from the pty.spawn body, not from its decoder.
        return make_error("unknown terminal role \"{}\"", wire.role);
    }
    return std::move(wire.request);
}

}  // namespace travik::shell_methods
