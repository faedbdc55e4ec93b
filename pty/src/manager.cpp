/*
 * Keeps the registry of terminals and tells listeners about changes to them. ManagerState holds
 * terminals by id, their registration order, and a queue of pending events. Each public operation
 * takes the state lock through lock_state, changes a terminal, and queues status or removal
 * events. After the lock is released it calls flush_events, which hands the queued events to
 * snapshots of the listener lists. transition_status decides which status changes are accepted,
 * and Standby keeps the status to return to in resume_status. Listener lists are copied on every
 * change, so a delivery in progress keeps the list it started with.
 */
#include "travik/pty/manager.h"

#include <cstdlib>
#include <utility>

#include "travik/base/diagnostics.h"

namespace travik::pty {

// Null when no terminal has this id. Callers use the returned pointer only while they still hold
// the state lock.
ManagedTerminal* ManagerState::find(std::string_view id) {
    const auto it = terminals.find(id);
    return it == terminals.end() ? nullptr : &it->second;
}

const ManagedTerminal* ManagerState::find(std::string_view id) const {
    const auto it = terminals.find(id);
    return it == terminals.end() ? nullptr : &it->second;
}

// The event waits in the state's queue until flush_events delivers it after the lock is gone. A
// change made under the lock therefore reaches no listener until the operation has finished.
void ManagerState::queue_status(const ManagedTerminal& terminal) {
    events.emplace_back(TerminalStatusEvent{terminal.descriptor});
}

// A missing spawner or signaller aborts the process instead of returning an error. PassKey keeps
// construction inside create, so every manager lives in a shared_ptr, which weak_from_this in
// schedule and in start_terminal depends on.
std::shared_ptr<PtyManager> PtyManager::create(PtyManagerOptions options) {
    if (!options.spawner || !options.signaller) {
        warn("[terminals] the terminal manager needs a spawner and a signaller");
        std::abort();
    }
    return std::make_shared<PtyManager>(PassKey{}, std::move(options));
}

PtyManager::PtyManager(PassKey, PtyManagerOptions options) : options_(std::move(options)) {}

PtyManager::~PtyManager() = default;

namespace {

// Copy-on-write: the current entries are copied, the new listener is appended, and the list
// pointer is replaced under the mutex. A flush that already took the old pointer keeps iterating
// an unchanged list. All four lists share one counter, so ids are unique across kinds: with
// next_id at 7, the call returns 7 and leaves 8.
template <typename List, typename Listener>
std::uint64_t append_listener(std::mutex& mutex, std::uint64_t& next_id, List& list, Listener listener) {
    std::lock_guard lock(mutex);
    const std::uint64_t id = next_id++;
    auto entries = std::make_shared<typename List::Entries>(*list.entries);
    entries->emplace_back(id, std::move(listener));
    list.entries = std::move(entries);
    return id;
}

}  // namespace

std::uint64_t PtyManager::add_data_listener(DataListener listener) {
    return append_listener(listeners_mutex_, next_listener_id_, data_listeners_, std::move(listener));
}

std::uint64_t PtyManager::add_status_listener(StatusListener listener) {
    return append_listener(listeners_mutex_, next_listener_id_, status_listeners_, std::move(listener));
}

std::uint64_t PtyManager::add_removed_listener(RemovedListener listener) {
    return append_listener(listeners_mutex_, next_listener_id_, removed_listeners_, std::move(listener));
}

std::uint64_t PtyManager::add_kickoff_timeout_listener(KickoffTimeoutListener listener) {
    return append_listener(listeners_mutex_, next_listener_id_, kickoff_timeout_listeners_,
                           std::move(listener));
}

// The returned object holds state_mutex_ for as long as it lives. Operations keep it in an inner
// scope so the lock has been released before they call flush_events.
PtyManager::LockedState PtyManager::lock_state() {
    return LockedState(state_mutex_, state_);
}

void PtyManager::flush_events() {
    for (;;) {
        // try_to_lock lets a caller that finds another thread delivering return at once instead of
        // waiting. The re-check at the end of the loop makes sure that caller's events are not
        // lost.
        std::unique_lock gate(flush_gate_, std::try_to_lock);
        // The thread that holds the gate delivers these events too.
        if (!gate.owns_lock())
            return;
        std::deque<ManagerEvent> events;
        {
            std::lock_guard lock(state_mutex_);
            // The whole queue is taken under the state lock and delivered without it. A listener
            // that calls back into the manager can then take the state lock without deadlocking;
            // its own flush returns early, and this loop picks up its events.
            events.swap(state_.events);
        }
        if (events.empty())
            return;
        std::shared_ptr<const ListenerList<DataListener>::Entries> data;
        std::shared_ptr<const ListenerList<StatusListener>::Entries> status;
        std::shared_ptr<const ListenerList<RemovedListener>::Entries> removed;
        {
            // Only the pointers are copied under the listener mutex. Listeners added after this
            // point receive only the events of later passes.
            std::lock_guard lock(listeners_mutex_);
            data = data_listeners_.entries;
            status = status_listeners_.entries;
            removed = removed_listeners_.entries;
        }
        // Events are delivered in the order they were queued, so for one terminal a status change
        // is seen before a later removal.
        for (const auto& event : events) {
            if (const auto* data_event = std::get_if<TerminalDataEvent>(&event)) {
                for (const auto& [id, listener] : *data)
                    listener(*data_event);
            } else if (const auto* status_event = std::get_if<TerminalStatusEvent>(&event)) {
                for (const auto& [id, listener] : *status)
                    listener(status_event->descriptor);
            } else if (const auto* removed_event = std::get_if<TerminalRemovedEvent>(&event)) {
                for (const auto& [id, listener] : *removed) {
                    listener(removed_event->terminal_id, removed_event->workstation_id);
                }
            }
        }
        // The gate is released before the queue is checked. If the check came first, an event
        // queued between the check and the unlock would be stranded, because its caller found the
        // gate taken and returned.
        gate.unlock();
        // Events queued while this thread delivered may have been left by callers that found the gate
        // taken: deliver them before leaving.
        std::lock_guard lock(state_mutex_);
        // A non-empty queue sends this thread back to try the gate again. If another thread has
        // taken the gate meanwhile, that thread delivers the events instead.
        if (state_.events.empty())
            return;
    }
}

// Only the flag changes here, and running terminals are left as they are. The flag is read by
// is_shutting_down and is copied into every admission check.
void PtyManager::begin_shutdown() {
    auto state = lock_state();
    state->shutting_down = true;
}

// Walks order rather than the map, so results come out in registration order. Ids without an entry
// are skipped. nullopt lists every workstation; a given id keeps only exact matches.
std::vector<TerminalDescriptor> PtyManager::list_terminals_locked(
    const ManagerState& state, std::optional<std::string_view> workstation_id) {
    std::vector<TerminalDescriptor> listed;
    for (const auto& id : state.order) {
        const ManagedTerminal* terminal = state.find(id);
        if (terminal == nullptr)
            continue;
        if (workstation_id && terminal->descriptor.workstation_id != *workstation_id)
            continue;
        listed.push_back(terminal->descriptor);
    }
    return listed;
}

std::vector<TerminalDescriptor> PtyManager::list_terminals(std::optional<std::string_view> workstation_id) {
    auto state = lock_state();
    return list_terminals_locked(*state, workstation_id);
}

bool PtyManager::is_shutting_down() {
    auto state = lock_state();
    return state->shutting_down;
}

// Runs change under the lock, copies the resulting descriptor, and flushes after unlocking. An
// unknown id returns nullopt without calling change or flushing.
template <typename Change>
std::optional<TerminalDescriptor> PtyManager::change_terminal(std::string_view id, Change change) {
    std::optional<TerminalDescriptor> descriptor;
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr)
            return std::nullopt;
        change(*state, *terminal);
        descriptor = terminal->descriptor;
    }
    flush_events();
    return descriptor;
}

std::optional<TerminalDescriptor> PtyManager::resume(std::string_view id) {
    // Only a terminal in Standby is changed. It goes back to the parked status, or to Running if
    // nothing is parked. Example: Idle entering Standby parks Idle, and resume restores Idle and
    // queues one status event.
    return change_terminal(id, [](ManagerState& state, ManagedTerminal& terminal) {
        if (terminal.descriptor.status != TerminalStatus::Standby)
            return;
        terminal.descriptor.status = terminal.resume_status.value_or(TerminalStatus::Running);
        terminal.resume_status.reset();
        state.queue_status(terminal);
    });
}

std::optional<TerminalDescriptor> PtyManager::mark_busy(std::string_view id) {
    // From Standby the terminal goes straight to Running and the parked status is dropped, whereas
    // transition_status would only park Running. From any other status the transition rules apply,
    // so Running, Closing and Exited stay as they are.
    return change_terminal(id, [id](ManagerState& state, ManagedTerminal& terminal) {
        if (terminal.descriptor.status == TerminalStatus::Standby) {
            terminal.descriptor.status = TerminalStatus::Running;
            terminal.resume_status.reset();
            state.queue_status(terminal);
        } else {
            (void)transition_status(state, id, TerminalStatus::Running);
        }
    });
}

std::optional<TerminalDescriptor> PtyManager::mark_ready(std::string_view id) {
    // The descriptor handed back is read after the change, so it shows the ready flag even though
    // the helper's own result is discarded.
    return change_terminal(
        id, [id](ManagerState& state, ManagedTerminal&) { (void)mark_terminal_ready_locked(state, id); });
}

std::optional<TerminalDescriptor> PtyManager::record_failure_reason(std::string_view id, std::string reason) {
    // An identical reason queues nothing. The string is captured by reference and moved only when
    // it differs.
    return change_terminal(id, [&reason](ManagerState& state, ManagedTerminal& terminal) {
        if (terminal.descriptor.failure_reason == reason)
            return;
        terminal.descriptor.failure_reason = std::move(reason);
        state.queue_status(terminal);
    });
}

// Refuses unknown, exited or terminating terminals and returns false. true means the text was
// handed to enqueue_message under the lock, and any events that queued are flushed.
bool PtyManager::queue_message(std::string_view id, std::string text, SubmitAction action) {
    {
        auto state = lock_state();
        const ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->descriptor.status == TerminalStatus::Exited ||
            terminal->termination_started) {
            return false;
        }
        enqueue_message(*state, id, std::move(text), std::move(action));
    }
    flush_events();
    return true;
}

std::optional<TerminalDescriptor> PtyManager::find_terminal_by_id(std::string_view id) {
    auto state = lock_state();
    const ManagedTerminal* terminal = state->find(id);
    if (terminal == nullptr)
        return std::nullopt;
    return terminal->descriptor;
}

// Unknown, exited or terminating terminals are ignored without a message. A refused write is only
// logged. Either way the attention flag is cleared, which can queue a status event, hence the
// flush.
void PtyManager::write_to_terminal(std::string_view id, std::string_view bytes) {
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        if (terminal == nullptr || terminal->descriptor.status == TerminalStatus::Exited ||
            terminal->termination_started) {
            return;
        }
        if (auto written = terminal->handle->write(bytes); !written) {
            warn("[travik] write to terminal {} refused: {}", terminal->descriptor.name,
                 written.error().message);
        }
        clear_attention_request(*state, id);
    }
    flush_events();
}

// Queues no event, so it needs no flush and can keep the lock until it returns. A refused resize
// is only logged.
void PtyManager::resize_terminal(std::string_view id, std::uint16_t columns, std::uint16_t rows) {
    auto state = lock_state();
    ManagedTerminal* terminal = state->find(id);
    if (terminal == nullptr || terminal->descriptor.status == TerminalStatus::Exited ||
        terminal->termination_started) {
        return;
    }
    if (auto resized = terminal->handle->resize(columns, rows); !resized) {
        warn("[travik] resize of terminal {} refused: {}", terminal->descriptor.name,
             resized.error().message);
    }
}

// Requires the state lock. A status event is queued only when awaiting_human was set, so repeated
// writes produce no repeated events.
void PtyManager::clear_attention_request(ManagerState& state, std::string_view id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr || !terminal->descriptor.awaiting_human)
        return;
    terminal->descriptor.awaiting_human = false;
    state.queue_status(*terminal);
}

// The caller holds the state lock. Returns whether the target was recorded. A target parked during
// Standby counts as recorded even though the visible status and the event queue stay unchanged.
bool PtyManager::transition_status(ManagerState& state, std::string_view id, TerminalStatus target) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return false;
    using S = TerminalStatus;
    const S current = terminal->descriptor.status;
    // Standby holds on to its place: the status the terminal would have taken waits for standby to end.
    if (current == S::Standby && (target == S::Starting || target == S::Running || target == S::Idle)) {
        terminal->resume_status = target;
        return true;
    }
    bool applied = false;
    // Starting accepts every target, itself included. Running and Idle accept any other status.
    // Standby leaves only for Closing or Exited, so Standby to Standby is refused. Closing accepts
    // only Exited, and Exited accepts nothing.
    switch (current) {
        case S::Starting:
            applied = true;
            break;
        case S::Running:
            applied = target != S::Running;
            break;
        case S::Idle:
            applied = target != S::Idle;
            break;
        case S::Standby:
            applied = target == S::Closing || target == S::Exited;
            break;
        case S::Closing:
            applied = target == S::Exited;
            break;
        case S::Exited:
            applied = false;
            break;
    }
    if (!applied)
        return false;
    // Entering Standby remembers the status it replaces, so resume can restore it. Example:
    // Running becomes Standby with resume_status set to Running.
    if (target == S::Standby)
        terminal->resume_status = current;
    terminal->descriptor.status = target;
    state.queue_status(*terminal);
    return true;
}

// The outcome of the transition is discarded, and the descriptor is returned whether or not it
// changed. The terminal is looked up again because transition_status works by id.
std::optional<TerminalDescriptor> PtyManager::mark_with_transition(std::string_view id,
                                                                   TerminalStatus target) {
    std::optional<TerminalDescriptor> descriptor;
    {
        auto state = lock_state();
        if (state->find(id) == nullptr)
            return std::nullopt;
        (void)transition_status(*state, id, target);
        descriptor = state->find(id)->descriptor;
    }
    flush_events();
    return descriptor;
}

// Calling it again changes nothing: a terminal that is already ready or has exited is returned
// without an event. Starting becomes Running. A Standby terminal that has Starting parked gets
// Running parked instead, so resume lands on Running. Any other status only gains the ready flag.
std::optional<TerminalDescriptor> PtyManager::mark_terminal_ready_locked(ManagerState& state,
                                                                         std::string_view id) {
    ManagedTerminal* terminal = state.find(id);
    if (terminal == nullptr)
        return std::nullopt;
    TerminalDescriptor& descriptor = terminal->descriptor;
    if (descriptor.status == TerminalStatus::Exited || descriptor.ready)
        return descriptor;
    if (descriptor.status == TerminalStatus::Starting) {
        descriptor.status = TerminalStatus::Running;
    } else if (descriptor.status == TerminalStatus::Standby &&
               terminal->resume_status == TerminalStatus::Starting) {
        terminal->resume_status = TerminalStatus::Running;
    }
    descriptor.ready = true;
    state.queue_status(*terminal);
    return descriptor;
}

void PtyManager::on_exit(const std::string& id, std::int64_t code) {
    std::function<void()> after_exit;
    {
        auto state = lock_state();
        ManagedTerminal* terminal = state->find(id);
        // A second exit of the same terminal changes nothing.
        if (terminal == nullptr || terminal->descriptor.status == TerminalStatus::Exited)
            return;
        // exit_code is set before the transition, so the Exited status event already carries the
        // code.
        clear_kickoff_timers(*terminal);
        terminal->descriptor.exit_code = code;
        if (!transition_status(*state, id, TerminalStatus::Exited))
            return;
        // Members of the group that outlive the leader are torn down too.
        terminate_process_group(*state, id);
        terminal = state->find(id);
        // exchange empties the stored callback, so it can run at most once. It runs only after the
        // lock is released, which lets it call back into the manager.
        after_exit = std::exchange(terminal->after_exit, nullptr);
        // Queued after the Exited status event, so listeners see the final status before the
        // removal.
        state->events.emplace_back(TerminalRemovedEvent{id, terminal->descriptor.workstation_id});
        maybe_shutdown_io(*state, id);
    }
    if (after_exit)
        after_exit();
    flush_events();
}

TimerHandle PtyManager::schedule(Duration delay, std::function<void(PtyManager&)> body) {
    // The timer holds the manager weakly. If the manager is destroyed before the delay ends, the
    // body is skipped.
    return timers_.schedule(delay, [weak = weak_from_this(), body = std::move(body)] {
        if (const auto manager = weak.lock())
            body(*manager);
    });
}

}  // namespace travik::pty
