// The replay backlog of one terminal: the newest output, kept as whole chunks (the text of one read)
// up to a byte limit, and the terminal's running offset.
//
// The newest chunk always stays, even when it alone is over the limit; older chunks are dropped whole,
// oldest first, while the total is over the limit.
//
// Thread safety: none; the output router's owner guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "travik/terminal_io/events.h"

namespace travik::terminal_io {

// Text read from a terminal's output at an offset.
struct TextRead {
    std::string text;
    // The text reaches the end of what the terminal has output so far (it was not cut at the limit).
    bool complete = true;
};

class ReplayBacklog {
  public:
    explicit ReplayBacklog(std::uint64_t limit) : limit_(limit) {}

    // Counts `text` into the offset and keeps it as the newest chunk.
    void append(std::shared_ptr<const std::string> text);
    void append(std::string text) { append(std::make_shared<const std::string>(std::move(text))); }
    // Counts text that is not kept (output after the exit).
    void advance(std::uint64_t bytes) { end_offset_ += bytes; }
    // Drops every chunk; the offset stays.
    void clear();

    // The kept text as whole characters: never starting with a continuation byte once older text was
    // dropped, never ending inside a character. Its end offset is the offset just after its last byte.
    BacklogSnapshot snapshot() const;
    // The kept text from `offset` on, at most `limit` bytes and never ending inside a character; none when
    // text from `offset` is no longer kept (older text was dropped, or the backlog was cleared). Walks the
    // chunks from the newest, so a reader that keeps up costs one chunk per read.
    std::optional<TextRead> read_from(std::uint64_t offset, std::size_t limit) const;

    std::uint64_t end_offset() const { return end_offset_; }
    std::uint64_t total_bytes() const { return total_; }
    std::size_t chunk_count() const { return chunks_.size(); }

  private:
    std::deque<std::shared_ptr<const std::string>> chunks_;
    std::uint64_t total_ = 0;
    std::uint64_t end_offset_ = 0;
    std::uint64_t limit_;
};

}  // namespace travik::terminal_io
