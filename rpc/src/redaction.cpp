/*
 * Masks every case-insensitive run of at least kShortestRun bytes that also appears in a secret.
 * The constructor lower-cases the secret and keeps each of its 8-byte substrings as an integer.
 * redact slides that window over a lower-cased copy of the text, grows each hit, and copies the
 * original bytes between hits.
 */
#include "travik/rpc/redaction.h"

#include <cstring>

namespace travik::rpc {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::uint64_t window_at(std::string_view text, std::size_t offset) {
    static_assert(SecretRedactor::kShortestRun == sizeof(std::uint64_t));
    std::uint64_t window = 0;
    std::memcpy(&window, text.data() + offset, sizeof window);
    return window;
}

}  // namespace

SecretRedactor::SecretRedactor(std::string secret) : secret_(std::move(secret)) {
    for (char& c : secret_)
        c = lower(c);
    // Secrets shorter than 8 bytes leave windows_ empty, so redact returns the text unchanged.
    for (std::size_t i = 0; i + kShortestRun <= secret_.size(); ++i)
        windows_.insert(window_at(secret_, i));
}

std::string SecretRedactor::redact(std::string text) const {
    if (windows_.empty() || text.size() < kShortestRun)
        return text;
    std::string folded = text;
    for (char& c : folded)
        c = lower(c);
    const std::string_view view = folded;
    std::string out;
    std::size_t copied = 0;  // text before this offset is already in `out`
    std::size_t at = 0;
    while (at + kShortestRun <= view.size()) {
        if (!windows_.count(window_at(view, at))) {
            ++at;
            continue;
        }
        // A run of the secret starts here: take the longest one.
        std::size_t length = kShortestRun;
        // Growth is greedy. With secret "abcdefghij", text "xxABCDEFGHIJyy" hits at 2 and grows to
        // 10, giving "xx", kRedacted, "yy".
        while (at + length < view.size() && length < secret_.size() &&
               secret_.find(view.substr(at, length + 1)) != std::string::npos)
            ++length;
        out.append(text, copied, at - copied);
        out.append(kRedacted);
        at += length;
        copied = at;
    }
    if (copied == 0)
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace travik::rpc
