#include "travik/pty/scanners.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "travik/base/utf8.h"

namespace travik::pty {
namespace {

constexpr char kBel = '\x07';
constexpr char kEsc = '\x1b';
// OSC payload characters kept for evaluation, and the longest string sequence followed.
constexpr std::size_t kPayloadCharacters = 12;
constexpr std::uint64_t kLongestString = 4096;

// 64 bytes of output, and for a byte value the mask of its positions in them (bit i for the i-th byte).
// Loading once and comparing per value keeps the branches to one per 64 bytes in output that holds an
// escape every few dozen bytes.
#if defined(__SSE2__)
struct Window {
    __m128i block[4];
};

[[gnu::always_inline]] inline Window load_window(const char* p) {
    const auto* blocks = reinterpret_cast<const __m128i*>(p);
    return Window{{_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1), _mm_loadu_si128(blocks + 2),
                   _mm_loadu_si128(blocks + 3)}};
}

[[gnu::always_inline]] inline std::uint64_t mask_of(const Window& window, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    const auto bits = [&](int k) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window.block[k], wanted))));
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}
// For the 64 bytes at `p` (65 readable): the bytes that matter to the attention scanner in Ground, a BEL
// or an ESC that does not start a control sequence (ESC "["), which changes nothing there.
[[gnu::always_inline]] inline std::uint64_t unsettled_mask(const char* p) {
    const __m128i bel = _mm_set1_epi8(kBel);
    const __m128i esc = _mm_set1_epi8(kEsc);
    const __m128i bracket = _mm_set1_epi8('[');
    const auto bits = [&](int k) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        const __m128i plain_escape =
            _mm_andnot_si128(_mm_cmpeq_epi8(next, bracket), _mm_cmpeq_epi8(here, esc));
        const __m128i unsettled = _mm_or_si128(_mm_cmpeq_epi8(here, bel), plain_escape);
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(unsettled)));
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}
#else
struct Window {
    const char* bytes;
};

inline Window load_window(const char* p) {
    return Window{p};
}

inline std::uint64_t mask_of(const Window& window, char c) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t>(window.bytes[i] == c) << i;
    return mask;
}

inline std::uint64_t unsettled_mask(const char* p) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) {
        const bool unsettled = p[i] == kBel || (p[i] == kEsc && p[i + 1] != '[');
        mask |= static_cast<std::uint64_t>(unsettled) << i;
    }
    return mask;
}
#endif

// The first byte at or after `p` that equals `a` or `b`, or `end`.
const char* find_either(const char* p, const char* end, char a, char b) {
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

std::uint64_t load64(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Whether the readiness marker lies wholly inside `text`: only at an ESC can it start.
bool contains_marker(std::string_view text) {
    const char* const begin = text.data();
    const std::size_t n = text.size();
    const std::size_t length = kReadinessMarker.size();
    static_assert(kReadinessMarker.size() == 8);
    const std::uint64_t marker = load64(kReadinessMarker.data());
    const auto marker_at = [&](std::size_t i) { return n - i >= length && load64(begin + i) == marker; };
    // Every marker holds one "?", two bytes after its start, and ordinary output holds few of those or
    // none: look for them, 64 bytes at a time, and compare the whole marker only there.
    const auto marker_around = [&](std::size_t question) { return question >= 2 && marker_at(question - 2); };
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        for (std::uint64_t mask = mask_of(load_window(begin + i), '?'); mask != 0; mask &= mask - 1) {
            if (marker_around(i + static_cast<std::size_t>(__builtin_ctzll(mask))))
                return true;
        }
    }
    for (; i < n; ++i) {
        if (begin[i] == '?' && marker_around(i))
            return true;
    }
    return false;
}

// Whether ESC followed by `c` leaves the scanner in Ground at once (every sequence but strings and a
// repeated ESC).
bool ends_escape_at_once(char c) {
    return c != ']' && c != 'P' && c != 'X' && c != '^' && c != '_' && c != kEsc;
}

}  // namespace

bool ReadinessScanner::feed(std::string_view text) {
    constexpr std::size_t kKept = kReadinessMarker.size() - 1;
    // A marker that spans the boundary has at most kKept bytes on each side (it is ASCII), so the old tail
    // and the first bytes of the chunk are enough to find it without joining the whole chunk.
    std::string boundary = tail_;
    boundary.append(text.substr(0, kKept));
    if (boundary.find(kReadinessMarker) != std::string::npos || contains_marker(text)) {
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
            // Only BEL and ESC matter here, and most escapes are control sequences (ESC "[" ...), which end
            // the escape at once: both are handled inside a block of 64 bytes, going through Escape
            // only for the few escapes that may start a string.
            bool left_ground = false;
            while (!left_ground && end - p >= 65) {
                const char* const block = p;
                // A BEL, or an ESC not followed by "[": an ESC "[" (a control sequence) changes nothing here.
                // The window's 65th byte is read too, so an ESC in its last place is judged by its follower.
                std::uint64_t mask = unsettled_mask(block);
                if (mask == 0) {
                    p = block + 64;
                    continue;
                }
                for (; mask != 0; mask &= mask - 1) {
                    const char* at = block + __builtin_ctzll(mask);
                    if (at < p)
                        continue;  // the byte after an escape handled below
                    if (*at == kBel) {
                        hit = true;
                        p = at + 1;
                        continue;
                    }
                    if (end - at < 2 || !ends_escape_at_once(at[1])) {
                        clear();
                        state_ = AttentionState::Escape;
                        p = at + 1;
                        left_ground = true;
                        break;
                    }
                    p = at + 2;
                }
                if (!left_ground)
                    p = std::max(p, block + 64);
            }
            if (left_ground)
                continue;
            p = find_either(p, end, kBel, kEsc);
            if (p == end)
                break;
            if (*p == kBel) {
                hit = true;
                ++p;
                continue;
            }
            clear();
            if (end - p >= 2 && ends_escape_at_once(p[1])) {
                p += 2;
                continue;
            }
            state_ = AttentionState::Escape;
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
