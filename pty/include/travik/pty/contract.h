// The records and seams of agent terminals: what a terminal is (`TerminalDescriptor`), what the core asks
// for when it opens one (`TerminalSpawnRequest`), and the two interfaces through which the terminal
// manager asks the core about launches (`LaunchPlanner`) and control tokens (`ControlEnvironment`).
//
// The application implements the two interfaces over its link to the core; tests implement them with
// fakes. Their operations may block (they wait for the core); the manager calls them only from the thread
// that runs a spawn, some of them while it holds its state lock.
//
// Thread safety: plain records. Implementations of the interfaces must be callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/base/result.h"
#include "travik/pty/pty_process.h"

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

// What the core asks for when it opens a terminal.
struct TerminalSpawnRequest {
    std::string name;
    std::string cli_id;
    std::string kickoff_prompt;  // may be empty
    std::string workstation_id;
    std::vector<std::string> extra_launch_args;
    std::optional<std::string> working_directory;
    std::optional<std::string> binary_path;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> leaderboard_category_id;
    std::optional<std::string> leaderboard_fallback_reason;
    std::optional<std::string> image_cli_id;
    std::optional<std::vector<std::string>> requested_mcp_ids;
    std::optional<std::uint32_t> leaderboard_rank;
    std::optional<std::uint16_t> columns;  // 80 when absent
    std::optional<std::uint16_t> rows;     // 24 when absent
    TerminalRole role = TerminalRole::Subagent;
    bool autonomous_mode = false;
    bool inherit_user_cli_config = false;
};

// What the launch planner is asked to plan.
struct PtyLaunchRequest {
    std::string cli_id;
    std::string kickoff_prompt;
    std::string workspace_path;  // the terminal's resolved working directory
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> isolated_skills_directory;
    std::optional<std::string> isolated_mcp_directory;
    std::optional<std::vector<std::string>> requested_mcp_ids;
    bool autonomous_mode = false;
    bool inherit_user_cli_config = false;
};

struct PtyLaunchPlan {
    std::vector<std::string> args;
    std::vector<EnvPair> environment;
    std::vector<McpOmission> omitted_mcp_servers;
    bool prompt_delivered_by_args = false;
};

// How to launch an agent program, and whether and where to isolate its configuration. The operations
// that answer plain values absorb the core's failures into fallbacks; the three that return a Result
// fail the spawn with their text.
class LaunchPlanner {
  public:
    virtual ~LaunchPlanner() = default;
    virtual PtyLaunchPlan build_launch(const PtyLaunchRequest& request) = 0;
    virtual std::string default_binary(const std::string& cli_id) = 0;
    virtual std::vector<EnvPair> clean_environment(const std::string& cli_id) = 0;
    virtual bool requires_isolated_skills_directory(const std::string& cli_id) = 0;
    virtual bool requires_isolated_mcp_directory(const std::string& cli_id, bool inherit_user_cli_config) = 0;
    virtual Result<void> ensure_folder_trusted(const std::string& cli_id, const std::string& folder_path) = 0;
    virtual Result<std::string> ensure_isolated_skills_directory() = 0;
    virtual Result<std::string> ensure_isolated_mcp_directory() = 0;
};

// The control endpoint's port and a per-terminal token, put into every terminal's environment so that
// the control tool inside it can reach the core.
class ControlEnvironment {
  public:
    virtual ~ControlEnvironment() = default;
    virtual std::uint16_t port() = 0;
    virtual std::string issue_terminal_token(const std::string& terminal_id) = 0;
};

}  // namespace travik::pty
