// Opening a terminal: checks, the launch plan, the child environment and the start of the process.
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "isolated_directory.h"
#include "travik/pty/manager.h"

// The process's own environment, read by build_environment only when the options carry no base
// environment.
extern char** environ;

namespace travik::pty {
namespace {

// The receiver of one terminal's output and exit; holds the manager weakly so that a running child never
// keeps it alive.
class TerminalEvents final : public PtyEvents {
  public:
    TerminalEvents(std::string terminal_id, std::weak_ptr<PtyManager> manager)
        : terminal_id_(std::move(terminal_id)), manager_(std::move(manager)) {}

    // Output that arrives after the manager is gone is dropped: lock() yields null and nothing is
    // forwarded.
    void on_data(std::string bytes) override {
        if (const auto manager = manager_.lock())
            manager->on_data(terminal_id_, std::move(bytes));
    }

    // An exit that arrives after the manager is gone is dropped in the same way.
    void on_exit(std::int64_t code) override {
        if (const auto manager = manager_.lock())
            manager->on_exit(terminal_id_, code);
    }

  private:
    std::string terminal_id_;
    std::weak_ptr<PtyManager> manager_;
};

// Name/value pairs in first-set order; setting a name again replaces its value in place.
class OrderedEnvironment {
  public:
    // A repeated name keeps its first position and only its value changes: setting A, B, then A
    // again yields [A, B] with A's latest value.
    void set(const std::string& name, std::string value) {
        if (const auto it = position_.find(name); it != position_.end()) {
            pairs_[it->second].second = std::move(value);
            return;
        }
        position_.emplace(name, pairs_.size());
        pairs_.emplace_back(name, std::move(value));
    }

    // The pointer points into pairs_, so setting a new name (an emplace_back that may reallocate)
    // can invalidate it; build_environment reads the PATH value into the new string before set
    // runs.
    const std::string* get(const std::string& name) const {
        const auto it = position_.find(name);
        return it == position_.end() ? nullptr : &pairs_[it->second].second;
    }

    // Moves the pairs out while position_ stays as it was; build_environment calls this once, as
    // its last step.
    std::vector<EnvPair> take() { return std::move(pairs_); }

  private:
    std::vector<EnvPair> pairs_;
    std::unordered_map<std::string, std::size_t> position_;
};

// The refusal text for all three shutdown checks in spawn, with the terminal's name quoted.
std::string shutting_down_text(const std::string& name) {
    return fmt::format("o aplicativo está sendo encerrado; o terminal \"{}\" não foi aberto", name);
}

}  // namespace

// Builds the environment in layers, each overriding the one before: the base (the options'
// environment, else the process's), then the planner's clean pairs unless the user's CLI config is
// inherited, then the plan's own pairs, then PATH, the terminal name and, with a control
// environment, the port and a token for this terminal id.
std::vector<EnvPair> build_environment(const PtyManagerOptions& options, ControlEnvironment* control,
                                       const std::string& terminal_name, const std::string& terminal_id,
                                       const std::string& cli_id, bool inherit_user_cli_config,
                                       const std::vector<EnvPair>& plan_environment) {
    OrderedEnvironment env;
    if (options.base_environment) {
        for (const auto& [name, value] : *options.base_environment)
            env.set(name, value);
    } else {
        // Entries without "=", or starting with it, are skipped; the value is everything after the
        // first "=", so "A=b=c" sets A to "b=c".
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const auto equals = text.find('=');
            if (equals == std::string_view::npos || equals == 0)
                continue;
            env.set(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    if (!inherit_user_cli_config) {
        for (const auto& [name, value] : options.launch_planner->clean_environment(cli_id))
            env.set(name, value);
    }
    for (const auto& [name, value] : plan_environment)
        env.set(name, value);
    // The bin directory goes first, so its programs win: PATH "/usr/bin" with bin directory
    // "/opt/t/bin" becomes "/opt/t/bin:/usr/bin".
    if (const std::string* path = env.get("PATH")) {
        env.set("PATH", options.bin_directory + ":" + *path);
    } else {
        env.set("PATH", options.bin_directory);
    }
    env.set("TRAVIK_TERMINAL_NAME", terminal_name);
    // Without a control environment, neither TRAVIK_CTL_PORT nor TRAVIK_CTL_TOKEN is set.
    if (control != nullptr) {
        env.set("TRAVIK_CTL_PORT", std::to_string(control->port()));
        env.set("TRAVIK_CTL_TOKEN", control->issue_terminal_token(terminal_id));
    }
    return env.take();
}

// Drops only the last argument, and only when it is empty and there is no kickoff prompt: ["--x",
// ""] becomes ["--x"], while ["", "--x"] and any args with a prompt are kept as they are.
std::vector<std::string> strip_empty_positional_prompt(std::vector<std::string> args,
                                                       bool kickoff_prompt_present) {
    if (!args.empty() && !kickoff_prompt_present && args.back().empty())
        args.pop_back();
    return args;
}

// Takes the state lock three times: a first shutdown check, then the checks and the reservation,
// then the start and the registration, with the planning done between the holds and without the
// lock.
Result<TerminalDescriptor> PtyManager::spawn(const TerminalSpawnRequest& request) {
    {
        auto state = lock_state();
        if (state->shutting_down)
            return Error{shutting_down_text(request.name)};
    }
    LaunchPlanner& planner = *options_.launch_planner;
    const std::string working_directory =
        request.working_directory.value_or(options_.default_working_directory);

    // The planner may wait for the core: nothing here holds the state lock, so two spawns may plan at once.
    std::optional<std::string> skills_directory;
    // TRAVIK_TRY returns its error from spawn at once, before anything is reserved, so nothing
    // needs undoing.
    if (!request.inherit_user_cli_config && planner.requires_isolated_skills_directory(request.cli_id)) {
        skills_directory = TRAVIK_TRY(planner.ensure_isolated_skills_directory());
    }
    std::optional<IsolatedDirectory> mcp_directory;
    if (planner.requires_isolated_mcp_directory(request.cli_id, request.inherit_user_cli_config)) {
        // The captured directory is later moved into the terminal's entry; an error return before
        // then drops it with this local.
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
    // Checked after the plan is built but before the reservation, so a refusal here leaves no
    // reservation behind.
    TRAVIK_TRY(planner.ensure_folder_trusted(request.cli_id, working_directory));

    // The checks and the reservation of the name and the id happen in one hold of the state lock, so two
    // spawns of one name end with one refusal; the core is then asked for the rest without the lock, so a
    // slow answer never holds up the output, writes and timers of the running terminals.
    std::string id;
    std::shared_ptr<ControlEnvironment> control;
    {
        auto state = lock_state();
        if (state->shutting_down)
            return Error{shutting_down_text(request.name)};
        // Exited terminals do not hold their name, but reservations of spawns still in flight in
        // the same workstation do.
        const auto listed = list_terminals_locked(*state, request.workstation_id);
        const auto reserved_in_workstation = [&](const auto& matches) {
            return std::any_of(state->reservations.begin(), state->reservations.end(),
                               [&](const SpawnReservation& reservation) {
                                   return reservation.workstation_id == request.workstation_id &&
                                          matches(reservation);
                               });
        };
        const bool name_taken =
            std::any_of(listed.begin(), listed.end(),
                        [&](const TerminalDescriptor& live) {
                            return live.status != TerminalStatus::Exited && live.name == request.name;
                        }) ||
            reserved_in_workstation([&](const SpawnReservation& r) { return r.name == request.name; });
        if (name_taken)
            return make_error("Já existe um terminal ativo com o nome \"{}\".", request.name);
        // At most one orchestrator per workstation, counting live terminals and reservations
        // alike.
        if (request.role == TerminalRole::Orchestrator) {
            const bool orchestrator_live = std::any_of(listed.begin(), listed.end(),
                                                       [](const TerminalDescriptor& live) {
                                                           return live.status != TerminalStatus::Exited &&
                                                                  live.role == TerminalRole::Orchestrator;
                                                       }) ||
                                           reserved_in_workstation([](const SpawnReservation& r) {
                                               return r.role == TerminalRole::Orchestrator;
                                           });
            if (orchestrator_live)
                return Error{"Já existe um orquestrador ativo nesta workstation."};
        }
        // The counter rises even when this spawn fails later, so ids are never handed out twice:
        // "terminal-1", then "terminal-2".
        id = fmt::format("terminal-{}", state->next_terminal_number++);
        // A shared_ptr copy, so the control environment outlives this hold of the lock while
        // build_environment uses it.
        control = state->control_environment;
        state->reservations.push_back(
            SpawnReservation{id, request.name, request.workstation_id, request.role});
    }

    PtySpawnCommand command;
    command.env = build_environment(options_, control.get(), request.name, id, request.cli_id,
                                    request.inherit_user_cli_config, plan.environment);
    // The request's extra arguments come first, then the plan's arguments.
    command.args = request.extra_launch_args;
    for (auto& arg : strip_empty_positional_prompt(std::move(plan.args), !request.kickoff_prompt.empty()))
        command.args.push_back(std::move(arg));
    command.program = request.binary_path ? *request.binary_path : planner.default_binary(request.cli_id);
    command.cwd = working_directory;
    // 80 columns by 24 rows unless the request gives a size.
    command.columns = request.columns.value_or(80);
    command.rows = request.rows.value_or(24);

    TerminalDescriptor answer;
    {
        // The process starts under the lock, so its first output finds the terminal registered.
        auto state = lock_state();
        // Erased before any of the returns below, so a refused shutdown or a failed start never
        // leaves the name or the orchestrator slot blocked.
        std::erase_if(state->reservations,
                      [&](const SpawnReservation& reservation) { return reservation.terminal_id == id; });
        // A shutdown that began while the core answered must not miss this terminal when it ends them all.
        if (state->shutting_down)
            return Error{shutting_down_text(request.name)};
        auto events = std::make_shared<TerminalEvents>(id, weak_from_this());
        // On failure the reservation is already gone, and the id's number stays used.
        auto handle = TRAVIK_TRY(options_.spawner->spawn(std::move(command), std::move(events)));

        ManagedTerminal terminal;
        TerminalDescriptor& descriptor = terminal.descriptor;
        descriptor.id = id;
        descriptor.name = request.name;
        descriptor.role = request.role;
        descriptor.cli_id = request.cli_id;
        descriptor.status = TerminalStatus::Starting;
        descriptor.workstation_id = request.workstation_id;
        descriptor.working_directory = working_directory;
        descriptor.model = request.model;
        descriptor.effort = request.effort;
        descriptor.autonomous_mode = request.autonomous_mode;
        descriptor.leaderboard_category_id = request.leaderboard_category_id;
        descriptor.leaderboard_rank = request.leaderboard_rank;
        descriptor.leaderboard_fallback_reason = request.leaderboard_fallback_reason;
        descriptor.image_cli_id = request.image_cli_id;
        descriptor.omitted_mcp_servers = std::move(plan.omitted_mcp_servers);
        terminal.handle = std::move(handle);
        terminal.isolated_mcp_directory = std::move(mcp_directory);
        create_kickoff_state(terminal, request.kickoff_prompt, plan.prompt_delivered_by_args);
        answer = descriptor;

        // The kickoff timers look the terminal up by id under the state lock, so they cannot fire before
        // it is in the registry.
        const auto entry = state->terminals.emplace(id, std::move(terminal)).first;
        // The order of spawns, which kill_all_terminals copies and follows.
        state->order.push_back(id);
        state->queue_status(entry->second);
    }
    // Runs after the lock block ends, as kill_terminal and the teardown thread also do.
    flush_events();
    return answer;
}

}  // namespace travik::pty
