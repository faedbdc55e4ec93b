/*
 * Gathers each terminal's decoded chunks into one pending batch per terminal id. A batch leaves in
 * one of two ways: `append` hands it out once its size reaches the batch limit, or `take_due`
 * collects it once its deadline has passed. The first chunk of a batch fixes its start offset, its
 * workstation and its deadline (now plus the batch delay); later chunks only add text. Each batch
 * also takes the next sequence number, so batches that fall due together leave in the order they
 * opened.
 */
#include "travik/terminal_io/coalescer.h"

#include <algorithm>
#include <cstdlib>

#include "travik/base/diagnostics.h"

namespace travik::terminal_io {

std::optional<DataEvent> DataCoalescer::append(const std::string& terminal_id,
                                               std::shared_ptr<const std::string> text,
                                               const std::optional<std::string>& workstation_id,
                                               std::uint64_t start_offset, Clock::time_point now) {
    auto it = pending_.find(terminal_id);
    if (it == pending_.end()) {
        // Adding the delay to `now` would overflow the clock's time_point, so the process aborts
        // rather than store a wrapped deadline.
        if (batch_delay_ > Clock::time_point::max() - now) {
            warn("[terminals] a batch deadline lies beyond the clock's range");
            std::abort();
        }
        it =
            pending_
                .emplace(terminal_id,
                         PendingBatch{{}, workstation_id, now + batch_delay_, start_offset, next_sequence_++})
                .first;
    }
    it->second.text.append(std::move(text));
    // The limit is checked after appending, so a batch can leave larger than the limit: with
    // 65,536, chunks of 40,000 and 30,000 bytes leave as one 70,000-byte event.
    if (it->second.text.size() >= batch_limit_)
        return flush_terminal(terminal_id);
    return std::nullopt;
}

std::optional<DataEvent> DataCoalescer::flush_terminal(const std::string& terminal_id) {
    const auto it = pending_.find(terminal_id);
    if (it == pending_.end())
        return std::nullopt;
    PendingBatch& batch = it->second;
    // The batch leaves as references to its chunks, which the replay backlog holds too.
    DataEvent event{terminal_id, std::move(batch.text), std::move(batch.workstation_id), batch.start_offset};
    pending_.erase(it);
    return event;
}

std::optional<Clock::time_point> DataCoalescer::earliest_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [id, batch] : pending_) {
        if (!earliest || batch.deadline < *earliest)
            earliest = batch.deadline;
    }
    return earliest;
}

std::vector<DataEvent> DataCoalescer::take_due(Clock::time_point now) {
    std::vector<std::pair<std::uint64_t, std::string>> due;
    for (const auto& [id, batch] : pending_) {
        if (batch.deadline <= now)
            due.emplace_back(batch.sequence, id);
    }
    // Sequences are unique per batch, so sorting on them orders batches by when they opened, not
    // by terminal id.
    std::sort(due.begin(), due.end());
    std::vector<DataEvent> events;
    events.reserve(due.size());
    for (const auto& [sequence, id] : due)
        events.push_back(*flush_terminal(id));
    return events;
}

}  // namespace travik::terminal_io
