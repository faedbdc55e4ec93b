// Text helpers shared by the boot steps: every value the platform library hands on is valid UTF-8, and
// "trimmed" means the same white space everywhere.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace travik::platform {

// The bytes as UTF-8 text: every maximal invalid sequence becomes one U+FFFD, valid text passes unchanged.
std::string to_valid_utf8(std::string_view bytes);

// The text without leading and trailing Unicode white space (the White_Space property: ASCII blanks and
// line ends, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text);

}  // namespace travik::platform
