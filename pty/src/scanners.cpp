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

bool AttentionScanner::feed(std::string_view bytes) {
    bool hit = false;
    const char* p = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    while (p < end) {
        if (state_ == AttentionState::Ground) {
            // A character cut short outside a string cannot matter: only BEL and ESC do here.
            partial_length_ = 0;
            p = skip_printable(p, end);
            while (p < end && *p != kBel && *p != kEsc)
                ++p;
            if (p == end)
                break;
            if (*p == kBel) {
                hit = true;
            } else {
                clear();
                state_ = AttentionState::Escape;
            }
            ++p;
            continue;
        }
        if (state_ == AttentionState::Escape) {
            // The first byte decides: a byte of a character other than these is not ASCII, and the rest of
            // that character is ignored in Ground.
            const char c = *p++;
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
            continue;
        }
        // Inside a string: one character at a time, as lossy decoding makes them.
        const auto b = static_cast<std::uint8_t>(*p);
        if (partial_length_ > 0) {
            if (b >= next_low_ && b <= next_high_) {
                partial_[partial_length_++] = static_cast<char>(b);
                ++p;
                next_low_ = 0x80;
                next_high_ = 0xBF;
                if (--partial_missing_ == 0) {
                    const std::string_view character(partial_, partial_length_);
                    partial_length_ = 0;
                    hit = step_in_string(character, '\0') || hit;
                }
                continue;
            }
            // The unfinished sequence ends here as one replacement character; this byte starts anew.
            partial_length_ = 0;
            hit = step_in_string(kReplacementCharacter, '\0') || hit;
            continue;
        }
        ++p;
        const Utf8Lead lead = utf8_lead(b);
        if (b < 0x80) {
            hit = step_in_string(std::string_view(p - 1, 1), static_cast<char>(b)) || hit;
        } else if (!lead.starts) {
            hit = step_in_string(kReplacementCharacter, '\0') || hit;
        } else {
            partial_[0] = static_cast<char>(b);
            partial_length_ = 1;
            partial_missing_ = lead.continuation_bytes;
            next_low_ = lead.second_low;
            next_high_ = lead.second_high;
        }
    }
    return hit;
}

bool AttentionScanner::step_in_string(std::string_view character, char c) {
    bool hit = false;
    switch (state_) {
        case AttentionState::Osc:
            if (c == kBel) {
                hit = evaluate_payload();
                state_ = AttentionState::Ground;
            } else if (c == kEsc) {
                state_ = AttentionState::OscEscape;
            } else {
                if (payload_characters_ < kPayloadCharacters) {
                    payload_.append(character);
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
                hit = evaluate_payload();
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
        case AttentionState::Ground:
        case AttentionState::Escape:
            break;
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
