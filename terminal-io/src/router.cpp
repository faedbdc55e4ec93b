/*
 * Turns raw terminal output into offset-stamped events. Each registered terminal keeps a UTF-8
 * carry, a replay backlog and exit and removal flags; its decoded text goes both into the backlog
 * and into a shared coalescer that batches it. on_data returns an event only when the coalescer
 * hands a batch on, while on_exit and on_removed flush the terminal's batch first so its data
 * comes ahead of the exit and removal events. Offsets count decoded text bytes, the same count the
 * backlog's end offset keeps.
 */
#include "travik/terminal_io/router.h"

#include "travik/base/utf8.h"

namespace travik::terminal_io {

TerminalOutputRouter::TerminalOutputRouter(RouterSettings settings)
    : replay_limit_(settings.replay_limit), coalescer_(settings.batch_limit, settings.batch_delay) {}

// Registering an id again replaces its state with an empty backlog.
void TerminalOutputRouter::register_terminal(const std::string& terminal_id,
                                             std::optional<std::string> workstation_id) {
    terminals_.insert_or_assign(terminal_id,
                                TerminalState{ReplayBacklog(replay_limit_), std::move(workstation_id)});
}

std::vector<OutgoingTerminalEvent> TerminalOutputRouter::on_data(const std::string& terminal_id,
                                                                 std::string_view bytes,
                                                                 Clock::time_point now) {
    const auto it = terminals_.find(terminal_id);
    // Output for an unknown id is dropped.
    if (it == terminals_.end())
        return {};
    TerminalState& state = it->second;

    std::string_view input = bytes;
    // Bytes held back by the previous call are joined with the new ones in scratch_, a member
    // buffer reused across calls; with no carry the input is read in place.
    if (!state.utf8_carry.empty()) {
        scratch_.assign(state.utf8_carry);
        scratch_.append(bytes);
        input = scratch_;
    }
    // The tail measured by announced_utf8_tail is kept as the next carry instead of being decoded,
    // so a character split across reads is decoded whole once its remaining bytes arrive.
    const std::size_t tail = announced_utf8_tail(input);
    std::string text;
    text.reserve(input.size() - tail);
    append_utf8_lossy(text, input.substr(0, input.size() - tail));
    state.utf8_carry.assign(input.substr(input.size() - tail));
    // All of the input may have gone into the carry; then there is no text and no offset moves.
    if (text.empty())
        return {};

    // The batch starts where the backlog ended, before this text is counted.
    const std::uint64_t start = state.backlog.end_offset();
    auto shared = std::make_shared<const std::string>(std::move(text));
    if (state.exited) {
        // After the exit text is still counted and delivered, but no longer kept for replay.
        state.backlog.advance(shared->size());
    } else {
        state.backlog.append(shared);  // the backlog and the batch share the text
    }
    // The coalescer returns an event only when this append hands a batch on; otherwise the text
    // waits in it until it is due or flushed.
    auto event = coalescer_.append(terminal_id, std::move(shared), state.workstation_id, start, now);
    if (!event)
        return {};
    return {std::move(*event)};
}

std::vector<OutgoingTerminalEvent> TerminalOutputRouter::on_exit(const std::string& terminal_id) {
    const auto it = terminals_.find(terminal_id);
    // A second exit for the same terminal produces nothing.
    if (it == terminals_.end() || it->second.exited)
        return {};
    TerminalState& state = it->second;
    state.exited = true;
    // Clearing drops the kept text but not the end offset, so the exit event still carries the
    // count of all text delivered.
    state.backlog.clear();
    std::vector<OutgoingTerminalEvent> events;
    // The pending batch goes out before the exit so the reader gets the text ahead of the event
    // that ends it.
    if (auto batch = coalescer_.flush_terminal(terminal_id))
        events.emplace_back(std::move(*batch));
    events.emplace_back(ExitedEvent{terminal_id, state.workstation_id, state.backlog.end_offset()});
    return events;
}

std::vector<OutgoingTerminalEvent> TerminalOutputRouter::on_removed(const std::string& terminal_id) {
    // Removal implies exit: a terminal not yet exited gets its exit events first; an already
    // exited one gets none from this call.
    std::vector<OutgoingTerminalEvent> events = on_exit(terminal_id);
    const auto it = terminals_.find(terminal_id);
    if (it == terminals_.end() || it->second.removed)
        return events;
    TerminalState& state = it->second;
    state.removed = true;
    // Text that arrived after the exit can still be waiting in a batch.
    if (auto batch = coalescer_.flush_terminal(terminal_id))
        events.emplace_back(std::move(*batch));
    // The carry can no longer be completed, so its bytes are decoded lossily and sent straight out
    // as a final data event, bypassing the coalescer; the offset still advances so the removal
    // event's offset covers them.
    std::string text = decode_utf8_lossy(state.utf8_carry);
    state.utf8_carry.clear();
    if (!text.empty()) {
        const std::uint64_t offset = state.backlog.end_offset();
        state.backlog.advance(text.size());
        events.emplace_back(DataEvent{terminal_id, std::move(text), state.workstation_id, offset});
    }
    events.emplace_back(RemovedEvent{terminal_id, state.workstation_id, state.backlog.end_offset()});
    return events;
}

std::optional<BacklogSnapshot> TerminalOutputRouter::backlog_snapshot(const std::string& terminal_id) const {
    const auto it = terminals_.find(terminal_id);
    if (it == terminals_.end())
        return std::nullopt;
    return it->second.backlog.snapshot();
}

// Gives nullopt for an unknown terminal; otherwise whatever the backlog's read_from gives, which
// the backlog tests show is nullopt for dropped or future offsets.
std::optional<TextRead> TerminalOutputRouter::read_text(const std::string& terminal_id, std::uint64_t offset,
                                                        std::size_t limit) const {
    const auto it = terminals_.find(terminal_id);
    if (it == terminals_.end())
        return std::nullopt;
    return it->second.backlog.read_from(offset, limit);
}

}  // namespace travik::terminal_io
