// The pull stream: the one queue between the producers of terminal events and the web UI, which
// long-polls it with `read_batch`.
//
// It bounds what one terminal may keep queued (older data of that terminal is dropped to make room),
// keeps the newest backlog snapshot pushed with each terminal's data, and records per terminal up to which
// offset output was handed out. A read replays a range that was dropped, or that arrives out of order
// because two producers pushed at nearly the same time, from the snapshot when it still holds it, and drops
// or cuts data that was already handed out; so consecutive data of a terminal covers consecutive offsets.
//
// Until the first `open` every push is dropped. Each `open` starts afresh: what was queued and handed out
// is forgotten, and a read waiting at that moment answers nothing.
//
// Thread safety: every operation may be called from any thread; one lock guards the whole state and is
// never held while calling out. An owner may guard state of its own with the same lock (the output
// pipeline keeps its router under it), so that producing and queuing an event is one step. `read_batch`
// blocks its caller for up to `max_wait` (longer only while events are arriving): call it from a thread that
// may block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

struct PullStreamSettings {
    std::uint64_t ready_bytes = 65'536;         // a read answers at once with this much data queued
    std::uint64_t terminal_budget = 8'388'608;  // most data one terminal may keep queued
    Clock::duration linger = std::chrono::milliseconds(16);     // wait for more after the first event
    Clock::duration max_wait = std::chrono::milliseconds(250);  // longest wait of a read on an idle stream
};

struct PullState {
    std::deque<OutgoingTerminalEvent> queue;
    // When the current run of queued events began.
    std::optional<Clock::time_point> pending_since;
    std::map<std::string, std::uint64_t, std::less<>> queued_by_terminal;
    std::map<std::string, BacklogSnapshot, std::less<>> snapshots;
    std::map<std::string, std::uint64_t, std::less<>> delivered_until;
    std::uint64_t queued_bytes = 0;
    std::uint64_t generation = 0;
    bool opened = false;
};

class TerminalPullStream {
  public:
    class LockedState {
      public:
        PullState& operator*() const { return *state_; }
        PullState* operator->() const { return state_; }

      private:
        friend class TerminalPullStream;
        LockedState(std::mutex& mutex, PullState& state) : lock_(mutex), state_(&state) {}
        std::unique_lock<std::mutex> lock_;
        PullState* state_;
    };

    explicit TerminalPullStream(PullStreamSettings settings = {}) : settings_(settings) {}

    const PullStreamSettings& settings() const { return settings_; }
    LockedState lock_state() const;

    // Queues an event; a data event's snapshot (the terminal's backlog taken just before it) replaces
    // the one kept for its terminal. Snapshots pushed with exit and removal events are dropped.
    void push_with_backlog(OutgoingTerminalEvent event, std::optional<BacklogSnapshot> snapshot);
    // The same for an owner that holds the lock (`lock_state`) for work of its own: true when the event
    // was queued, and the owner then calls `wake_readers` once it has released the lock.
    bool push_locked(PullState& state, OutgoingTerminalEvent event, std::optional<BacklogSnapshot> snapshot);
    void wake_readers();

    // Forgets everything queued and handed out, starts a new generation and accepts pushes from now on.
    void open();

    // Waits for events (see `PullStreamSettings`) and takes every queued one, replayed, cut or dropped as
    // the class comment says. An idle stream answers an empty list after `max_wait`.
    std::vector<OutgoingTerminalEvent> read_batch();

    // Appends to `out` the part of the terminal's snapshot between what was handed out and `target`, when
    // the snapshot covers all of it, and records `target` as handed out. A terminal never handed out
    // before only gets `target` recorded.
    static void append_replay_until(PullState& state, const std::string& terminal_id,
                                    const std::optional<std::string>& workstation_id, std::uint64_t target,
                                    std::vector<OutgoingTerminalEvent>& out);

  private:
    std::vector<OutgoingTerminalEvent> drain_locked(PullState& state);

    PullStreamSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable wakeup_;
    mutable PullState state_;
};

}  // namespace travik::terminal_io
