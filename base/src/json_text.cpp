#include "travik/base/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "travik/base/utf8.h"

namespace travik::json_text {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kTrailing = "trailing characters";

// The reader's description of a syntax error, without its "[json.exception.parse_error.101] " tag.
std::string describe_exception(const std::exception& e) {
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// "at line L column C" of a byte position, the way a reader points at a byte in a text.
std::string line_and_column(std::string_view text, std::size_t position) {
    position = std::min(position, text.size());
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format("at line {} column {}", line, column);
}

// The code unit of the "\uXXXX" escape at `at`, when there is one.
std::optional<std::uint16_t> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    const char* digits = text.data() + at + 2;
    std::uint16_t unit = 0;
    const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    if (error != std::errc() || end != digits + 4)
        return std::nullopt;
    return unit;
}

bool is_high_surrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The text with every escaped surrogate that lacks its partner written as "\ufffd" (the same length, so
// positions in error texts stay right); none when it holds no such escape. Backslashes occur only in
// strings in text that reads at all, so the escapes are found without following the strings.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
    std::optional<std::string> out;
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        std::size_t next = at + 2;  // past "\\", "\"" and the other short escapes
        if (const auto unit = escaped_unit(text, at)) {
            next = at + 6;
            const auto partner = escaped_unit(text, next);
            if (is_high_surrogate(*unit) && partner && is_low_surrogate(*partner)) {
                next += 6;
            } else if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
                if (!out)
                    out.emplace(text);
                out->replace(at, 6, "\\ufffd");
            }
        }
        at = text.find('\\', next);
    }
    return out;
}

// Builds the document from the reader's events, holding the rules the library's own builder lacks: the
// depth limit, duplicate keys, "-0" and the difference between a syntax error and text after a value.
template <typename BasicJson>
class Builder final : public nlohmann::json_sax<BasicJson> {
    using Base = nlohmann::json_sax<BasicJson>;

  public:
    explicit Builder(const ReadRules& rules) : rules_(rules) {}

    Document<BasicJson> document;
    std::optional<std::string> failure;
    std::size_t failure_position = 0;

    bool null() override { return put(BasicJson(nullptr)); }
    bool boolean(bool v) override { return put(BasicJson(v)); }
    bool number_integer(typename Base::number_integer_t v) override {
        // Every negative integer arrives here, so a zero can only have been written "-0".
        if (v == 0 && rules_.negative_zero_as_float)
            return put(BasicJson(-0.0));
        return put(BasicJson(v));
    }
    bool number_unsigned(typename Base::number_unsigned_t v) override { return put(BasicJson(v)); }
    bool number_float(typename Base::number_float_t v, const typename Base::string_t&) override {
        return put(BasicJson(v));
    }
    bool string(typename Base::string_t& v) override { return put(BasicJson(std::move(v))); }
    bool binary(typename Base::binary_t& v) override { return put(BasicJson::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(BasicJson::object()); }
    bool start_array(std::size_t) override { return open(BasicJson::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(typename Base::string_t& k) override {
        if (skipping_ > 0)
            return true;
        if (rules_.note_duplicate_keys && stack_.size() <= 2 && stack_.back()->contains(k)) {
            if (stack_.size() == 1) {
                document.duplicate_keys.insert(k);
            } else {
                document.nested_duplicate_keys.emplace(top_key_, k);
            }
        }
        if (rules_.note_duplicate_keys && stack_.size() == 1)
            top_key_ = k;
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const typename BasicJson::exception& ex) override {
        failure_position = position;
        failure = complete_ ? std::string(kTrailing) : describe_exception(ex);
        return false;
    }

  private:
    bool open(BasicJson container) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (stack_.size() + 1 > rules_.max_depth) {
            if (rules_.too_deep == ReadRules::TooDeep::Fail) {
                failure = "recursion limit exceeded";
                return false;
            }
            document.cut = true;
            skipping_ = 1;
            return true;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        if (skipping_ > 0) {
            --skipping_;
        } else {
            stack_.pop_back();
        }
        if (stack_.empty())
            complete_ = true;
        return true;
    }
    BasicJson* place(BasicJson value) {
        if (stack_.empty()) {
            document.value = std::move(value);
            return &document.value;
        }
        BasicJson& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        BasicJson& member = parent[std::move(pending_key_)];
        member = std::move(value);
        return &member;
    }
    bool put(BasicJson value) {
        if (skipping_ > 0)
            return true;
        place(std::move(value));
        if (stack_.empty())
            complete_ = true;
        return true;
    }

    const ReadRules& rules_;
    std::vector<BasicJson*> stack_;
    typename Base::string_t pending_key_;
    std::string top_key_;       // the top-level key whose value is being read
    std::size_t skipping_ = 0;  // levels open inside a container left out
    bool complete_ = false;     // a whole value was read
};

// Appends the body of a JSON string holding valid UTF-8 `text`, without the quotes.
void append_body(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* const end = text.data() + text.size();
    const char* run = text.data();
    const char* p = run;
    while (p < end) {
        // Most bytes need nothing: skip eight at a time while none is below 0x20, a quote, a backslash or
        // the first byte of U+2028/U+2029 (0xE2).
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
            const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
            if ((control | has_zero(word ^ (0x22 * kOnes)) | has_zero(word ^ (0x5C * kOnes)) |
                 has_zero(word ^ (0xE2 * kOnes))) != 0) {
                break;
            }
            p += 8;
        }
        if (p >= end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0xE2) {
            ++p;
            continue;
        }
        if (c == 0xE2) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
            if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
                (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
                out.append(run, p);
                out.append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
                p += 3;
                run = p;
            } else {
                ++p;
            }
            continue;
        }
        out.append(run, p);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
        ++p;
        run = p;
    }
    out.append(run, end);
}

void append_value(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: {
            out.push_back('{');
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_string(out, member.key());
                out.push_back(':');
                append_value(out, member.value());
            }
            out.push_back('}');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case Type::null:
            out.append("null");
            return;
        default:
            // Numbers (and binary values, which no page reads) as the library writes them.
            out.append(value.dump());
            return;
    }
}

}  // namespace

template <typename BasicJson>
Result<Document<BasicJson>> read(std::string_view text, const ReadRules& rules) {
    if (rules.refuse_byte_order_mark && text.starts_with(kByteOrderMark))
        return Error{"the text begins with a byte-order mark"};
    std::optional<std::string> replaced;
    if (rules.replace_lone_surrogates) {
        replaced = with_lone_surrogates_replaced(text);
        if (replaced)
            text = *replaced;
    }
    Builder<BasicJson> builder(rules);
    // The reader reports syntax errors to the builder, never by throwing.
    const bool parsed =
        BasicJson::sax_parse(text.begin(), text.end(), &builder, BasicJson::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed || builder.failure) {
        std::string failure = builder.failure.value_or("the text could not be read");
        if (failure == kTrailing)
            failure = fmt::format("{} {}", failure, line_and_column(text, builder.failure_position));
        return Error{std::move(failure)};
    }
    return std::move(builder.document);
}

template Result<Document<nlohmann::json>> read(std::string_view, const ReadRules&);
template Result<Document<nlohmann::ordered_json>> read(std::string_view, const ReadRules&);

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    if (is_valid_utf8(text)) {
        append_body(out, text);
    } else {
        append_body(out, decode_utf8_lossy(text));
    }
    out.push_back('"');
}

void append_string_body(std::string& out, std::string_view valid_utf8) {
    append_body(out, valid_utf8);
}

std::string script_text(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string string_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

}  // namespace travik::json_text
