// The records of the terminal output pipeline: backlog snapshots and the events handed to the pull
// stream.
//
// Offsets count bytes of decoded UTF-8 text per terminal since it entered the pipeline; an event's offset
// is that of its first byte (for an exit or a removal, the terminal's offset at that moment).
//
// Thread safety: plain values. A snapshot shares immutable chunks with the backlog it was taken from;
// copies may be read from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace travik::terminal_io {

using Clock = std::chrono::steady_clock;

// The newest output of one terminal: whole UTF-8 characters ending just before `end_offset()`.
// Taking one costs a reference per kept chunk, not a copy of the text.
class BacklogSnapshot {
  public:
    BacklogSnapshot() = default;
    // A snapshot holding `data` (for callers that build one from text they already have).
    static BacklogSnapshot of_text(std::string data, std::uint64_t end_offset);

    std::uint64_t end_offset() const { return end_offset_; }
    std::size_t size() const { return size_; }
    // The offset of the first byte (0 when more was counted than the offset can hold).
    std::uint64_t start_offset() const { return end_offset_ >= size_ ? end_offset_ - size_ : 0; }
    std::string data() const;
    // Appends the bytes from `from` up to `to` (positions in `data()`, clamped to it).
    void append_range(std::size_t from, std::size_t to, std::string& out) const;

  private:
    friend class ReplayBacklog;
    std::vector<std::shared_ptr<const std::string>> chunks_;
    std::size_t skip_ = 0;  // bytes left out at the front of the first chunk
    std::size_t size_ = 0;  // bytes of data, after the skip and without a cut tail
    std::uint64_t end_offset_ = 0;
};

struct DataEvent {
    std::string terminal_id;
    std::string data;  // whole UTF-8 text
    std::optional<std::string> workstation_id;
    std::uint64_t offset = 0;

    std::uint64_t end_offset() const { return offset + data.size(); }
    friend bool operator==(const DataEvent&, const DataEvent&) = default;
};

struct ExitedEvent {
    std::string terminal_id;
    std::optional<std::string> workstation_id;
    std::uint64_t offset = 0;
    friend bool operator==(const ExitedEvent&, const ExitedEvent&) = default;
};

struct RemovedEvent {
    std::string terminal_id;
    std::optional<std::string> workstation_id;
    std::uint64_t offset = 0;
    friend bool operator==(const RemovedEvent&, const RemovedEvent&) = default;
};

using OutgoingTerminalEvent = std::variant<DataEvent, ExitedEvent, RemovedEvent>;

const std::string& terminal_id_of(const OutgoingTerminalEvent& event);
// The data bytes an event counts for (only data events count).
std::uint64_t data_bytes_of(const OutgoingTerminalEvent& event);

}  // namespace travik::terminal_io
