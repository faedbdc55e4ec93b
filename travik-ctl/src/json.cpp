#include "travik/ctl/json.h"

#include <cmath>

namespace travik::ctl {
namespace {

// Builds the document through nlohmann's own DOM builder and adds the two rules of our reply format that
// the library does not have: the nesting limit, and "-0" read as the double negative zero (the library
// hands every negative integer to `number_integer`, so a zero arriving there can only be "-0").
class ReplySax {
  public:
    explicit ReplySax(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        if (value == 0)
            return dom_.number_float(-0.0, negative_zero_);
        return dom_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(position, token, e);
    }

  private:
    bool enter() { return ++depth_ <= kMaxReplyDepth; }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
    const Json::string_t negative_zero_ = "-0";
};

}  // namespace

std::optional<Json> parse_reply_json(std::string_view text) {
    // The library skips a byte-order mark; a reply may not begin with one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::nullopt;
    Json root;
    ReplySax sax(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || root.is_discarded())
        return std::nullopt;
    return root;
}

std::string dump_compact(const Json& value) {
    // Every text in a request is valid UTF-8 by the time it gets here; replacing keeps a broken one from
    // throwing all the same.
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string reply_error_text(const Json& reply) {
    if (const std::string* error = as_string(member(reply, "error")))
        return *error;
    return "unknown travik error";
}

bool reply_accepted(const Json& reply) {
    return as_bool(member(reply, "ok")).value_or(false);
}

}  // namespace travik::ctl
