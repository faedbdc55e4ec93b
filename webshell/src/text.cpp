/*
 * Text helpers for the window host; none of them keeps state. The name checks decode UTF-8 with
 * GLib and test each character's Unicode category. The URL helpers split off a scheme and an
 * authority by hand and lower-case them. parse_page_call hands the reading to json_text with a
 * depth limit, and base64_decode and random_token convert between bytes and text.
 */
#include "text.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <random>

#include <fmt/format.h>
#include <glib.h>

#include "travik/base/json_text.h"

namespace travik::webshell::detail {

namespace {

// Letters of any case or script count, and so does every Unicode number category, not only the
// ASCII digits.
bool is_letter_or_digit(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// True when every character of `text` is a letter, a digit, '-', '/', ':' or '_'.
bool holds_only_name_characters(std::string_view text) {
    // Validating first means g_utf8_get_char and g_utf8_next_char only ever see well-formed input.
    // An empty text skips the loop and passes.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char(p);
        if (!(is_letter_or_digit(c) || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
        p = g_utf8_next_char(p);
    }
    return true;
}

// Lower-cases each byte on its own with std::tolower, without decoding UTF-8.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string short_quote(std::string_view text) {
    if (text.size() <= kQuoteLimit)
        return std::string(text);
    // At most three steps back are needed, because a UTF-8 character has at most three
    // continuation bytes. Example: 70 bytes with a two-byte character at bytes 63 and 64. text[64]
    // is a continuation byte, so cut becomes 63 and the quote keeps bytes 0 to 62.
    std::size_t cut = kQuoteLimit;
    // Back to the first byte of the character the limit falls in (a UTF-8 continuation byte is 10xxxxxx).
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return fmt::format("{}… ({} bytes)", text.substr(0, cut), text.size());
}

Result<void> check_event_name(std::string_view name) {
    if (!holds_only_name_characters(name))
        return make_error("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}",
                          short_quote(name));
    return {};
}

Result<void> check_window_label(std::string_view label) {
    if (label.empty())
        return make_error("a window label may not be empty");
    if (!holds_only_name_characters(label))
        return make_error("the window label \"{}\" may hold only letters, digits, '-', '/', ':' and '_'",
                          label);
    return {};
}

Result<void> check_scheme_name(std::string_view scheme) {
    bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (char c : scheme) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            valid = false;
    }
    if (!valid)
        return make_error("\"{}\" is not a valid URI scheme name", scheme);
    static constexpr std::array<std::string_view, 11> kOwnedByTheWebView = {
        "http", "https", "file", "about", "data", "blob", "javascript", "ws", "wss", "ftp", "webkit"};
    // The comparison is in lower case, so "HTTPS" is refused just like "https".
    const std::string name = lower(scheme);
    for (auto owned : kOwnedByTheWebView) {
        if (name == owned)
            return make_error("the scheme \"{}\" belongs to the web view", scheme);
    }
    return {};
}

// Takes everything before the first ':' as the scheme. For example, "Data:text" gives "data",
// while ":x", "1x:y" and "a b:c" give the empty string.
std::string scheme_of(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    auto scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return {};
    for (char c : scheme) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return {};
    }
    return lower(scheme);
}

std::optional<std::string> origin_of(std::string_view url) {
    std::string scheme = scheme_of(url);
    if (scheme.empty())
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//")
        return std::nullopt;
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty())
        return std::nullopt;
    return scheme + "://" + lower(authority);
}

PageCall parse_page_call(std::string_view text, int argument_depth) {
    // The message object is one level, so its members' arguments may nest `argument_depth` levels below it;
    // a deeper array or object is dropped with everything inside it, never built.
    auto document = json_text::read(text, {.max_depth = static_cast<std::size_t>(argument_depth) + 1,
                                           .too_deep = json_text::ReadRules::TooDeep::Drop,
                                           .replace_lone_surrogates = true});
    // Text that is not JSON yields a PageCall with a null message and too_deep false.
    if (!document.ok())
        return {};
    return {std::move(document->value), document->cut};
}

// Everything from the first '?' on is replaced, including any fragment after the query; a URL
// without '?' keeps its fragment.
std::string redact_url(std::string_view url) {
    auto query = url.find('?');
    if (query == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, query)) + "?<redacted>";
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Any number of trailing '=' is stripped, so padding is optional.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single leftover character carries only 6 bits, too few for a byte. Two or three leftover
    // characters give one or two bytes, and their spare low bits are discarded.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    // Example: "TWE" gives 18 bits, which emit one byte after the second character and another
    // after the third, leaving 2 bits unused.
    for (char c : text) {
        int v = value_of(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string random_token() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked for, so the loop continues at the first
        // unfilled byte; an error or a zero return ends the loop.
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    // If the system source did not fill all 16 bytes, std::random_device refills every byte,
    // keeping the low 8 bits of each draw.
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(device());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Writes the high nibble first, two digits per byte, so 0x3f becomes "3f" and 16 bytes give 32
    // characters.
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace travik::webshell::detail
