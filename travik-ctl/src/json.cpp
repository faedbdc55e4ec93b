#include "travik/ctl/json.h"

#include "travik/base/json_text.h"

namespace travik::ctl {

std::optional<Json> parse_reply_json(std::string_view text) {
    auto document = json_text::read<Json>(
        text, {.max_depth = kMaxReplyDepth, .refuse_byte_order_mark = true, .negative_zero_as_float = true});
    if (!document.ok())
        return std::nullopt;
    return std::move(document->value);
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
