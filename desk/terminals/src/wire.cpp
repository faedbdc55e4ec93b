/*
 * Converts terminal descriptors, session usage and backlogs into the camelCase JSON that is sent
 * to the core and the UI. Optional fields are left out when absent, except costs, which are always
 * present and are null when unknown.
 */
#include "travik/terminals/wire.h"

#include <cmath>

namespace travik::terminals {
namespace {

Json cost_json(const std::optional<double>& cost) {
    // JSON cannot hold NaN or infinity, so a missing, NaN or infinite cost is sent as null, while
    // 0.5 is sent as 0.5.
    if (!cost || !std::isfinite(*cost))
        return nullptr;
    return *cost;
}

// An empty optional leaves the key out entirely instead of writing null.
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
    // Unattributed tokens are the only optional count; the other counts are always written.
    put_optional(out, "unattributedTokens", unattributed_tokens);
    out["totalTokens"] = total_tokens;
    out["inputCostUsd"] = cost_json(input_cost_usd);
    out["outputCostUsd"] = cost_json(output_cost_usd);
    out["totalCostUsd"] = cost_json(total_cost_usd);
    return out;
}

Json mcp_omission_json(const pty::McpOmission& omission) {
    return Json{{"mcpId", omission.mcp_id}, {"missingSecretIds", omission.missing_secret_ids}};
}

Json TerminalDescriptorWire::to_json() const {
    const pty::TerminalDescriptor& d = descriptor;
    Json out = Json::object();
    out["id"] = d.id;
    out["name"] = d.name;
    out["role"] = pty::role_text(d.role);
    out["cliId"] = d.cli_id;
    out["status"] = pty::status_text(d.status);
    out["workstationId"] = d.workstation_id;
    out["workingDirectory"] = d.working_directory;
    put_optional(out, "model", d.model);
    put_optional(out, "effort", d.effort);
    put_optional(out, "autonomousMode", d.autonomous_mode);
    put_optional(out, "leaderboardCategoryId", d.leaderboard_category_id);
    put_optional(out, "leaderboardRank", d.leaderboard_rank);
    put_optional(out, "leaderboardFallbackReason", d.leaderboard_fallback_reason);
    put_optional(out, "imageCliId", d.image_cli_id);
    out["ready"] = d.ready;
    out["awaitingHuman"] = d.awaiting_human;
    put_optional(out, "exitCode", d.exit_code);
    put_optional(out, "failureReason", d.failure_reason);
    // Usage appears only after `set_usage` stored one for this terminal.
    if (usage)
        out["usage"] = usage->to_json();
    // Either resolved default appears only when its field was set.
    put_optional(out, "resolvedDefaultModel", resolved_default.model);
    put_optional(out, "resolvedDefaultEffort", resolved_default.effort);
    // The list appears only when at least one MCP server was left out.
    if (!d.omitted_mcp_servers.empty()) {
        Json omissions = Json::array();
        for (const auto& omission : d.omitted_mcp_servers)
            omissions.push_back(mcp_omission_json(omission));
        out["omittedMcpServers"] = std::move(omissions);
    }
    return out;
}

Json TerminalBacklogWire::to_json() const {
    // The end offset places the backlog text within the terminal's decoded output.
    return Json{{"data", data}, {"endOffset", end_offset}};
}

}  // namespace travik::terminals
