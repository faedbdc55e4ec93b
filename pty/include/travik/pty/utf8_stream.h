// UTF-8 decoding for terminal output, which arrives in reads that may cut a character anywhere and may
// hold bytes that are not UTF-8 at all.
//
// Invalid input never fails: each maximal invalid subsequence becomes one U+FFFD (the substitution the
// Unicode standard recommends and browsers use), so a scanner or a viewer always gets text. The bytes at
// the end of a read that wait for the next one are decided by `announced_utf8_tail`, which trusts the lead
// byte's announced length and is what the output pipeline numbers its offsets by.
//
// Thread safety: plain functions and values; a decoder belongs to one terminal and is used under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace travik::pty {

// The replacement character as UTF-8 (3 bytes).
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// What a byte that starts a character announces: how many continuation bytes follow, and the range the
// first of them must lie in (later ones lie in 0x80-0xBF). No continuation bytes: ASCII, or a byte that
// cannot start a character when `starts` is false.
struct Utf8Lead {
    std::uint8_t continuation_bytes;
    std::uint8_t second_low;
    std::uint8_t second_high;
    bool starts;
};

constexpr Utf8Lead utf8_lead(std::uint8_t b) {
    if (b < 0x80)
        return {0, 0, 0, true};
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF, true};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF, true};
    if (b == 0xED)
        return {2, 0x80, 0x9F, true};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF, true};
    if (b == 0xF0)
        return {3, 0x90, 0xBF, true};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF, true};
    if (b == 0xF4)
        return {3, 0x80, 0x8F, true};
    return {0, 0, 0, false};
}

// Decodes `bytes` into `out` (appending) and answers how many bytes were consumed. Bytes left over at
// the end form a sequence that is valid so far but unfinished (at most 3 bytes); everything before them
// is decoded, invalid parts replaced.
std::size_t decode_utf8_prefix(std::string_view bytes, std::string& out);

// Appends `bytes` decoded as a whole: an unfinished sequence at the end also becomes U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string decode_utf8_lossy(std::string_view bytes);

// The number of bytes at the end of `bytes` that form a character whose lead byte announces more bytes
// than are present (0 to 3). Only the last three bytes are looked at: continuation bytes (0x80-0xBF) are
// skipped backwards to the first other byte, whose value announces 2 (0xC0-0xDF), 3 (0xE0-0xEF), 4
// (0xF0-0xFF) or 1 byte. Three trailing continuation bytes have no tail.
std::size_t announced_utf8_tail(std::string_view bytes);

// The last `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view last_utf8_characters(std::string_view text, std::size_t count);

}  // namespace travik::pty
