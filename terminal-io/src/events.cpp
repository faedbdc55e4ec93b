/*
 * Holds text as a list of shared, immutable chunks plus `skip_`, a count of bytes hidden at the
 * front of the first chunk. This lets appending, dropping a prefix and slicing reuse chunks
 * instead of copying bytes; only `str` and `append_range` copy. `size_` is the visible length,
 * which is the chunks' total minus `skip_`. Two helpers read the terminal id and the data size of
 * any outgoing event.
 */
#include "travik/terminal_io/events.h"

#include <algorithm>

namespace travik::terminal_io {

SharedText::SharedText(std::string text) {
    // An empty string adds no chunk, in line with `append`, which never stores an empty chunk.
    if (!text.empty())
        append(std::make_shared<const std::string>(std::move(text)));
}

void SharedText::append(std::shared_ptr<const std::string> chunk) {
    if (chunk->empty())
        return;
    size_ += chunk->size();
    chunks_.push_back(std::move(chunk));
}

void SharedText::drop_front(std::size_t bytes) {
    bytes = std::min(bytes, size_);
    size_ -= bytes;
    skip_ += bytes;
    // Chunks that the skip fully covers are released. Example: with chunks of 5 and 10 bytes and
    // no skip, dropping 7 erases the first chunk and leaves a skip of 2 into the second.
    while (!chunks_.empty() && skip_ >= chunks_.front()->size()) {
        skip_ -= chunks_.front()->size();
        chunks_.erase(chunks_.begin());
    }
    // Once everything is dropped, the chunks and the skip are reset, so an emptied text matches a
    // fresh one.
    if (size_ == 0) {
        chunks_.clear();
        skip_ = 0;
    }
}

std::string SharedText::str() const {
    std::string out;
    out.reserve(size_);
    for_each_piece([&out](std::string_view piece) { out.append(piece); });
    return out;
}

void SharedText::append_range(std::size_t from, std::size_t to, std::string& out) const {
    to = std::min(to, size_);
    if (from >= to)
        return;
    std::size_t position = 0;
    for_each_piece([&](std::string_view piece) {
        const std::size_t piece_end = position + piece.size();
        // Only pieces that overlap [from, to) contribute, each cut to the overlap; position tracks
        // where the piece starts in the visible text.
        if (piece_end > from && position < to) {
            const std::size_t first = std::max(from, position) - position;
            const std::size_t last = std::min(to, piece_end) - position;
            out.append(piece.substr(first, last - first));
        }
        position = piece_end;
    });
}

SharedText SharedText::slice(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    SharedText out;
    if (from >= to)
        return out;
    // Positions in the text start `skip_` bytes into the first chunk.
    std::size_t begin = from + skip_;
    const std::size_t end = to + skip_;
    std::size_t chunk_start = 0;
    for (const auto& chunk : chunks_) {
        const std::size_t chunk_end = chunk_start + chunk->size();
        // Every overlapping chunk is kept whole; the new `skip_` trims its front and `size_` trims
        // its end. Example: slice(3, 8) of "abcd" and "efghij" keeps both chunks with skip 3 and
        // size 5, which reads "defgh".
        if (chunk_end > begin && chunk_start < end) {
            if (out.chunks_.empty())
                out.skip_ = begin - chunk_start;
            out.chunks_.push_back(chunk);
        }
        // Chunks past `end` are never visited.
        if (chunk_end >= end)
            break;
        chunk_start = chunk_end;
    }
    out.size_ = to - from;
    return out;
}

const std::string& terminal_id_of(const OutgoingTerminalEvent& event) {
    return std::visit([](const auto& e) -> const std::string& { return e.terminal_id; }, event);
}

std::uint64_t data_bytes_of(const OutgoingTerminalEvent& event) {
    if (const auto* data = std::get_if<DataEvent>(&event))
        return data->data.size();
    return 0;
}

}  // namespace travik::terminal_io
