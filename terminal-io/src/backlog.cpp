#include "travik/terminal_io/backlog.h"

#include "travik/pty/utf8_stream.h"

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
    BacklogSnapshot snapshot;
    snapshot.chunks_.assign(chunks_.begin(), chunks_.end());
    snapshot.end_offset_ = end_offset_;
    std::size_t size = static_cast<std::size_t>(total_);
    // Chunks are whole decoded texts, so these cuts only matter if that ever stops holding; they keep a
    // snapshot from starting or ending inside a character either way.
    if (size < end_offset_ && !chunks_.empty()) {
        const std::string& first = *chunks_.front();
        while (snapshot.skip_ < 3 && snapshot.skip_ < first.size() &&
               is_continuation(first[snapshot.skip_])) {
            ++snapshot.skip_;
        }
        size -= snapshot.skip_;
    }
    if (!chunks_.empty()) {
        const std::string& last = *chunks_.back();
        const std::size_t tail = pty::announced_utf8_tail(
            std::string_view(last).substr(last.size() - std::min(last.size(), size)));
        size -= tail;
        snapshot.end_offset_ -= tail;
    }
    snapshot.size_ = size;
    return snapshot;
}

}  // namespace travik::terminal_io
