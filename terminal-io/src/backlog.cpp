#include "travik/terminal_io/backlog.h"

#include <algorithm>
#include <string_view>

#include "travik/base/utf8.h"

namespace travik::terminal_io {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

void ReplayBacklog::append(std::shared_ptr<const std::string> text) {
    end_offset_ += text->size();
    total_ += text->size();
    chunks_.push_back(std::move(text));
    while (total_ > limit_ && chunks_.size() > 1) {
        total_ -= chunks_.front()->size();
        chunks_.pop_front();
    }
}

void ReplayBacklog::clear() {
    chunks_.clear();
    total_ = 0;
}

BacklogSnapshot ReplayBacklog::snapshot() const {
    SharedText text;
    for (const auto& chunk : chunks_)
        text.append(chunk);
    std::uint64_t end_offset = end_offset_;
    // Chunks are whole decoded texts, so these cuts only matter if that ever stops holding; they keep a
    // snapshot from starting or ending inside a character either way.
    if (text.size() < end_offset_ && !chunks_.empty()) {
        const std::string& first = *chunks_.front();
        std::size_t skip = 0;
        while (skip < 3 && skip < first.size() && is_continuation(first[skip]))
            ++skip;
        text.drop_front(skip);
    }
    if (!chunks_.empty()) {
        const std::string& last = *chunks_.back();
        const std::size_t tail = announced_utf8_tail(
            std::string_view(last).substr(last.size() - std::min(last.size(), text.size())));
        text = text.slice(0, text.size() - tail);
        end_offset -= tail;
    }
    return BacklogSnapshot(std::move(text), end_offset);
}

std::optional<TextRead> ReplayBacklog::read_from(std::uint64_t offset, std::size_t limit) const {
    if (offset > end_offset_ || offset < end_offset_ - total_)
        return std::nullopt;
    // The first chunk that holds text at `offset`, found from the newest backwards.
    std::size_t first = chunks_.size();
    std::uint64_t first_start = end_offset_;
    while (first > 0 && first_start > offset) {
        --first;
        first_start -= chunks_[first]->size();
    }
    TextRead read;
    const std::uint64_t available = end_offset_ - offset;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(available, limit));
    read.text.reserve(wanted);
    std::size_t skip = static_cast<std::size_t>(offset - first_start);
    for (std::size_t i = first; i < chunks_.size() && read.text.size() < wanted; ++i) {
        const std::string_view chunk(*chunks_[i]);
        read.text.append(chunk.substr(skip, wanted - read.text.size()));
        skip = 0;
    }
    if (wanted < available) {
        read.complete = false;
        // Chunks are whole decoded text, so a cut can only fall inside a character at the limit.
        read.text.resize(read.text.size() - announced_utf8_tail(read.text));
    }
    return read;
}

}  // namespace travik::terminal_io
