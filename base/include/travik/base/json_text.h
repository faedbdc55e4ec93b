// JSON text: the one reader of JSON text, and the writer of the JSON text that goes into the pages' scripts.
//
// Reading (`read`): every document the code base takes in as text goes through here: the core link's frames,
// the page's calls, travik-ctl's replies and the shell's own answers that are passed on as text. The text
// must be exactly one JSON value, with only blanks, tabs, line feeds and carriage returns around it. What
// differs between readers is stated in `ReadRules`; a failure has one English text: the reader's description
// of what was wrong ("syntax error while parsing value - invalid literal; last read: 'x'"), "trailing
// characters at line 1 column 12" for text after a complete value, or "recursion limit exceeded".
//
// Writing (`append_string`, `script_text`): compact JSON in UTF-8 that is also a valid script literal, for
// text that the pages read: U+2028 and U+2029 are escaped (older script parsers end a line at them), invalid
// UTF-8 becomes U+FFFD instead of failing.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::json_text {

struct ReadRules {
    // Arrays and objects may nest this many levels (the outermost one is level 1).
    std::size_t max_depth = 128;
    // What an array or object beyond `max_depth` does: it fails the reading ("recursion limit exceeded"), or
    // it is left out of the document (as a member, its key too) and the document counts as cut.
    enum class TooDeep { Fail, Drop };
    TooDeep too_deep = TooDeep::Fail;
    // An escaped UTF-16 surrogate without its partner ("\ud800") reads as U+FFFD instead of failing, the way
    // the terminal pipeline reads invalid UTF-8. Pages write one when a string holds half a character, which
    // pasted text can.
    bool replace_lone_surrogates = false;
    // A text that begins with a byte-order mark fails instead of being read past it.
    bool refuse_byte_order_mark = false;
    // "-0" reads as the floating point negative zero instead of the integer 0.
    bool negative_zero_as_float = false;
    // Keys that occur twice in the top-level object, or in an object directly inside it, are noted in the
    // document (the value keeps the later one).
    bool note_duplicate_keys = false;
};

template <typename BasicJson>
struct Document {
    BasicJson value;
    // An array or object beyond the depth limit was left out (`ReadRules::TooDeep::Drop`).
    bool cut = false;
    // Keys that occurred more than once in the top-level object.
    std::set<std::string> duplicate_keys;
    // Keys that occurred more than once in an object directly inside the top-level one, with the key that
    // holds that object: ("error", "code").
    std::set<std::pair<std::string, std::string>> nested_duplicate_keys;
};

// Reads one JSON value. Instantiated for `nlohmann::json` and `nlohmann::ordered_json`.
template <typename BasicJson = nlohmann::json>
Result<Document<BasicJson>> read(std::string_view text, const ReadRules& rules = {});

// Appends `text` as a JSON string, quotes included: the quote and the backslash escaped, control characters
// as \b, \f, \n, \r, \t or \u00XX, U+2028 and U+2029 as \u2028 and \u2029; invalid UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view text);
// The same without the quotes, for valid UTF-8 that may come in pieces (a piece may end inside a character,
// but never inside U+2028 or U+2029).
void append_string_body(std::string& out, std::string_view valid_utf8);

// `value` as compact JSON text, strings written as `append_string` writes them.
std::string script_text(const nlohmann::json& value);
// `text` as a JSON string, as `append_string` writes it.
std::string string_text(std::string_view text);

}  // namespace travik::json_text
