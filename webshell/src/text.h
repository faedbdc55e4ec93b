// Small text rules of the window host: the page's call messages, event names and window labels, origins of
// URLs, Base64, and the per-window secret.
//
// Thread safety: pure functions, except `random_token`, which reads the system's random source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::webshell::detail {

// The deepest nesting of arrays and objects that a page's call may carry in its arguments: the limit the
// core link reads its frames with. Deeper values would only be refused further on, and copying or
// writing them out recursively could exhaust a thread's stack first.
inline constexpr int kMaxArgumentDepth = 128;

// A page's call message read as JSON (null when it is not JSON). Arrays and objects that sit more than
// `argument_depth` levels inside a member of the top-level object are dropped while reading, never built, and
// `too_deep` is set. An escaped surrogate without its partner, which the page's JSON.stringify writes for a
// string holding half a character (pasted text can), reads as U+FFFD.
struct PageCall {
    nlohmann::json message;
    bool too_deep = false;
};
PageCall parse_page_call(std::string_view text, int argument_depth = kMaxArgumentDepth);

// A name a page sent (a command or an event name) as refusals and diagnostic lines quote it: whole when it is
// at most `kQuoteLimit` bytes long; else its first bytes up to that limit, never splitting a character, then
// "…" and its whole length, e.g. "abc… (52428800 bytes)". A page may send a name of any length, and what it
// gets back and what the log keeps must stay small.
inline constexpr std::size_t kQuoteLimit = 64;
std::string short_quote(std::string_view text);

// Event names: letters and digits (any script), '-', '/', ':' and '_'; the empty name passes.
Result<void> check_event_name(std::string_view name);
// Window labels follow the event-name rule and may not be empty.
Result<void> check_window_label(std::string_view label);
// A custom scheme name: a letter, then letters, digits, '+', '-' or '.'; never one the web view owns.
Result<void> check_scheme_name(std::string_view scheme);

// "scheme://host[:port]" of an absolute hierarchical URL, scheme and host in lower case; no value for URLs
// without an authority (about:, data:, blob:, mailto:...).
std::optional<std::string> origin_of(std::string_view url);
std::string scheme_of(std::string_view url);  // lower case; empty when there is none
// A URL as it may appear in diagnostic lines: a query is replaced by "?<redacted>".
std::string redact_url(std::string_view url);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// 32 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace travik::webshell::detail
