/*
 * Queues outgoing terminal events for a reader that pulls them in batches, with one mutex guarding
 * a shared PullState. Producers call push_with_backlog, which trims each terminal's queued data
 * toward a byte budget by dropping that terminal's oldest data, and keeps the newest snapshot
 * given with it. read_batch blocks until data is ready, has lingered long enough, or the wait runs
 * out; drain_locked then empties the queue. Per-terminal delivered_until offsets let the drain
 * replay gaps from snapshots and cut overlap, so the reader sees no text twice and, where a
 * snapshot covers it, no gap. Pushes are kept only after open(), and each open() starts a new
 * generation that ends any read in progress with an empty batch.
 */
#include "travik/terminal_io/pull.h"

#include <algorithm>
#include <limits>

namespace travik::terminal_io {
namespace {

// Adds without wrapping: a sum past the largest uint64 is clamped to it, so a huge budget or byte
// count can't wrap round to a small number and pass the budget check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Subtracts but stops at zero, so dropping more bytes than a counter holds leaves it at 0 instead
// of wrapping to a huge value.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

TerminalPullStream::LockedState TerminalPullStream::lock_state() const {
    return LockedState(mutex_, state_);
}

void TerminalPullStream::push_with_backlog(OutgoingTerminalEvent event,
                                           std::optional<BacklogSnapshot> snapshot) {
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        queued = push_locked(state_, std::move(event), std::move(snapshot));
    }
    // Readers are notified only after the lock is released, so a woken reader doesn't block
    // straight away on the mutex; nothing is notified when push_locked refused the event.
    if (queued)
        wake_readers();
}

void TerminalPullStream::wake_readers() {
    wakeup_.notify_all();
}

bool TerminalPullStream::push_locked(PullState& state, OutgoingTerminalEvent event,
                                     std::optional<BacklogSnapshot> snapshot) {
    {
        // Until open() runs, events are discarded and reported as not queued.
        if (!state.opened)
            return false;
        if (const auto* data = std::get_if<DataEvent>(&event)) {
            const std::string& id = data->terminal_id;
            const std::uint64_t n = data->data.size();
            // Only the latest snapshot per terminal is kept; a push without one leaves the earlier
            // snapshot in place.
            if (snapshot)
                state.snapshots.insert_or_assign(id, std::move(*snapshot));
            auto queued = state.queued_by_terminal.find(id);
            std::uint64_t q = queued == state.queued_by_terminal.end() ? 0 : queued->second;
            // Make room within the terminal's budget by dropping its oldest queued data; the reader replays
            // the gap from the snapshot when it can.
            auto search_from = state.queue.begin();
            // Example with a budget of 100: two queued 40-byte events and a new 50-byte one give
            // 130, so the older 40 is dropped and 90 fits. The q > 0 test ends the loop once the
            // terminal has nothing left queued, so a single event larger than the budget is still
            // queued whole.
            while (q > 0 && saturating_add(q, n) > settings_.terminal_budget) {
                const auto oldest =
                    std::find_if(search_from, state.queue.end(), [&](const OutgoingTerminalEvent& e) {
                        const auto* d = std::get_if<DataEvent>(&e);
                        return d != nullptr && d->terminal_id == id;
                    });
                if (oldest == state.queue.end())
                    break;
                const std::uint64_t dropped = data_bytes_of(*oldest);
                state.queued_bytes = saturating_sub(state.queued_bytes, dropped);
                q = saturating_sub(q, dropped);
                // erase returns the element after the removed one; elements before it were already
                // seen not to match, so the next search resumes there rather than at the front.
                search_from = state.queue.erase(oldest);
            }
            state.queued_by_terminal.insert_or_assign(id, saturating_add(q, n));
            state.queued_bytes = saturating_add(state.queued_bytes, n);
        }
        // pending_since marks when an event entered an empty queue; read_batch counts its linger
        // from that moment, not from later pushes.
        if (state.queue.empty())
            state.pending_since = Clock::now();
        // Events other than data skip the budget and byte counters and are always queued once the
        // stream is open.
        state.queue.push_back(std::move(event));
    }
    return true;
}

void TerminalPullStream::open() {
    {
        std::lock_guard lock(mutex_);
        PullState& state = state_;
        // Everything queued or remembered from the previous opening is dropped, delivered offsets
        // included, so the next event for each terminal is treated as its first.
        state.queue.clear();
        state.queued_bytes = 0;
        state.queued_by_terminal.clear();
        state.snapshots.clear();
        state.delivered_until.clear();
        state.pending_since.reset();
        // Bumping generation makes any read_batch waiting across this call return an empty batch
        // instead of events from the new stream.
        ++state.generation;
        state.opened = true;
    }
    wakeup_.notify_all();
}

// Emits the stretch of a terminal's text between its delivered offset and target, read from the
// kept snapshot, and moves the delivered offset to target. The first event seen for a terminal
// since open only records target, as there is nothing earlier to compare with. Nothing is emitted
// when target is not past the delivered offset, or when no snapshot covers the whole range.
// Example: delivered 100, snapshot covering 50 to 300, target 200 gives slice(50, 150) at offset
// 100, and delivered becomes 200.
void TerminalPullStream::append_replay_until(PullState& state, const std::string& terminal_id,
                                             const std::optional<std::string>& workstation_id,
                                             std::uint64_t target, std::vector<OutgoingTerminalEvent>& out) {
    const auto delivered = state.delivered_until.find(terminal_id);
    if (delivered == state.delivered_until.end()) {
        state.delivered_until.emplace(terminal_id, target);
        return;
    }
    const std::uint64_t d = delivered->second;
    if (target <= d)
        return;
    const auto kept = state.snapshots.find(terminal_id);
    if (kept == state.snapshots.end())
        return;
    const BacklogSnapshot& snapshot = kept->second;
    const std::uint64_t start = snapshot.start_offset();
    if (snapshot.end_offset() < target || d < start)
        return;
    // The replay shares the snapshot's chunks: a read at an offset, not a copy.
    out.emplace_back(DataEvent{
        terminal_id,
        snapshot.text().slice(static_cast<std::size_t>(d - start), static_cast<std::size_t>(target - start)),
        workstation_id, d});
    delivered->second = target;
}

std::vector<OutgoingTerminalEvent> TerminalPullStream::read_batch() {
    const auto started = Clock::now();
    std::unique_lock lock(mutex_);
    PullState& state = state_;
    const std::uint64_t generation = state.generation;
    bool woken_with_data = false;
    // Every condition is rechecked after each wait, so spurious wakeups only cost another pass.
    for (;;) {
        const auto now = Clock::now();
        if (state.pending_since) {
            const auto due = *state.pending_since + settings_.linger;
            // With something queued, the read leaves if the first output woke it, once ready_bytes
            // of data are queued, or once linger has passed since the queue filled; otherwise it
            // sleeps until that deadline. ready_bytes counts data bytes only, so other events wait
            // out the linger.
            if (woken_with_data || state.queued_bytes >= settings_.ready_bytes || now >= due)
                break;
            wakeup_.wait_until(lock, due);
        } else {
            // With nothing queued the read waits at most max_wait, measured from its start so that
            // wakeups finding nothing don't extend it.
            const auto give_up = started + settings_.max_wait;
            if (now >= give_up)
                return {};
            wakeup_.wait_until(lock, give_up);
            // A read that found the stream empty answers the first output at once, without lingering.
            woken_with_data = state.pending_since.has_value();
        }
        // open() ran while this read waited, so its events belong to a new stream and this read
        // ends empty.
        if (state.generation != generation)
            return {};
    }
    return drain_locked(state);
}

// Takes the whole queue and resets the counters before building the batch, then walks the events
// in queue order, inserting a replay ahead of any event whose offset lies past what its terminal
// has already been given.
std::vector<OutgoingTerminalEvent> TerminalPullStream::drain_locked(PullState& state) {
    std::deque<OutgoingTerminalEvent> taken;
    taken.swap(state.queue);
    state.queued_bytes = 0;
    state.queued_by_terminal.clear();
    state.pending_since.reset();

    std::vector<OutgoingTerminalEvent> result;
    result.reserve(taken.size());
    for (auto& event : taken) {
        if (auto* data = std::get_if<DataEvent>(&event)) {
            append_replay_until(state, data->terminal_id, data->workstation_id, data->offset, result);
            const auto delivered = state.delivered_until.find(data->terminal_id);
            const std::uint64_t last =
                delivered == state.delivered_until.end() ? data->offset : delivered->second;
            const std::uint64_t end = data->end_offset();
            // Already handed out, by a replay or by an earlier copy.
            if (last >= end)
                continue;
            // Example: delivered 120, an event at 100 with 50 bytes (end 150) loses 20 bytes from
            // its front, moves to offset 120, and delivered becomes 150. An event starting past
            // the delivered offset with no snapshot to replay from is still handed out, leaving
            // the gap.
            if (last > data->offset) {
                data->data.drop_front(static_cast<std::size_t>(last - data->offset));
                data->offset = last;
            }
            state.delivered_until.insert_or_assign(data->terminal_id, end);
            result.push_back(std::move(event));
        } else if (auto* exited = std::get_if<ExitedEvent>(&event)) {
            // Exit and removal events carry the terminal's final offset, so text dropped just
            // before them is replayed ahead of them.
            append_replay_until(state, exited->terminal_id, exited->workstation_id, exited->offset, result);
            result.push_back(std::move(event));
        } else if (auto* removed = std::get_if<RemovedEvent>(&event)) {
            // Copied because the event is moved into result before the id is used for erasing.
            const std::string id = removed->terminal_id;
            append_replay_until(state, id, removed->workstation_id, removed->offset, result);
            result.push_back(std::move(event));
            // After a removal the terminal's snapshot and delivered offset are forgotten, so a
            // later event with the same id is treated as its first.
            state.snapshots.erase(id);
            state.delivered_until.erase(id);
        }
    }
    return result;
}

}  // namespace travik::terminal_io
