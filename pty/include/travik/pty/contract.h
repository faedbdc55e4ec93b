// What a terminal is: the record the terminal manager keeps of each terminal (`TerminalDescriptor`), copied
// into its events and answers, with its status and role. The manager sets the id and keeps the status, the
// flags, the exit code and the failure reason; the application fills the rest when it opens the terminal,
// and the manager passes it through unchanged.
//
// Thread safety: plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travik::pty {

// The codes are part of what the core and the web UI see.
enum class TerminalStatus : std::uint8_t {
    Starting = 0,
    Running = 1,
    Idle = 2,
    Standby = 3,
    Closing = 4,
    Exited = 5,
};

// "starting", "running", "idle", "standby", "closing" or "exited".
std::string_view status_text(TerminalStatus status);

enum class TerminalRole : std::uint8_t { Orchestrator, Subagent };

// "orchestrator" or "subagent".
std::string_view role_text(TerminalRole role);

// One MCP server left out of a launch, with the stored secrets it lacks.
struct McpOmission {
    std::string mcp_id;
    std::vector<std::string> missing_secret_ids;

    friend bool operator==(const McpOmission&, const McpOmission&) = default;
};

// The record of one terminal, copied into events and answers.
struct TerminalDescriptor {
    std::string id;  // "terminal-<n>"
    std::string name;
    TerminalRole role = TerminalRole::Subagent;
    std::string cli_id;
    TerminalStatus status = TerminalStatus::Starting;
    std::string workstation_id;
    std::string working_directory;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<bool> autonomous_mode;
    std::optional<std::string> leaderboard_category_id;
    std::optional<std::uint32_t> leaderboard_rank;
    std::optional<std::string> leaderboard_fallback_reason;
    std::optional<std::string> image_cli_id;
    bool ready = false;
    bool awaiting_human = false;
    std::optional<std::int64_t> exit_code;
    std::optional<std::string> failure_reason;
    std::vector<McpOmission> omitted_mcp_servers;

    friend bool operator==(const TerminalDescriptor&, const TerminalDescriptor&) = default;
};

}  // namespace travik::pty
