// A terminal's output as it arrives from its reader: queued for the listeners exactly as read, and looked
// at for readiness, attention, the echo of a delivery and the kickoff.
#include "travik/pty/manager.h"

namespace travik::pty {

void PtyManager::on_data(const std::string& id, std::string bytes) {
    {
        auto state = lock_state();
        ingest_data_locked(*state, id, std::move(bytes));
    }
    flush_events();
}

void PtyManager::ingest_data_locked(ManagerState& state, const std::string& id, std::string bytes) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return;
    const bool had_bytes = !bytes.empty();

    // The event keeps the bytes exactly as they came, and the scanners read them there (elements of the
    // event queue stay in place while more are queued). Neither scanner needs the output decoded: the
    // output pipeline decodes it once.
    state.events.emplace_back(TerminalDataEvent{id, std::move(bytes), terminal->descriptor.workstation_id});
    const std::string_view text = std::get<TerminalDataEvent>(state.events.back()).data;

    if (!terminal->paste_ready && terminal->readiness.feed(text)) {
        terminal->paste_ready = true;
        (void)mark_terminal_ready_locked(state, id);
    }

    if (terminal->attention.feed(text) && !terminal->descriptor.awaiting_human) {
        terminal->descriptor.awaiting_human = true;
        state.queue_status(*terminal);
    }

    const auto now = Clock::now();
    if (terminal->in_flight) {
        terminal->output_seen = true;
        terminal->last_activity_at = now;
    }

    note_kickoff_output(state, *terminal, had_bytes, now);
}

}  // namespace travik::pty
