#include "travik/pty/scanners.h"

#include <algorithm>
#include <cstring>

#include "travik/pty/utf8_stream.h"

namespace travik::pty {
namespace {

constexpr char kBel = '\x07';
constexpr char kEsc = '\x1b';
// OSC payload characters kept for evaluation, and the longest string sequence followed.
constexpr std::size_t kPayloadCharacters = 12;
constexpr std::uint64_t kLongestString = 4096;

std::size_t utf8_length_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (b >= 0xF0) {
        length = 4;
    } else if (b >= 0xE0) {
        length = 3;
    } else if (b >= 0xC0) {
        length = 2;
    }
    return std::min(length, text.size() - i);
}

// Skips eight bytes at a time while none of them is a control character (below 0x20), which is where
// all but a few bytes of ordinary output are skipped; answers the first word that holds one.
const char* skip_printable(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // A byte below 0x20 borrows in the subtraction and leaves its high bit set (bytes of 0x80 and
        // above are excluded by `~word`).
        if (((word - 0x20 * kOnes) & ~word & kHighs) != 0)
            break;
        p += 8;
    }
    return p;
}

}  // namespace

bool ReadinessScanner::feed(std::string_view text) {
    constexpr std::size_t kKept = kReadinessMarker.size() - 1;
    // A marker that spans the boundary has at most kKept bytes on each side (it is ASCII), so the old tail
    // and the first bytes of the chunk are enough to find it without joining the whole chunk.
    std::string boundary = tail_;
    boundary.append(text.substr(0, kKept));
    if (boundary.find(kReadinessMarker) != std::string::npos ||
        text.find(kReadinessMarker) != std::string_view::npos) {
        tail_.clear();
        return true;
    }
    const std::string_view newest = last_utf8_characters(text, kKept);
    std::size_t newest_characters = 0;
    for (char c : newest)
        newest_characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (newest_characters >= kKept) {
        tail_.assign(newest);
    } else {
        tail_.append(text);
        tail_ = std::string(last_utf8_characters(tail_, kKept));
    }
    return false;
}

bool AttentionScanner::evaluate_payload() {
    const std::string_view payload = payload_;
    bool hit = false;
    if (const auto semicolon = payload.find(';'); semicolon != std::string_view::npos) {
        const std::string_view code = payload.substr(0, semicolon);
        const std::string_view rest = payload.substr(semicolon + 1);
        hit = (code == "9" && rest.substr(0, 2) != "4;") || (code == "777" && rest.substr(0, 6) == "notify");
    }
    clear();
    return hit;
}

bool AttentionScanner::feed(std::string_view text) {
    bool hit = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (state_ == AttentionState::Ground) {
            // Outside sequences only BEL and ESC matter: jump to the next of them.
            const char* p = skip_printable(text.data() + i, text.data() + n);
            const char* end = text.data() + n;
            while (p < end && *p != kBel && *p != kEsc)
                ++p;
            if (p == end)
                break;
            i = static_cast<std::size_t>(p - text.data()) + 1;
            if (*p == kBel) {
                hit = true;
            } else {
                clear();
                state_ = AttentionState::Escape;
            }
            continue;
        }
        const std::size_t width = utf8_length_at(text, i);
        const std::string_view ch = text.substr(i, width);
        i += width;
        const char c = width == 1 ? ch[0] : '\0';
        switch (state_) {
            case AttentionState::Ground:
                break;
            case AttentionState::Escape:
                if (c == ']') {
                    clear();
                    state_ = AttentionState::Osc;
                } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                    clear();
                    state_ = AttentionState::IgnoredString;
                } else if (c != kEsc) {
                    clear();
                    state_ = AttentionState::Ground;
                }
                break;
            case AttentionState::Osc:
                if (c == kBel) {
                    hit = evaluate_payload() || hit;
                    state_ = AttentionState::Ground;
                } else if (c == kEsc) {
                    state_ = AttentionState::OscEscape;
                } else {
                    if (payload_characters_ < kPayloadCharacters) {
                        payload_.append(ch);
                        ++payload_characters_;
                    }
                    if (length_ < kLongestString) {
                        ++length_;
                    } else {
                        clear();
                        state_ = AttentionState::Ground;
                    }
                }
                break;
            case AttentionState::OscEscape:
                if (c == '\\') {
                    hit = evaluate_payload() || hit;
                    state_ = AttentionState::Ground;
                } else {
                    state_ = AttentionState::Osc;
                }
                break;
            case AttentionState::IgnoredString:
                if (c == kBel) {
                    clear();
                    state_ = AttentionState::Ground;
                } else if (c == kEsc) {
                    state_ = AttentionState::IgnoredStringEscape;
                } else if (length_ < kLongestString) {
                    ++length_;
                } else {
                    clear();
                    state_ = AttentionState::Ground;
                }
                break;
            case AttentionState::IgnoredStringEscape:
                if (c == '\\') {
                    clear();
                    state_ = AttentionState::Ground;
                } else {
                    state_ = AttentionState::IgnoredString;
                }
                break;
        }
    }
    return hit;
}

std::string strip_bracketed_paste_markers(std::string_view text) {
    // Build the result character by character and drop a marker as soon as the result ends with one, so
    // that a marker assembled from the pieces around a removed one is removed too, in one pass.
    static_assert(kPasteStart.size() == kPasteEnd.size());
    const std::size_t marker_length = kPasteStart.size();
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '~' && out.size() >= marker_length) {
            const std::string_view end = std::string_view(out).substr(out.size() - marker_length);
            if (end == kPasteStart || end == kPasteEnd)
                out.resize(out.size() - marker_length);
        }
    }
    return out;
}

}  // namespace travik::pty
