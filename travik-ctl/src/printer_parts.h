// Small pieces the result printers share: a member's text (the rules of js_text.h), joined lines, and the
// check of a list a reply must carry. A printer that lists one of the reply's arrays refuses a reply without
// it: an absent member fails with "Cannot read properties of undefined (reading 'length')", a null one with
// the same text for null, and any other value that is not an array with the printer's own text for that list
// ("responseBody.panels is not iterable", for one). travik-ctl prints these texts as its failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "travik/base/result.h"
#include "travik/ctl/js_text.h"
#include "travik/ctl/json.h"

namespace travik::ctl::printer_parts {

inline std::string text_of(const Json& object, std::string_view key) {
    return value_to_text_like_js(member(object, key));
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

inline std::string lines_text(const std::vector<std::string>& lines) {
    return join(lines, "\n");
}

inline Error length_of_missing(const Json* value) {
    return Error{value == nullptr ? "Cannot read properties of undefined (reading 'length')"
                                  : "Cannot read properties of null (reading 'length')"};
}

// The reply's array that a printer is about to list: absent and null fail with `length_of_missing`, any
// other value that is not an array with `not_array`.
inline Result<const Json*> array_after_length(const Json* value, std::string_view not_array) {
    if (value == nullptr || value->is_null())
        return length_of_missing(value);
    if (!value->is_array())
        return Error{std::string(not_array)};
    return value;
}

}  // namespace travik::ctl::printer_parts
