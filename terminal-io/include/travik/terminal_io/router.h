// The output router: turns each terminal's raw output into numbered text events.
//
// Per terminal it decodes UTF-8 across reads (an unfinished character waits for the next read; invalid
// bytes become U+FFFD), counts the text produced (the offset every event carries), keeps the replay
// backlog, and batches text through the coalescer. It also produces each terminal's exit and removal
// events, after any text still batched.
//
// Thread safety: none of its own. The owner keeps it behind one lock (the router lock) and calls every
// operation, including the coalescer's, under it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/terminal_io/backlog.h"
#include "travik/terminal_io/coalescer.h"
#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

struct RouterSettings {
    std::uint64_t replay_limit = 400'000;                         // backlog bytes kept per terminal
    std::uint64_t batch_limit = 65'536;                           // a batch this large leaves at once
    Clock::duration batch_delay = std::chrono::milliseconds(16);  // a batch is due this long after its start
};

class TerminalOutputRouter {
  public:
    explicit TerminalOutputRouter(RouterSettings settings = {});

    // Starts a terminal's state (offset 0, empty backlog). Called once per id; a second call replaces it.
    void register_terminal(const std::string& terminal_id, std::optional<std::string> workstation_id);

    // Nothing, or one data event when a batch reached the limit. Unknown ids answer nothing.
    std::vector<OutgoingTerminalEvent> on_data(const std::string& terminal_id, std::string_view bytes,
                                               Clock::time_point now);
    // The pending batch, then the exit; the backlog is freed (later text is still counted and batched).
    // Only the first call for an id answers anything.
    std::vector<OutgoingTerminalEvent> on_exit(const std::string& terminal_id);
    // Like `on_exit` when it has not run, then any batch, the held-back bytes as text (an unfinished
    // character becomes U+FFFD) and the removal. Only the first call for an id answers anything.
    std::vector<OutgoingTerminalEvent> on_removed(const std::string& terminal_id);

    std::optional<BacklogSnapshot> backlog_snapshot(const std::string& terminal_id) const;
    // The terminal's decoded output from `offset` on (`ReplayBacklog::read_from`); none for an unknown id.
    std::optional<TextRead> read_text(const std::string& terminal_id, std::uint64_t offset,
                                      std::size_t limit) const;
    bool knows(const std::string& terminal_id) const { return terminals_.count(terminal_id) > 0; }

    DataCoalescer& coalescer() { return coalescer_; }
    const DataCoalescer& coalescer() const { return coalescer_; }

  private:
    struct TerminalState {
        ReplayBacklog backlog;
        std::optional<std::string> workstation_id;
        std::string utf8_carry;
        bool exited = false;
        bool removed = false;
    };

    std::map<std::string, TerminalState, std::less<>> terminals_;
    std::uint64_t replay_limit_;
    DataCoalescer coalescer_;
    std::string scratch_;
};

}  // namespace travik::terminal_io
