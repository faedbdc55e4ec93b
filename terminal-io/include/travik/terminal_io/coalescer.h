// Gathers each terminal's text into batches so that the web UI receives few, larger events: a batch
// leaves at once when it reaches the batch limit, otherwise once it is due (the batch delay after its
// first text). Due batches leave in the order they were opened, across terminals.
//
// Thread safety: none; the output router's owner guards it, also for the flush thread's calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

class DataCoalescer {
  public:
    DataCoalescer(std::uint64_t batch_limit, Clock::duration batch_delay)
        : batch_limit_(batch_limit), batch_delay_(batch_delay) {}

    // Adds text that starts at `start_offset`; answers the batch when it reached the limit. A batch that
    // leaves this way exceeds the limit by at most the text just added. The text is shared, not copied,
    // until its batch leaves (the router shares it with the replay backlog).
    std::optional<DataEvent> append(const std::string& terminal_id, std::shared_ptr<const std::string> text,
                                    const std::optional<std::string>& workstation_id,
                                    std::uint64_t start_offset, Clock::time_point now);
    std::optional<DataEvent> append(const std::string& terminal_id, std::string text,
                                    const std::optional<std::string>& workstation_id,
                                    std::uint64_t start_offset, Clock::time_point now) {
        return append(terminal_id, std::make_shared<const std::string>(std::move(text)), workstation_id,
                      start_offset, now);
    }
    // Takes the terminal's pending batch, if any.
    std::optional<DataEvent> flush_terminal(const std::string& terminal_id);
    std::optional<Clock::time_point> earliest_deadline() const;
    // Takes every batch due at `now`, in the order they were opened.
    std::vector<DataEvent> take_due(Clock::time_point now);

    bool has_pending(const std::string& terminal_id) const { return pending_.count(terminal_id) > 0; }
    bool empty() const { return pending_.empty(); }

  private:
    struct PendingBatch {
        SharedText text;
        std::optional<std::string> workstation_id;
        Clock::time_point deadline;
        std::uint64_t start_offset;
        std::uint64_t sequence;
    };

    std::map<std::string, PendingBatch, std::less<>> pending_;
    std::uint64_t batch_limit_;
    Clock::duration batch_delay_;
    std::uint64_t next_sequence_ = 0;
};

}  // namespace travik::terminal_io
