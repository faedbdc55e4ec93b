// Text helpers over UTF-8: lossy decoding, the Unicode White_Space property, and counting and cutting
// by Unicode scalar values.
//
// Every function but `decode_utf8_lossy` and `is_valid_utf8` expects valid UTF-8 (a text that went
// through `decode_utf8_lossy`, or one that was checked).
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace travik::ctl {

// Replaces each maximal invalid subsequence by one U+FFFD, as the Unicode Standard's substitution of
// maximal subparts does.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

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
