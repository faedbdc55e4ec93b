/*
 * Byte-level UTF-8 helpers that count one code point at each byte that is not a continuation byte
 * (10xxxxxx), so they never decode or validate the text. Counting, truncation and padding rest on
 * that test; lowercasing for matching folds ASCII A to Z and one three-byte sign.
 */
#include "travik/ctl/unicode.h"

namespace travik::ctl {

std::size_t count_code_points(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string truncate_code_points(std::string_view text, std::size_t limit, std::string_view marker) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Cuts before the (limit+1)th lead byte, so whole characters are kept: limit 2 on "aéb"
        // keeps "aé" and appends the marker, while text of exactly limit code points comes back
        // without the marker.
        if (seen == limit)
            return std::string(text.substr(0, i)).append(marker);
        ++seen;
    }
    return std::string(text);
}

std::string pad_to_width(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t length = count_code_points(text);
    if (length < width)
        out.append(width - length, ' ');
    return out;
}

std::string lower_case_for_matching(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace travik::ctl
