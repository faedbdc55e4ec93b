// Typing messages into agents one at a time, checking that each step (the text, then Enter) was echoed
// before going on, with bounded retries.
#include "travik/base/diagnostics.h"
#include "travik/pty/manager.h"

namespace travik::pty {
namespace {

// Returns zero instead of a negative span when since is not before now.
Duration elapsed(Clock::time_point now, Clock::time_point since) {
    return now > since ? now - since : Duration::zero();
}

// Drops the in-flight message without running its submit action; queued messages stay.
void abandon_delivery(ManagedTerminal& terminal) {
    terminal.delivery_started_at.reset();
    terminal.in_flight.reset();
}

// Also empties the queue, so no queued message runs its action either.
void abandon_outgoing(ManagedTerminal& terminal) {
    abandon_delivery(terminal);
    terminal.outgoing.clear();
}

}  // namespace

// An unknown id drops the message. Draining right away types it at once when nothing else is in
// flight or waiting on a poll.
void PtyManager::enqueue_message(ManagerState& state, std::string_view id, std::string text,
                                 SubmitAction action) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return;
    terminal->outgoing.push_back(OutgoingMessage{std::move(text), std::move(action)});
    drain_outgoing_queue(state, terminal->descriptor.id);
}

void PtyManager::drain_outgoing_queue(ManagerState& state, const std::string& id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return;
    // Only one message is in flight at a time; when it settles or is given up, check_delivery
    // calls back here for the next one.
    if (terminal->poll_timer || terminal->in_flight)
        return;
    if (terminal->descriptor.status == TerminalStatus::Exited || terminal->termination_started) {
        abandon_outgoing(*terminal);
        return;
    }
    if (terminal->outgoing.empty())
        return;
    terminal->in_flight = std::move(terminal->outgoing.front());
    terminal->outgoing.pop_front();
    // If the write is refused, the whole queue is dropped and no action runs.
    if (!write_delivery_step(*terminal, false)) {
        abandon_outgoing(*terminal);
        return;
    }
    const auto now = Clock::now();
    terminal->delivery_started_at = now;
    terminal->last_activity_at = now;
    // Starts the text stage: submitted false. output_seen is reset so that only output after this
    // write counts as echo.
    terminal->delivery_attempts = 1;
    terminal->submitted = false;
    terminal->output_seen = false;
    clear_attention_request(state, id);
    schedule_delivery_poll(state, id);
}

bool PtyManager::write_delivery_step(ManagedTerminal& terminal, bool submit) {
    if (!terminal.in_flight)
        return false;
    std::string bytes;
    if (submit) {
        // The submit step sends only a carriage return, the Enter key.
        bytes = "\r";
    } else if (terminal.paste_ready) {
        // Inside a paste the text must not be able to end the paste: a paste-end sequence in it would turn
        // the rest of the text, and its own Enter, into keystrokes.
        const std::string text = strip_bracketed_paste_markers(terminal.in_flight->text);
        // For example, with paste_ready the text "hi" is sent as kPasteStart, "hi", kPasteEnd.
        bytes.reserve(text.size() + kPasteStart.size() + kPasteEnd.size());
        bytes.append(kPasteStart).append(text).append(kPasteEnd);
    } else {
        bytes = terminal.in_flight->text;
    }
    if (auto written = terminal.handle->write(bytes); !written) {
        warn("[travik] write to terminal {} refused: {}", terminal.descriptor.name, written.error().message);
        return false;
    }
    return true;
}

// At most one poll timer per terminal. The timer captures the id rather than a pointer, so a
// terminal removed in the meantime is simply not found.
void PtyManager::schedule_delivery_poll(ManagerState& state, const std::string& id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr || terminal->poll_timer)
        return;
    terminal->poll_timer =
        schedule(options_.delivery_poll_interval, [id](PtyManager& manager) { manager.check_delivery(id); });
}

// Clears the in-flight message and runs its action. MarkRunning changes status under the caller's
// lock. A Notify callback is returned instead of called, so the caller runs it after the lock is
// released, as check_delivery does. The next queued message is then started.
std::function<void()> PtyManager::settle_delivery(ManagerState& state, const std::string& id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return {};
    terminal->delivery_started_at.reset();
    std::optional<OutgoingMessage> settled = std::exchange(terminal->in_flight, std::nullopt);
    std::function<void()> callback;
    if (settled) {
        switch (settled->action.kind()) {
            case SubmitAction::Kind::Nothing:
                break;
            case SubmitAction::Kind::MarkRunning:
                (void)transition_status(state, id, TerminalStatus::Running);
                break;
            case SubmitAction::Kind::Notify:
                callback = settled->action.take_callback();
                break;
        }
    }
    drain_outgoing_queue(state, id);
    return callback;
}

// Drives each message through two stages, text then Enter. Once output has appeared, a stage ends
// when the output stays quiet for echo_quiet_period or echo_max_wait passes since the stage began.
// Without output, each echo_timeout resends the same step until max_delivery_attempts is reached.
// With a maximum of 3, the step is written three times and then given up.
void PtyManager::check_delivery(const std::string& id) {
    std::function<void()> notify;
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr)
            return;
        // The timer has fired, so its handle is cleared so that schedule_delivery_poll can arm a
        // new one.
        terminal->poll_timer.reset();
        if (!terminal->in_flight)
            return;
        if (terminal->descriptor.status == TerminalStatus::Exited || terminal->termination_started) {
            abandon_outgoing(*terminal);
            return;
        }
        const auto now = Clock::now();
        bool poll_again = true;
        if (terminal->output_seen) {
            const bool still_answering =
                elapsed(now, terminal->last_activity_at) < options_.echo_quiet_period &&
                elapsed(now, *terminal->delivery_started_at) < options_.echo_max_wait;
            if (!still_answering) {
                if (terminal->submitted) {
                    notify = settle_delivery(*state, id);
                    poll_again = false;
                } else {
                    // The text was echoed: press Enter.
                    if (!write_delivery_step(*terminal, true)) {
                        abandon_outgoing(*terminal);
                        return;
                    }
                    terminal->delivery_started_at = now;
                    terminal->last_activity_at = now;
                    // The Enter stage gets its own attempt budget.
                    terminal->delivery_attempts = 1;
                    terminal->submitted = true;
                    terminal->output_seen = false;
                }
            }
        } else if (elapsed(now, *terminal->delivery_started_at) >= options_.echo_timeout) {
            if (terminal->delivery_attempts >= options_.max_delivery_attempts) {
                const std::string notice =
                    terminal->submitted
                        ? fmt::format(
                              "terminal \"{}\" never echoed the submit; the message is still sitting in its "
                              "prompt",
                              terminal->descriptor.name)
                        : fmt::format("terminal \"{}\" never echoed the message; nothing was typed into it",
                                      terminal->descriptor.name);
                // Only the in-flight message is given up; drain_outgoing_queue below moves on to
                // the next queued one.
                abandon_delivery(*terminal);
                warn("[travik] {}", notice);
                // The notice is also queued as terminal output, so listeners see it in the
                // terminal itself.
                state->events.emplace_back(TerminalDataEvent{id, fmt::format("\r\n[travik] {}\r\n", notice),
                                                             terminal->descriptor.workstation_id});
                drain_outgoing_queue(*state, id);
                poll_again = false;
            } else {
                // Resends the current step: the text again before submission, another Enter after
                // it.
                if (!write_delivery_step(*terminal, terminal->submitted)) {
                    abandon_outgoing(*terminal);
                    return;
                }
                terminal->delivery_attempts += 1;
                terminal->delivery_started_at = now;
                terminal->last_activity_at = now;
                terminal->output_seen = false;
            }
        }
        if (poll_again)
            schedule_delivery_poll(*state, id);
    }
    // Runs outside the state lock, so the callback may call back into the manager.
    if (notify)
        notify();
    flush_events();
}

}  // namespace travik::pty
