/*
 * Turns raw terminal output into UTF-8 text without ever failing. decode_utf8_prefix walks the
 * bytes and copies runs of valid input into the output. Each maximal invalid subsequence becomes
 * the replacement character. It stops before a sequence that is valid so far but cut off by the
 * end of input, and returns where it stopped so the caller can wait for more bytes.
 * append_utf8_lossy and decode_utf8_lossy build on it and also replace that cut tail.
 * announced_utf8_tail and last_utf8_characters work backwards from the end using only lead and
 * continuation bytes.
 */
#include "travik/pty/utf8_stream.h"

#include <cstdint>

namespace travik::pty {
namespace {

constexpr bool is_continuation(std::uint8_t b) {
    // Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t decode_utf8_prefix(std::string_view bytes, std::string& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Valid bytes are not appended one by one: they build up from run_start and are copied in one
    // append whenever an invalid byte or the end is reached.
    std::size_t run_start = 0;  // start of the valid bytes not yet copied
    while (i < n) {
        // Plain ASCII is by far the most common output: skip it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            __builtin_memcpy(&word, data + i, 8);
            // Any byte with its top bit set ends the fast path, and the byte-by-byte code below
            // finds it. For "abcdefg\xE2" the word test fails at once, and the single-byte branch
            // then steps over the seven ASCII bytes.
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const std::uint8_t b = data[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Only the fields read here matter: whether the byte can start a sequence, how many
        // continuation bytes it announces, and the range allowed for the second byte.
        const Utf8Lead info = utf8_lead(b);
        if (!info.starts) {
            out.append(bytes.data() + run_start, i - run_start);
            out.append(kReplacementCharacter);
            ++i;
            run_start = i;
            continue;
        }
        std::size_t j = i + 1;
        bool invalid = false;
        for (std::uint8_t k = 0; k < info.continuation_bytes; ++k, ++j) {
            if (j >= n) {
                // Valid so far and cut by the end of the input: the caller decides what it becomes.
                out.append(bytes.data() + run_start, i - run_start);
                // The cut sequence is neither appended nor replaced; returning i instead of n
                // leaves those bytes to the caller.
                return i;
            }
            const std::uint8_t c = data[j];
            // Only the byte right after the lead is checked against the lead's own range; later
            // bytes need only be continuation bytes.
            const bool fits = k == 0 ? (c >= info.second_low && c <= info.second_high) : is_continuation(c);
            if (!fits) {
                invalid = true;
                break;
            }
        }
        if (invalid) {
            // The lead and the continuation bytes that fitted form one maximal invalid subsequence.
            out.append(bytes.data() + run_start, i - run_start);
            out.append(kReplacementCharacter);
            // The break happens before ++j, so j is the byte that did not fit. It is read again as
            // a possible lead: "\xE2\x41" gives one replacement character followed by "A".
            i = j;
            run_start = i;
        } else {
            // A complete sequence stays in the pending run and is copied together with its
            // neighbours later.
            i = j;
        }
    }
    out.append(bytes.data() + run_start, n - run_start);
    return n;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    const std::size_t used = decode_utf8_prefix(bytes, out);
    // used is short of the size only when a cut sequence remains at the end, and that whole tail
    // becomes a single replacement character.
    if (used < bytes.size())
        out.append(kReplacementCharacter);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

std::size_t announced_utf8_tail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    // At most three bytes are looked at, since no lead announces more than three continuation
    // bytes after it.
    const std::size_t examined = n < 3 ? n : 3;
    for (std::size_t back = 1; back <= examined; ++back) {
        const std::size_t j = n - back;
        const auto b = static_cast<std::uint8_t>(bytes[j]);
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
        // back is the lead plus the continuation bytes after it. For "..\xE2\x82", the lead E2 is
        // found at back 2, announces 3, so 2 bytes are an unfinished tail. An ASCII byte announces
        // 1 and gives 0, as do three continuation bytes with no lead among them.
        return back < announced ? back : 0;
    }
    return 0;
}

std::string_view last_utf8_characters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t seen = 0;
    // Each non-continuation byte starts one character, so start stops on the lead of the count-th
    // character from the end. A count of 0 gives an empty view, and a text with fewer characters
    // is returned whole.
    while (start > 0 && seen < count) {
        --start;
        if (!is_continuation(static_cast<std::uint8_t>(text[start])))
            ++seen;
    }
    return text.substr(start);
}

}  // namespace travik::pty
