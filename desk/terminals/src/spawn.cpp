/*
 * Turns a spawn request into a started terminal in a fixed order. First it plans without any
 * manager lock: isolated skills and MCP directories, launch arguments, and folder trust. Next it
 * reserves an id through the manager with an admission check, which holds the name and the
 * orchestrator slot. It then builds the environment, which needs that id for the control token,
 * and the command. Finally it starts the terminal, passing the same check again. An isolated MCP
 * directory is handed to an exit callback that removes it.
 */
#include "travik/terminals/spawn.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "isolated_directory.h"

// The process environment, read only when the settings give no base environment.
extern char** environ;

namespace travik::terminals {
namespace {

// Name/value pairs in first-set order; setting a name again replaces its value in place.
class OrderedEnvironment {
  public:
    void set(const std::string& name, std::string value) {
        if (const auto it = position_.find(name); it != position_.end()) {
            pairs_[it->second].second = std::move(value);
            return;
        }
        // The index is the size before the push, so it points at the pair added on the next line.
        position_.emplace(name, pairs_.size());
        pairs_.emplace_back(name, std::move(value));
    }

    const std::string* get(const std::string& name) const {
        const auto it = position_.find(name);
        return it == position_.end() ? nullptr : &pairs_[it->second].second;
    }

    // Moves the pairs out and leaves `position_` pointing into an empty vector, so it is meant to
    // be called once, as the last step.
    std::vector<EnvPair> take() { return std::move(pairs_); }

  private:
    std::vector<EnvPair> pairs_;
    std::unordered_map<std::string, std::size_t> position_;
};

std::string shutting_down_text(const std::string& name) {
    return fmt::format("o aplicativo está sendo encerrado; o terminal \"{}\" não foi aberto", name);
}

// Whether the request's terminal may open beside the workstation's terminals: no spawn once the shutdown
// began, one live terminal per name and one live orchestrator per workstation. Exited terminals do not
// count; reserved ones do, so that two spawns of one name end with one refusal.
Result<void> admit(const TerminalSpawnRequest& request, const pty::SpawnAdmission& admission) {
    if (admission.shutting_down)
        return Error{shutting_down_text(request.name)};
    // A reserved terminal is not Exited, so it counts as live here.
    const auto live = [](const pty::TerminalDescriptor* terminal) {
        return terminal->status != pty::TerminalStatus::Exited;
    };
    const auto& terminals = admission.workstation_terminals;
    if (std::any_of(terminals.begin(), terminals.end(), [&](const pty::TerminalDescriptor* terminal) {
            return live(terminal) && terminal->name == request.name;
        })) {
        return make_error("Já existe um terminal ativo com o nome \"{}\".", request.name);
    }
    if (request.role == pty::TerminalRole::Orchestrator &&
        std::any_of(terminals.begin(), terminals.end(), [&](const pty::TerminalDescriptor* terminal) {
            return live(terminal) && terminal->role == pty::TerminalRole::Orchestrator;
        })) {
        return Error{"Já existe um orquestrador ativo nesta workstation."};
    }
    return {};
}

// The terminal as its descriptor shows it: the request's fields, the resolved folder and the plan's
// omissions. The manager fills in the id and its own fields.
pty::TerminalDescriptor describe(const TerminalSpawnRequest& request, const std::string& working_directory,
                                 std::vector<pty::McpOmission> omitted_mcp_servers) {
    pty::TerminalDescriptor descriptor;
    descriptor.name = request.name;
    descriptor.role = request.role;
    descriptor.cli_id = request.cli_id;
    descriptor.workstation_id = request.workstation_id;
    descriptor.working_directory = working_directory;
    descriptor.model = request.model;
    descriptor.effort = request.effort;
    descriptor.autonomous_mode = request.autonomous_mode;
    descriptor.leaderboard_category_id = request.leaderboard_category_id;
    descriptor.leaderboard_rank = request.leaderboard_rank;
    descriptor.leaderboard_fallback_reason = request.leaderboard_fallback_reason;
    descriptor.image_cli_id = request.image_cli_id;
    descriptor.omitted_mcp_servers = std::move(omitted_mcp_servers);
    return descriptor;
}

}  // namespace

std::vector<EnvPair> build_environment(const SpawnSettings& settings, LaunchPlanner& planner,
                                       ControlEnvironment* control, const std::string& terminal_name,
                                       const std::string& terminal_id, const std::string& cli_id,
                                       bool inherit_user_cli_config,
                                       const std::vector<EnvPair>& plan_environment) {
    // Layering order, with later writes winning: base or process environment, the planner's clean
    // environment, plan variables, PATH, then the TRAVIK variables. A name keeps the position
    // where it was first set.
    OrderedEnvironment env;
    if (settings.base_environment) {
        for (const auto& [name, value] : *settings.base_environment)
            env.set(name, value);
    } else {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            // Split at the first '=', so "A=b=c" sets A to "b=c". Entries without '=' or with an
            // empty name are skipped.
            const auto equals = text.find('=');
            if (equals == std::string_view::npos || equals == 0)
                continue;
            env.set(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    if (!inherit_user_cli_config) {
        // When the user's CLI configuration is not inherited, the planner's variables override the
        // inherited ones.
        for (const auto& [name, value] : planner.clean_environment(cli_id))
            env.set(name, value);
    }
    for (const auto& [name, value] : plan_environment)
        env.set(name, value);
    if (const std::string* path = env.get("PATH")) {
        // The bin directory is searched first, e.g. "/opt/x/bin" before "/usr/bin" gives
        // "/opt/x/bin:/usr/bin". With no PATH at all, it is the only entry.
        env.set("PATH", settings.bin_directory + ":" + *path);
    } else {
        env.set("PATH", settings.bin_directory);
    }
    env.set("TRAVIK_TERMINAL_NAME", terminal_name);
    // Without a control environment the terminal gets neither a port nor a token.
    if (control != nullptr) {
        env.set("TRAVIK_CTL_PORT", std::to_string(control->port()));
        env.set("TRAVIK_CTL_TOKEN", control->issue_terminal_token(terminal_id));
    }
    return env.take();
}

std::vector<std::string> strip_empty_positional_prompt(std::vector<std::string> args,
                                                       bool kickoff_prompt_present) {
    // Drops only one trailing empty argument, and only when no kickoff prompt exists. For example,
    // ["--x", ""] becomes ["--x"], while an empty middle argument stays.
    if (!args.empty() && !kickoff_prompt_present && args.back().empty())
        args.pop_back();
    return args;
}

TerminalSpawner::TerminalSpawner(std::shared_ptr<pty::PtyManager> manager, SpawnSettings settings,
                                 std::shared_ptr<LaunchPlanner> planner,
                                 std::shared_ptr<ControlEnvironment> control)
    : manager_(std::move(manager)),
      settings_(std::move(settings)),
      planner_(std::move(planner)),
      control_(std::move(control)) {}

Result<pty::TerminalDescriptor> TerminalSpawner::spawn(const TerminalSpawnRequest& request) {
    // Refuses early on shutdown. `admit` checks shutdown again at reservation and start, since
    // shutdown can begin while planning.
    if (manager_->is_shutting_down())
        return Error{shutting_down_text(request.name)};
    LaunchPlanner& planner = *planner_;
    const std::string working_directory =
        request.working_directory.value_or(settings_.default_working_directory);

    // The planner may wait for the core: nothing here holds the manager's lock, so two spawns may plan at
    // once.
    std::optional<std::string> skills_directory;
    if (!request.inherit_user_cli_config && planner.requires_isolated_skills_directory(request.cli_id)) {
        // `TRAVIK_TRY` returns the planner's error from `spawn` at once, so a failed plan never
        // reserves a name.
        skills_directory = TRAVIK_TRY(planner.ensure_isolated_skills_directory());
    }
    std::optional<IsolatedDirectory> mcp_directory;
    if (planner.requires_isolated_mcp_directory(request.cli_id, request.inherit_user_cli_config)) {
        mcp_directory = capture_isolated_directory(TRAVIK_TRY(planner.ensure_isolated_mcp_directory()));
    }
    PtyLaunchRequest launch;
    launch.cli_id = request.cli_id;
    launch.kickoff_prompt = request.kickoff_prompt;
    launch.workspace_path = working_directory;
    launch.model = request.model;
    launch.effort = request.effort;
    launch.isolated_skills_directory = skills_directory;
    if (mcp_directory)
        launch.isolated_mcp_directory = mcp_directory->path;
    launch.requested_mcp_ids = request.requested_mcp_ids;
    launch.autonomous_mode = request.autonomous_mode;
    launch.inherit_user_cli_config = request.inherit_user_cli_config;
    PtyLaunchPlan plan = planner.build_launch(launch);
    // Trust is settled before reservation, so a refusal here leaves no reserved terminal behind.
    TRAVIK_TRY(planner.ensure_folder_trusted(request.cli_id, working_directory));

    // The name and the orchestrator place are held from here on, so the core can be asked for the rest
    // without any lock: a slow answer never holds up the output, writes and timers of running terminals.
    const auto check = [&request](const pty::SpawnAdmission& admission) { return admit(request, admission); };
    // The reservation runs `admit` against the workstation's terminals; a refusal comes back as
    // this call's error.
    const std::string id = TRAVIK_TRY(manager_->reserve_terminal(
        describe(request, working_directory, std::move(plan.omitted_mcp_servers)), check));

    pty::PtySpawnCommand command;
    command.env = build_environment(settings_, planner, control_.get(), request.name, id, request.cli_id,
                                    request.inherit_user_cli_config, plan.environment);
    // The request's extra arguments come before the planner's arguments.
    command.args = request.extra_launch_args;
    for (auto& arg : strip_empty_positional_prompt(std::move(plan.args), !request.kickoff_prompt.empty()))
        command.args.push_back(std::move(arg));
    command.program = request.binary_path ? *request.binary_path : planner.default_binary(request.cli_id);
    command.cwd = working_directory;
    // Without a requested size the terminal opens at 80 columns by 24 rows.
    command.columns = request.columns.value_or(80);
    command.rows = request.rows.value_or(24);

    // A prompt the launch arguments already carry is never typed.
    std::string kickoff_prompt = plan.prompt_delivered_by_args ? std::string() : request.kickoff_prompt;
    std::function<void()> after_exit;
    if (mcp_directory) {
        // The isolated MCP directory belongs to this terminal and is removed by the manager's exit
        // callback. Terminals without one get an empty callback.
        after_exit = [id, directory = std::move(*mcp_directory)] {
            remove_isolated_directory(id, directory);
        };
    }
    // The same admission check is passed to the start as well as to the reservation.
    return manager_->start_terminal(id, std::move(command), std::move(kickoff_prompt), std::move(after_exit),
                                    check);
}

}  // namespace travik::terminals
