#include "travik/ctl/unicode.h"

#include <cstdint>

namespace travik::ctl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length in bytes of the valid sequence that starts at `i`, or 0 when the bytes there begin an invalid
// one; `invalid_length` then holds the length of its maximal subpart (at least 1).
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_length) {
    const auto b = static_cast<unsigned char>(s[i]);
    invalid_length = 1;
    if (b < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2, low = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        need = 2, high = 0x9F;
    } else if (b == 0xF0) {
        need = 3, low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3, high = 0x8F;
    } else {
        return 0;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            invalid_length = j - i;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < low || c > high) {
            invalid_length = j - i;
            return 0;
        }
        low = 0x80, high = 0xBF;
    }
    return need + 1;
}

// Decodes the scalar value at `i` of valid UTF-8 and moves `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    while (extra-- > 0 && i < s.size())
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// Start of the scalar value that ends at `end` (exclusive) in valid UTF-8.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t n = valid_sequence_length(bytes, i, invalid);
        if (n == 0) {
            out.append(kReplacement);
            i += invalid;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t n = valid_sequence_length(bytes, i, invalid);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = previous_start(text, end);
        std::size_t i = start;
        if (!is_unicode_white_space(next_code_point(text, i)))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t i = begin;
        if (!is_unicode_white_space(next_code_point(text, i)))
            break;
        begin = i;
    }
    return trim_white_space_end(text.substr(begin));
}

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
