// Typing an agent's kickoff prompt once it is ready: the kickoff's timers, its reaction to output, and its
// abandonment when the program never becomes ready.
#include "travik/base/diagnostics.h"
#include "travik/pty/manager.h"

namespace travik::pty {
namespace {

Duration elapsed(Clock::time_point now, Clock::time_point since) {
    return now > since ? now - since : Duration::zero();
}

// Cancels a pending timer, then clears the handle; an empty handle is only reset.
void cancel(std::optional<TimerHandle>& timer) {
    if (timer)
        timer->cancel();
    timer.reset();
}

void cancel_kickoff_timers(KickoffState& kickoff) {
    cancel(kickoff.quiet_timer);
    cancel(kickoff.busy_probe_timer);
    cancel(kickoff.readiness_timer);
}

}  // namespace

// Called for every chunk that ingest_data_locked receives, including empty ones.
void PtyManager::note_kickoff_output(ManagerState& state, ManagedTerminal& terminal, bool had_bytes,
                                     Clock::time_point now) {
    const std::string& id = terminal.descriptor.id;
    switch (terminal.kickoff) {
        case KickoffPhase::NotNeeded:
            // Without a prompt to type, the first output is what makes a terminal count as running.
            terminal.kickoff = KickoffPhase::Finished;
            (void)transition_status(state, id, TerminalStatus::Running);
            break;
        case KickoffPhase::Pending:
            if (had_bytes) {
                KickoffState& kickoff = terminal.kickoff_state;
                kickoff.last_output_at = now;
                cancel(kickoff.quiet_timer);
                // Every non-empty chunk restarts the quiet timer, so it fires only after
                // kickoff_quiet_period passes with no output.
                kickoff.quiet_timer = schedule(options_.kickoff_quiet_period, [id](PtyManager& manager) {
                    manager.observe_kickoff_output(id);
                });
            }
            break;
        case KickoffPhase::Finished:
            break;
    }
}

// An empty prompt needs no kickoff. Otherwise two timers are armed at once: the busy probe at
// kickoff_max_wait and the give-up at readiness_timeout. The quiet timer is armed only by output.
void PtyManager::create_kickoff_state(ManagedTerminal& terminal, std::string prompt) {
    if (prompt.empty()) {
        terminal.kickoff = KickoffPhase::NotNeeded;
        return;
    }
    const std::string id = terminal.descriptor.id;
    const auto now = Clock::now();
    terminal.kickoff = KickoffPhase::Pending;
    KickoffState& kickoff = terminal.kickoff_state;
    kickoff.prompt = std::move(prompt);
    kickoff.spawned_at = now;
    kickoff.last_output_at = now;
    kickoff.quiet_timer.reset();
    kickoff.busy_probe_timer = schedule(
        options_.kickoff_max_wait, [id](PtyManager& manager) { manager.probe_busy_output_readiness(id); });
    kickoff.readiness_timer =
        schedule(options_.readiness_timeout, [id](PtyManager& manager) { manager.readiness_timed_out(id); });
}

// Types the prompt only when the terminal is Pending and paste_ready, is at least kickoff_min_age
// old, and has been quiet for kickoff_quiet_period or is past kickoff_max_wait. With 2s, 1s and
// 10s: at age 3s with output 0.5s ago it waits; with output 1.5s ago it types; at 11s it types
// even while output continues.
bool PtyManager::inject_kickoff_when_ready(ManagerState& state, const std::string& id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr || terminal->kickoff != KickoffPhase::Pending)
        return false;
    if (!terminal->paste_ready)
        return false;
    KickoffState& kickoff = terminal->kickoff_state;
    const auto now = Clock::now();
    const Duration age = elapsed(now, kickoff.spawned_at);
    if (age < options_.kickoff_min_age)
        return false;
    if (elapsed(now, kickoff.last_output_at) < options_.kickoff_quiet_period &&
        age < options_.kickoff_max_wait) {
        return false;
    }
    std::string prompt = std::move(kickoff.prompt);
    // Every kickoff timer is cancelled so none fires again. The prompt goes through the normal
    // delivery queue and marks the terminal Running once it settles.
    cancel_kickoff_timers(kickoff);
    terminal->kickoff = KickoffPhase::Finished;
    enqueue_message(state, id, std::move(prompt), SubmitAction::mark_running());
    return true;
}

void PtyManager::observe_kickoff_output(const std::string& id) {
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->kickoff != KickoffPhase::Pending)
            return;
        // The timer has fired, so its handle is only cleared, not cancelled.
        terminal->kickoff_state.quiet_timer.reset();
        (void)inject_kickoff_when_ready(*state, id);
    }
    flush_events();
}

void PtyManager::probe_busy_output_readiness(const std::string& id) {
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->kickoff != KickoffPhase::Pending)
            return;
        terminal->kickoff_state.busy_probe_timer.reset();
        // If the terminal is not ready yet, it is probed again every kickoff_quiet_period while
        // the kickoff stays Pending, until readiness_timed_out finishes it.
        if (!inject_kickoff_when_ready(*state, id)) {
            terminal = state->find(id);
            if (terminal != nullptr && terminal->kickoff == KickoffPhase::Pending) {
                terminal->kickoff_state.busy_probe_timer =
                    schedule(options_.kickoff_quiet_period,
                             [id](PtyManager& manager) { manager.probe_busy_output_readiness(id); });
            }
        }
    }
    flush_events();
}

// Runs in three steps with the state lock released between them: finish the kickoff and post the
// notice; call the listeners; then mark the terminal Running unless it has a failure reason by
// then.
void PtyManager::readiness_timed_out(const std::string& id) {
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->kickoff != KickoffPhase::Pending)
            return;
        cancel_kickoff_timers(terminal->kickoff_state);
        terminal->kickoff = KickoffPhase::Finished;
        // Scanned and delivered like the program's own output.
        if (!options_.readiness_notice.empty())
            ingest_data_locked(*state, id, fmt::format("\r\n[travik] {}\r\n", options_.readiness_notice));
    }
    flush_events();

    std::shared_ptr<const ListenerList<KickoffTimeoutListener>::Entries> listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        // A shared snapshot of the list, so the listeners run without listeners_mutex_ or the
        // state lock held.
        listeners = kickoff_timeout_listeners_.entries;
    }
    for (const auto& [listener_id, listener] : *listeners)
        listener(id);

    {
        auto state = lock_state();
        const ManagedTerminal* terminal = state->find(id);
        if (terminal != nullptr && !terminal->descriptor.failure_reason) {
            (void)transition_status(*state, id, TerminalStatus::Running);
        }
    }
    flush_events();
}

// Besides the kickoff, stops delivery: the poll timer is cancelled, and the in-flight and queued
// messages are dropped.
void PtyManager::clear_kickoff_timers(ManagedTerminal& terminal) {
    if (terminal.kickoff == KickoffPhase::Pending)
        cancel_kickoff_timers(terminal.kickoff_state);
    terminal.kickoff = KickoffPhase::Finished;
    cancel(terminal.poll_timer);
    // Abandoned messages never run their submit actions.
    terminal.in_flight.reset();
    terminal.delivery_started_at.reset();
    terminal.outgoing.clear();
}

}  // namespace travik::pty
