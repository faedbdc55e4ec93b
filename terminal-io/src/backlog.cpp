#include "travik/terminal_io/backlog.h"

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

}  // namespace travik::terminal_io
