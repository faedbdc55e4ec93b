/*
 * Validates UTF-8 code point by code point without allocating. to_valid_utf8 copies bytes and
 * replaces each maximal invalid subpart with U+FFFD. trim_white_space drops Unicode white space
 * from both ends of a view. Both rely on valid_sequence_length, which rejects overlong forms,
 * surrogates, and values past U+10FFFF by narrowing the allowed range of the second byte.
 */
#include "travik/platform/text.h"

#include <cstdint>

namespace travik::platform {
namespace {

// UTF-8 encoding of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it does not start with one.
// `invalid_prefix` receives how many bytes form the maximal invalid subpart in that case (at least 1).
std::size_t valid_sequence_length(std::string_view text, std::size_t& invalid_prefix) {
    // The caller must pass non-empty text; both callers loop only while bytes remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    invalid_prefix = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length;
    // E0 raises the floor to A0 to refuse overlong 3-byte forms, ED caps at 9F to refuse
    // surrogates, F0 raises it to 90, and F4 caps at 8F to stay below 0x110000; C0, C1, F5 to FF
    // and stray continuation bytes fall to the final else.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A truncated sequence is invalid; invalid_prefix then counts the bytes checked so far, so
        // E2 82 followed by "A" gives 0 with a prefix of 2.
        if (i >= text.size())
            return 0;
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool fits = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
        if (!fits)
            return 0;
        invalid_prefix = i + 1;
    }
    return length;
}

// Decodes the valid sequence of `length` bytes at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (length == 1)
        return lead;
    // The mask keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4; for
    // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

bool is_white_space(char32_t c) {
    // Covers tab through carriage return, space, NEL, no-break space, and the Unicode space and
    // line or paragraph separators.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t length = valid_sequence_length(bytes.substr(i), invalid);
        if (length == 0) {
            // One replacement per maximal invalid subpart; the byte that broke the sequence is judged anew.
            text.append(kReplacement);
            i += invalid;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t invalid = 0;
        const std::size_t length = valid_sequence_length(text.substr(begin), invalid);
        // Trimming stops at the first invalid byte or non-space code point, so invalid bytes are
        // never trimmed.
        if (length == 0 || !is_white_space(decode(text.substr(begin), length)))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes, but not past begin, to find the last candidate lead;
        // the whole span must form exactly one valid sequence, so for a trailing E3 80 80 (U+3000)
        // start moves back two and the span is trimmed.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t invalid = 0;
        const std::size_t length = valid_sequence_length(text.substr(start, end - start), invalid);
        if (length != end - start || !is_white_space(decode(text.substr(start), length)))
            break;
        end = start;
    }
    // The result points into the caller's storage, which must outlive it.
    return text.substr(begin, end - begin);
}

}  // namespace travik::platform
