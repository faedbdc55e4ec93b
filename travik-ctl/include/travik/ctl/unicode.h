// Text helpers over UTF-8: counting and cutting by Unicode scalar values, and matching. Decoding, validity
// and trimming come from `travik/base/utf8.h`.
//
// Every function here expects valid UTF-8 (a text that went through `decode_utf8_lossy`, or one that was
// checked).
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "travik/base/utf8.h"

namespace travik::ctl {

// Number of Unicode scalar values.
std::size_t count_code_points(std::string_view text);

// The first `limit` scalar values followed by `marker` when the text holds more than `limit`, else the
// text unchanged.
std::string truncate_code_points(std::string_view text, std::size_t limit, std::string_view marker);

// The text followed by blanks up to `width` characters (scalar values); nothing is added to a text that
// is already that long.
std::string pad_to_width(std::string_view text, std::size_t width);

// The text with ASCII letters, and the Kelvin sign (which lower-cases to an ASCII "k"), lower-cased.
// Every other character lower-cases to something outside ASCII, which can never match an ASCII needle,
// so it is kept as it is.
std::string lower_case_for_matching(std::string_view text);

}  // namespace travik::ctl
