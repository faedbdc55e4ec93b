// Small pieces the result printers share: a member's text as JavaScript would write it, joined lines, and the
// error a JavaScript runtime raises when it reads `.length` of a value that is absent or null.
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

}  // namespace travik::ctl::printer_parts
