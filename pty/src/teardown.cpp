// Ending a terminal's whole process group: SIGTERM, SIGKILL after a grace period, then give up, each
// teardown on a detached thread of its own, counted so that the shutdown can wait for all of them.
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "travik/base/diagnostics.h"
#include "travik/base/thread_name.h"
#include "travik/pty/manager.h"

namespace travik::pty {
namespace {

// Only ESRCH (no process left in the group) counts as gone; success or any other error means the
// group may still be there.
bool group_is_gone(const std::error_code& error) {
    return error && error.value() == ESRCH;
}

}  // namespace

// Does nothing for an unknown, Closing or Exited terminal, so repeated kills start a single
// teardown.
void PtyManager::kill_terminal(std::string_view id) {
    {
        auto state = lock_state();
        const ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->descriptor.status == TerminalStatus::Closing ||
            terminal->descriptor.status == TerminalStatus::Exited) {
            return;
        }
        const std::string terminal_id = terminal->descriptor.id;
        (void)transition_status(*state, terminal_id, TerminalStatus::Closing);
        terminate_process_group(*state, terminal_id);
    }
    flush_events();
}

// Each kill_terminal takes the state lock itself, so the ids are copied under the lock and killed
// after this hold ends.
void PtyManager::kill_all_terminals() {
    std::vector<std::string> order;
    {
        auto state = lock_state();
        order = state->order;
    }
    for (const auto& id : order)
        kill_terminal(id);
}

// Blocks until every teardown thread has called finish_one.
void PtyManager::when_terminations_settle() {
    std::unique_lock lock(pending_->mutex);
    pending_->settled.wait(lock, [this] { return pending_->count == 0; });
}

std::uint32_t PtyManager::pending_terminations() {
    std::lock_guard lock(pending_->mutex);
    return pending_->count;
}

void PtyManager::terminate_process_group(ManagerState& state, const std::string& id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr || terminal->termination_started)
        return;
    // Set before anything else, so a second call for this terminal returns at the check above.
    terminal->termination_started = true;
    clear_kickoff_timers(*terminal);
    const std::uint32_t pid = terminal->handle->pid();
    // A pid outside 1..INT32_MAX cannot name a process group, so the group is counted as gone at
    // once.
    if (pid < 1 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        terminal->group_gone = true;
        maybe_shutdown_io(state, id);
        return;
    }
    const auto pgid = static_cast<std::int32_t>(pid);
    if (group_is_gone(options_.signaller->signal(pgid, ProcessGroupSignal::Terminate))) {
        terminal->group_gone = true;
        maybe_shutdown_io(state, id);
        return;
    }
    // Counted before the thread starts, so a waiter can never see zero while a teardown is about
    // to begin.
    pending_->start_one();
    try {
        std::thread([manager = shared_from_this(), pending = pending_, pgid, id]() mutable {
            set_current_thread_name(fmt::format("travik-k{}", pgid));
            manager->escalate_when_group_survives(pgid, id);
            // Let go of the manager before the count falls, so that a waiter who then drops the manager
            // is its last owner.
            manager.reset();
            pending->finish_one();
        }).detach();
    } catch (const std::system_error&) {
        warn("[terminals] failed to start the teardown thread");
        std::abort();
    }
}

// Probes every probe_interval; once terminate_grace has passed it sends SIGKILL and probes at
// once, then keeps probing until kill_grace. With a grace of 2 s and an interval of 100 ms, about
// twenty probes pass before SIGKILL. Every way out marks the group gone.
void PtyManager::escalate_when_group_survives(std::int32_t pid, const std::string& id) {
    SignalProcessGroup& signaller = *options_.signaller;
    const auto kill_deadline = Clock::now() + options_.terminate_grace;
    std::optional<Clock::time_point> killed_at;
    for (;;) {
        std::this_thread::sleep_for(options_.probe_interval);
        if (group_is_gone(signaller.signal(pid, ProcessGroupSignal::Probe)))
            break;
        if (!killed_at) {
            if (Clock::now() < kill_deadline)
                continue;
            (void)signaller.signal(pid, ProcessGroupSignal::Kill);
            killed_at = Clock::now();
            if (group_is_gone(signaller.signal(pid, ProcessGroupSignal::Probe)))
                break;
        }
        if (Clock::now() >= *killed_at + options_.kill_grace) {
            warn("[terminals] the process group {} of {} survived SIGKILL; giving up on it", pid, id);
            break;
        }
    }
    {
        auto state = lock_state();
        if (ManagedTerminal* terminal = state->find(id)) {
            terminal->group_gone = true;
            maybe_shutdown_io(*state, id);
        }
    }
    flush_events();
}

void PendingTerminations::start_one() {
    std::lock_guard lock(mutex);
    ++count;
}

void PendingTerminations::finish_one() {
    {
        std::lock_guard lock(mutex);
        --count;
    }
    // Notified after the mutex is released, so woken waiters do not block on it at once.
    settled.notify_all();
}

// Shuts the IO down once, and only when the termination has started, the group is gone and the
// status is Exited; whichever of these comes last, through a call here, triggers it.
void PtyManager::maybe_shutdown_io(ManagerState& state, std::string_view id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr || terminal->io_shut_down || !terminal->termination_started ||
        !terminal->group_gone || terminal->descriptor.status != TerminalStatus::Exited) {
        return;
    }
    terminal->io_shut_down = true;
    terminal->handle->shutdown_io();
}

}  // namespace travik::pty
