#include "travik/terminal_io/events.h"

#include <algorithm>

namespace travik::terminal_io {

BacklogSnapshot BacklogSnapshot::of_text(std::string data, std::uint64_t end_offset) {
    BacklogSnapshot snapshot;
    snapshot.size_ = data.size();
    snapshot.end_offset_ = end_offset;
    if (!data.empty())
        snapshot.chunks_.push_back(std::make_shared<const std::string>(std::move(data)));
    return snapshot;
}

std::string BacklogSnapshot::data() const {
    std::string out;
    out.reserve(size_);
    append_range(0, size_, out);
    return out;
}

void BacklogSnapshot::append_range(std::size_t from, std::size_t to, std::string& out) const {
    to = std::min(to, size_);
    if (from >= to)
        return;
    // Positions in data() start `skip_` bytes into the first chunk.
    std::size_t begin = from + skip_;
    std::size_t end = to + skip_;
    std::size_t chunk_start = 0;
    for (const auto& chunk : chunks_) {
        const std::size_t chunk_end = chunk_start + chunk->size();
        if (chunk_end > begin) {
            const std::size_t first = begin - chunk_start;
            const std::size_t last = std::min(end, chunk_end) - chunk_start;
            out.append(*chunk, first, last - first);
            begin = chunk_start + last;
            if (begin >= end)
                return;
        }
        chunk_start = chunk_end;
    }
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
