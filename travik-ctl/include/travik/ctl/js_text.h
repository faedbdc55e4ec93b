// The text a JavaScript runtime gives when it converts a reply value to a string.
//
// The result printers fill their templates with these texts, so a missing key prints "undefined", an
// object "[object Object]", an array its elements joined with "," and a number as ECMAScript's
// Number::toString writes it. Integers held as 64-bit integers print all their digits.
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "travik/ctl/json.h"

namespace travik::ctl {

// `value` may be nullptr: the looked-up key was absent.
std::string value_to_text_like_js(const Json* value);
inline std::string value_to_text_like_js(const Json& value) {
    return value_to_text_like_js(&value);
}

// ECMAScript Number::toString(x) with radix 10, from the shortest round-trip digits.
std::string format_number_like_js(double x);

// The texts of the array's elements joined with ", ". Not an array: the empty text.
std::string join_array_text(const Json& array);

// JavaScript truthiness: absent, null, false, 0 and "" are falsy, everything else truthy.
bool is_truthy_like_js(const Json* value);

}  // namespace travik::ctl
