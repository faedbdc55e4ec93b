// Registering a terminal: its place is reserved while the caller prepares its start, then its program is
// started and the terminal registered, both under the state lock.
#include <algorithm>

#include "travik/pty/manager.h"

namespace travik::pty {
namespace {

// The receiver of one terminal's output and exit; holds the manager weakly so that a running child never
// keeps it alive.
class TerminalEvents final : public PtyEvents {
  public:
    TerminalEvents(std::string terminal_id, std::weak_ptr<PtyManager> manager)
        : terminal_id_(std::move(terminal_id)), manager_(std::move(manager)) {}

    void on_data(std::string bytes) override {
        if (const auto manager = manager_.lock())
            manager->on_data(terminal_id_, std::move(bytes));
    }

    void on_exit(std::int64_t code) override {
        if (const auto manager = manager_.lock())
            manager->on_exit(terminal_id_, code);
    }

  private:
    std::string terminal_id_;
    std::weak_ptr<PtyManager> manager_;
};

// The registered terminals of one workstation in registration order, then its reservations.
SpawnAdmission admission_of(const ManagerState& state, const std::string& workstation_id) {
    SpawnAdmission admission;
    admission.shutting_down = state.shutting_down;
    for (const auto& id : state.order) {
        const ManagedTerminal* terminal = state.find(id);
        if (terminal != nullptr && terminal->descriptor.workstation_id == workstation_id)
            admission.workstation_terminals.push_back(&terminal->descriptor);
    }
    for (const auto& reserved : state.reservations) {
        if (reserved.workstation_id == workstation_id)
            admission.workstation_terminals.push_back(&reserved);
    }
    return admission;
}

}  // namespace

Result<std::string> PtyManager::reserve_terminal(TerminalDescriptor planned, const AdmissionCheck& check) {
    auto state = lock_state();
    TRAVIK_TRY(check(admission_of(*state, planned.workstation_id)));
    // What the manager keeps itself starts afresh, whatever the caller filled in.
    planned.id = fmt::format("terminal-{}", state->next_terminal_number++);
    planned.status = TerminalStatus::Starting;
    planned.ready = false;
    planned.awaiting_human = false;
    planned.exit_code.reset();
    planned.failure_reason.reset();
    std::string id = planned.id;
    state->reservations.push_back(std::move(planned));
    return id;
}

Result<TerminalDescriptor> PtyManager::start_terminal(const std::string& reserved_id, PtySpawnCommand command,
                                                      std::string kickoff_prompt,
                                                      std::function<void()> after_exit,
                                                      const AdmissionCheck& check) {
    TerminalDescriptor answer;
    {
        // The process starts under the lock, so its first output finds the terminal registered.
        auto state = lock_state();
        const auto reserved =
            std::find_if(state->reservations.begin(), state->reservations.end(),
                         [&](const TerminalDescriptor& candidate) { return candidate.id == reserved_id; });
        if (reserved == state->reservations.end())
            return make_error("no terminal {} is reserved", reserved_id);
        ManagedTerminal terminal;
        terminal.descriptor = std::move(*reserved);
        state->reservations.erase(reserved);
        // A shutdown that began while the caller prepared the start must not miss this terminal when it
        // ends them all: the check sees it.
        TRAVIK_TRY(check(admission_of(*state, terminal.descriptor.workstation_id)));
        auto events = std::make_shared<TerminalEvents>(reserved_id, weak_from_this());
        terminal.handle = TRAVIK_TRY(options_.spawner->spawn(std::move(command), std::move(events)));
        terminal.after_exit = std::move(after_exit);
        create_kickoff_state(terminal, std::move(kickoff_prompt));
        answer = terminal.descriptor;

        // The kickoff timers look the terminal up by id under the state lock, so they cannot fire before
        // it is in the registry.
        const auto entry = state->terminals.emplace(reserved_id, std::move(terminal)).first;
        state->order.push_back(reserved_id);
        state->queue_status(entry->second);
    }
    flush_events();
    return answer;
}

}  // namespace travik::pty
