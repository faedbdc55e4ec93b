// Opening an agent terminal for the core: what the core asks for (`TerminalSpawnRequest`), the two seams
// through which the spawn asks the core about launches (`LaunchPlanner`) and control tokens
// (`ControlEnvironment`), and the spawn flow itself (`TerminalSpawner`), with the child's environment.
//
// The flow, in order: refuse once the shutdown began; ask the planner for the isolation folders, the launch
// plan and folder trust (without any lock, so two spawns may plan at once); reserve the terminal's place in
// the manager, refused when a live terminal of the workstation has the name or, for an orchestrator, when
// the workstation has a live orchestrator; build the environment (asking the core for the cleaning
// variables and the terminal's control token) and the command; start it. The refusals are the user's texts:
//   "o aplicativo está sendo encerrado; o terminal \"{name}\" não foi aberto"
//   "Já existe um terminal ativo com o nome \"{name}\"."
//   "Já existe um orquestrador ativo nesta workstation."
// A failure of the planner's ensure operations or of the process start is the spawn's failure unchanged.
// The isolated MCP folder of a terminal is removed when its process has ended (only that very folder, never
// through a symbolic link); folders handed out for a spawn that failed later stay.
//
// Thread safety: `TerminalSpawner::spawn` may be called from several threads at once. It blocks on the
// planner and the control environment (they wait for the core): call it from a thread that may block,
// never from an async runtime's worker. The seams' implementations must be callable from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "travik/base/result.h"
#include "travik/pty/contract.h"
#include "travik/pty/manager.h"
#include "travik/pty/pty_process.h"

namespace travik::terminals {

using pty::EnvPair;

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
    pty::TerminalRole role = pty::TerminalRole::Subagent;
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
    std::vector<pty::McpOmission> omitted_mcp_servers;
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

// What every terminal starts from, fixed at start-up.
struct SpawnSettings {
    std::string bin_directory;              // put in front of every terminal's PATH
    std::string default_working_directory;  // for requests that name none
    // The environment every terminal starts from; absent means this process's own environment.
    std::optional<std::vector<EnvPair>> base_environment;
};

class TerminalSpawner {
  public:
    // Without a control environment terminals get neither TRAVIK_CTL_PORT nor TRAVIK_CTL_TOKEN.
    TerminalSpawner(std::shared_ptr<pty::PtyManager> manager, SpawnSettings settings,
                    std::shared_ptr<LaunchPlanner> planner, std::shared_ptr<ControlEnvironment> control);

    // Opens a terminal and answers its descriptor (announced before the answer), or the reason it was not
    // opened. A control port carried by the core's request must be recorded by the caller before.
    Result<pty::TerminalDescriptor> spawn(const TerminalSpawnRequest& request);

  private:
    std::shared_ptr<pty::PtyManager> manager_;
    SpawnSettings settings_;
    std::shared_ptr<LaunchPlanner> planner_;
    std::shared_ptr<ControlEnvironment> control_;
};

// The child's environment, in first-set order (setting a name again replaces its value in place): the
// base environment (or this process's), the planner's cleaning variables unless the user's own agent
// configuration is inherited, the plan's variables, PATH with the tool folder in front,
// TRAVIK_TERMINAL_NAME, and with a control environment TRAVIK_CTL_PORT and TRAVIK_CTL_TOKEN.
std::vector<EnvPair> build_environment(const SpawnSettings& settings, LaunchPlanner& planner,
                                       ControlEnvironment* control, const std::string& terminal_name,
                                       const std::string& terminal_id, const std::string& cli_id,
                                       bool inherit_user_cli_config,
                                       const std::vector<EnvPair>& plan_environment);

// The plan's arguments without a trailing empty argument that stood for an absent kickoff prompt.
std::vector<std::string> strip_empty_positional_prompt(std::vector<std::string> args,
                                                       bool kickoff_prompt_present);

}  // namespace travik::terminals
