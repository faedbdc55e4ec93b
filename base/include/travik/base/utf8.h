// UTF-8 decoding: the one decoder of the code base. Bytes from outside (terminal output, paths, the
// environment, percent-decoded URLs, a tool's messages) become text here, and everything that walks text
// character by character (trimming, the status-area painter, the terminal scanners) reads it through here.
//
// Invalid input never fails: each maximal invalid subpart becomes one U+FFFD (the substitution the Unicode
// Standard recommends and browsers use), so a caller always gets text. Input that arrives in pieces (terminal
// reads, which may cut a character anywhere) is decoded with `decode_utf8_prefix`, which leaves an unfinished
// character for the next piece; how many bytes wait is decided by `announced_utf8_tail`, which trusts the
// lead byte and is what the output pipeline numbers its offsets by.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace travik {

// The replacement character U+FFFD as UTF-8 (3 bytes).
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
        return {2, 0xA0, 0xBF, true};  // no overlong forms
    if (b == 0xED)
        return {2, 0x80, 0x9F, true};  // no surrogates
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF, true};
    if (b == 0xF0)
        return {3, 0x90, 0xBF, true};  // no overlong forms
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF, true};
    if (b == 0xF4)
        return {3, 0x80, 0x8F, true};  // nothing above U+10FFFF
    return {0, 0, 0, false};
}

// Decodes `bytes` into `out` (appending) and answers how many bytes were consumed. Bytes left over at the
// end form a sequence that is valid so far but unfinished (at most 3 bytes); everything before them is
// decoded, invalid parts replaced.
std::size_t decode_utf8_prefix(std::string_view bytes, std::string& out);

// Appends `bytes` decoded as a whole: an unfinished sequence at the end also becomes U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
// `bytes` as valid UTF-8; valid text passes unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The character that starts at `at` (which must lie inside `text`), moving `at` past it: its scalar value,
// or U+FFFD for a maximal invalid subpart, which `at` moves past whole.
char32_t next_character(std::string_view text, std::size_t& at);

// The number of bytes at the end of `bytes` that form a character whose lead byte announces more bytes
// than are present (0 to 3). Only the last three bytes are looked at: continuation bytes (0x80-0xBF) are
// skipped backwards to the first other byte, whose value announces 2 (0xC0-0xDF), 3 (0xE0-0xEF), 4
// (0xF0-0xFF) or 1 byte. Three trailing continuation bytes have no tail.
std::size_t announced_utf8_tail(std::string_view bytes);

// The last `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view last_utf8_characters(std::string_view text, std::size_t count);

// The text without leading and trailing Unicode white space (the White_Space property: ASCII blanks and line
// ends, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). An invalid
// sequence is no white space: it stays, and so does everything between it and the other end.
std::string_view trim_white_space(std::string_view text);
// The same at the end only.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace travik
