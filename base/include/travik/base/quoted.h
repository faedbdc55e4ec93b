// Texts quoted the way the shell's diagnostics and decoding errors show a value: in double quotation marks,
// with quotes, backslashes and control characters escaped ("a \"b\"\n" becomes "\"a \\\"b\\\"\\n\"").
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace travik {

// `text` in double quotes: `"` and `\` behind a backslash; tab, line feed, carriage return and NUL as
// \t, \n, \r and \0; every other control character (and DEL) as \u{hex}. Other bytes pass unchanged.
std::string debug_quoted(std::string_view text);

}  // namespace travik
