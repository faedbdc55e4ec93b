#include "travik/base/utf8.h"

#include <cstring>

namespace travik {
namespace {

constexpr bool is_continuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// What starts at `at`: a valid character of `length` bytes, an invalid subpart of `length` bytes, or (with
// `cut`) a sequence that is valid so far but ends with the input.
struct Sequence {
    std::size_t length;
    bool valid;
    bool cut;
};

Sequence sequence_at(std::string_view bytes, std::size_t at) {
    const auto b = static_cast<std::uint8_t>(bytes[at]);
    if (b < 0x80)
        return {1, true, false};
    const Utf8Lead lead = utf8_lead(b);
    if (!lead.starts)
        return {1, false, false};
    std::size_t j = at + 1;
    for (std::uint8_t k = 0; k < lead.continuation_bytes; ++k, ++j) {
        if (j >= bytes.size())
            return {j - at, false, true};
        const auto c = static_cast<std::uint8_t>(bytes[j]);
        const bool fits = k == 0 ? (c >= lead.second_low && c <= lead.second_high) : is_continuation(c);
        // The lead and the continuation bytes that fitted form one maximal invalid subpart; the byte that
        // broke the sequence is judged anew.
        if (!fits)
            return {j - at, false, false};
    }
    return {j - at, true, false};
}

// Decodes the valid character of `length` bytes at the start of `text`.
char32_t scalar_value(const char* text, std::size_t length) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (length == 1)
        return lead;
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3F);
    return value;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::size_t decode_utf8_prefix(std::string_view bytes, std::string& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t run_start = 0;  // start of the valid bytes not yet copied
    while (i < n) {
        // Plain ASCII is by far the most common text: skip it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence sequence = sequence_at(bytes, i);
        if (sequence.valid) {
            i += sequence.length;
            continue;
        }
        out.append(bytes.data() + run_start, i - run_start);
        // Valid so far and cut by the end of the input: the caller decides what it becomes.
        if (sequence.cut)
            return i;
        out.append(kReplacementCharacter);
        i += sequence.length;
        run_start = i;
    }
    out.append(bytes.data() + run_start, n - run_start);
    return n;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    const std::size_t used = decode_utf8_prefix(bytes, out);
    if (used < bytes.size())
        out.append(kReplacementCharacter);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Sequence sequence = sequence_at(bytes, i);
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

char32_t next_character(std::string_view text, std::size_t& at) {
    const Sequence sequence = sequence_at(text, at);
    const char32_t value = sequence.valid ? scalar_value(text.data() + at, sequence.length) : U'\uFFFD';
    at += sequence.length;
    return value;
}

std::size_t announced_utf8_tail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const std::size_t examined = n < 3 ? n : 3;
    for (std::size_t back = 1; back <= examined; ++back) {
        const auto b = static_cast<std::uint8_t>(bytes[n - back]);
        if (is_continuation(b))
            continue;
        std::size_t announced = 1;
        if (b >= 0xC0 && b <= 0xDF) {
            announced = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            announced = 3;
        } else if (b >= 0xF0) {
            announced = 4;
        }
        return back < announced ? back : 0;
    }
    return 0;
}

std::string_view last_utf8_characters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t seen = 0;
    while (start > 0 && seen < count) {
        --start;
        if (!is_continuation(static_cast<std::uint8_t>(text[start])))
            ++seen;
    }
    return text.substr(start);
}

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && is_continuation(static_cast<std::uint8_t>(text[start])))
            --start;
        // Only a whole valid character that ends exactly here can be white space.
        std::size_t after = start;
        if (!is_unicode_white_space(next_character(text.substr(0, end), after)) || after != end)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t after = begin;
        if (!is_unicode_white_space(next_character(text, after)))
            break;
        begin = after;
    }
    return trim_white_space_end(text.substr(begin));
}

}  // namespace travik
