// The terminal manager's state lock and the operations that need it held, for the pty library's own
// sources and tests. Nothing outside the library takes the manager's lock: the application goes through
// the manager's public operations, each of which takes the lock itself and briefly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/pty/manager.h"

namespace travik::pty {

class ManagerInternals {
  public:
    static auto lock_state(PtyManager& manager) { return manager.lock_state(); }
    static void flush_events(PtyManager& manager) { manager.flush_events(); }

    static std::vector<TerminalDescriptor> list_terminals_locked(
        const ManagerState& state, std::optional<std::string_view> workstation_id) {
        return PtyManager::list_terminals_locked(state, workstation_id);
    }
    static bool transition_status(ManagerState& state, std::string_view id, TerminalStatus target) {
        return PtyManager::transition_status(state, id, target);
    }
    static std::optional<TerminalDescriptor> mark_terminal_ready_locked(ManagerState& state,
                                                                        std::string_view id) {
        return PtyManager::mark_terminal_ready_locked(state, id);
    }
    static void enqueue_message(PtyManager& manager, ManagerState& state, std::string_view id,
                                std::string text, SubmitAction action) {
        manager.enqueue_message(state, id, std::move(text), std::move(action));
    }
};

}  // namespace travik::pty
