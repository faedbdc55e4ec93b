// The records of the terminal output pipeline: backlog snapshots and the events handed to the pull
// stream.
//
// Offsets count bytes of decoded UTF-8 text per terminal since it entered the pipeline; an event's offset
// is that of its first byte (for an exit or a removal, the terminal's offset at that moment).
//
// Thread safety: plain values. Shared text holds immutable chunks; copies may be read from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace travik::terminal_io {

using Clock = std::chrono::steady_clock;

// Text of one terminal's output shared with the pipeline's buffers: a run of chunks (each the decoded
// text of one read), the first `skip` bytes of the first chunk left out and `size()` bytes in all. Copying,
// slicing and cutting it move references, never the text, so the replay backlog, the pull stream's queue
// and its snapshots hold one copy of the output between them.
class SharedText {
  public:
    SharedText() = default;
    // A chunk of its own (for callers that build text they already have).
    SharedText(std::string text);  // NOLINT(google-explicit-constructor): text reads as text
    SharedText(const char* text) : SharedText(std::string(text)) {}

    // Adds a whole chunk at the end of text that ends where its last chunk ends (not a slice).
    void append(std::shared_ptr<const std::string> chunk);
    // Leaves out the first `bytes` bytes (all of them when there are fewer).
    void drop_front(std::size_t bytes);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string str() const;
    // Appends the bytes from `from` up to `to` (positions in the text, clamped to it).
    void append_range(std::size_t from, std::size_t to, std::string& out) const;
    // The bytes from `from` up to `to` (clamped), sharing the chunks.
    SharedText slice(std::size_t from, std::size_t to) const;
    // Calls `piece(std::string_view)` for each stretch of the text in order.
    template <typename Piece>
    void for_each_piece(Piece piece) const {
        std::size_t skip = skip_;
        std::size_t left = size_;
        for (const auto& chunk : chunks_) {
            if (left == 0)
                break;
            const std::size_t take = std::min(left, chunk->size() - skip);
            piece(std::string_view(*chunk).substr(skip, take));
            left -= take;
            skip = 0;
        }
    }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

  private:
    std::vector<std::shared_ptr<const std::string>> chunks_;
    std::size_t skip_ = 0;  // bytes left out at the front of the first chunk
    std::size_t size_ = 0;
};

// The newest output of one terminal: whole UTF-8 characters ending just before `end_offset()`.
// Taking one costs a reference per kept chunk, not a copy of the text.
class BacklogSnapshot {
  public:
    BacklogSnapshot() = default;
    BacklogSnapshot(SharedText text, std::uint64_t end_offset)
        : text_(std::move(text)), end_offset_(end_offset) {}
    // A snapshot holding `data` (for callers that build one from text they already have).
    static BacklogSnapshot of_text(std::string data, std::uint64_t end_offset) {
        return BacklogSnapshot(SharedText(std::move(data)), end_offset);
    }

    std::uint64_t end_offset() const { return end_offset_; }
    std::size_t size() const { return text_.size(); }
    // The offset of the first byte (0 when more was counted than the offset can hold).
    std::uint64_t start_offset() const { return end_offset_ >= size() ? end_offset_ - size() : 0; }
    const SharedText& text() const { return text_; }
    std::string data() const { return text_.str(); }

  private:
    SharedText text_;
    std::uint64_t end_offset_ = 0;
};

struct DataEvent {
    std::string terminal_id;
    SharedText data;  // whole UTF-8 text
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
