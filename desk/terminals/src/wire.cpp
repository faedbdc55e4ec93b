#include "travik/terminals/wire.h"

#include <cmath>

namespace travik::terminals {
namespace {

Json cost_json(const std::optional<double>& cost) {
    if (!cost || !std::isfinite(*cost))
        return nullptr;
    return *cost;
}

template <typename T>
void put_optional(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

}  // namespace

Json TerminalSessionUsageWire::to_json() const {
    Json out = Json::object();
    out["inputTokens"] = input_tokens;
    out["outputTokens"] = output_tokens;
    out["cachedInputTokens"] = cached_input_tokens;
    out["reasoningOutputTokens"] = reasoning_output_tokens;
    put_optional(out, "unattributedTokens", unattributed_tokens);
    out["totalTokens"] = total_tokens;
    out["inputCostUsd"] = cost_json(input_cost_usd);
    out["outputCostUsd"] = cost_json(output_cost_usd);
    out["totalCostUsd"] = cost_json(total_cost_usd);
    return out;
}

TerminalDescriptorWire TerminalDescriptorWire::from(const pty::TerminalDescriptor& descriptor) {
    TerminalDescriptorWire wire;
    wire.id = descriptor.id;
    wire.name = descriptor.name;
    wire.role = descriptor.role;
    wire.cli_id = descriptor.cli_id;
    wire.status = descriptor.status;
    wire.workstation_id = descriptor.workstation_id;
    wire.working_directory = descriptor.working_directory;
    wire.model = descriptor.model;
    wire.effort = descriptor.effort;
    wire.autonomous_mode = descriptor.autonomous_mode;
    wire.leaderboard_category_id = descriptor.leaderboard_category_id;
    wire.leaderboard_rank = descriptor.leaderboard_rank;
    wire.leaderboard_fallback_reason = descriptor.leaderboard_fallback_reason;
    wire.image_cli_id = descriptor.image_cli_id;
    wire.ready = descriptor.ready;
    wire.awaiting_human = descriptor.awaiting_human;
    wire.exit_code = descriptor.exit_code;
    wire.failure_reason = descriptor.failure_reason;
    wire.omitted_mcp_servers = descriptor.omitted_mcp_servers;
    return wire;
}

Json mcp_omission_json(const pty::McpOmission& omission) {
    return Json{{"mcpId", omission.mcp_id}, {"missingSecretIds", omission.missing_secret_ids}};
}

Json TerminalDescriptorWire::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["role"] = pty::role_text(role);
    out["cliId"] = cli_id;
    out["status"] = pty::status_text(status);
    put_optional(out, "workstationId", workstation_id);
    put_optional(out, "workingDirectory", working_directory);
    put_optional(out, "model", model);
    put_optional(out, "effort", effort);
    put_optional(out, "autonomousMode", autonomous_mode);
    put_optional(out, "leaderboardCategoryId", leaderboard_category_id);
    put_optional(out, "leaderboardRank", leaderboard_rank);
    put_optional(out, "leaderboardFallbackReason", leaderboard_fallback_reason);
    put_optional(out, "imageCliId", image_cli_id);
    out["ready"] = ready;
    out["awaitingHuman"] = awaiting_human;
    put_optional(out, "exitCode", exit_code);
    put_optional(out, "failureReason", failure_reason);
    if (usage)
        out["usage"] = usage->to_json();
    put_optional(out, "resolvedDefaultModel", resolved_default_model);
    put_optional(out, "resolvedDefaultEffort", resolved_default_effort);
    if (!omitted_mcp_servers.empty()) {
        Json omissions = Json::array();
        for (const auto& omission : omitted_mcp_servers)
            omissions.push_back(mcp_omission_json(omission));
        out["omittedMcpServers"] = std::move(omissions);
    }
    return out;
}

Json TerminalBacklogWire::to_json() const {
    return Json{{"data", data}, {"endOffset", end_offset}};
}

}  // namespace travik::terminals
