#include "travik/broadcast/broadcast.h"

#include <algorithm>

#include <glib.h>

#include "travik/base/diagnostics.h"
#include "travik/commands/json_description.h"

namespace travik::broadcast {
namespace {

constexpr std::string_view kTypeName = "struct UiBroadcastPayload";

Result<std::string> read_channel(const nlohmann::json& value) {
    if (!value.is_string())
        return Error{commands::invalid_type_text(value, "a string")};
    return value.get<std::string>();
}

}  // namespace

Result<UiBroadcastPayload> decode_ui_broadcast(const nlohmann::json& params) {
    UiBroadcastPayload decoded;
    if (params.is_array()) {
        // Elements are read in order: a wrong first element is reported before a missing second one.
        if (!params.empty())
            decoded.channel = TRAVIK_TRY(read_channel(params[0]));
        if (params.size() < 2) {
            return make_error("invalid length {}, expected {} with 2 elements", params.size(), kTypeName);
        }
        if (params.size() > 2)
            return make_error("invalid length {}, expected fewer elements in array", params.size());
        decoded.payload = params[1];
        return decoded;
    }
    if (!params.is_object())
        return Error{commands::invalid_type_text(params, kTypeName)};
    // The keys are read in byte order ("channel" before "payload"), then absent ones are reported.
    const auto channel = params.find("channel");
    if (channel != params.end())
        decoded.channel = TRAVIK_TRY(read_channel(*channel));
    const auto payload = params.find("payload");
    if (channel == params.end())
        return make_error("missing field `channel`");
    if (payload == params.end())
        return make_error("missing field `payload`");
    decoded.payload = *payload;
    return decoded;
}

Result<nlohmann::json> ui_broadcast(const nlohmann::json& params, const EmitCallback& emit) {
    auto decoded = decode_ui_broadcast(params);
    if (!decoded.ok())
        return make_error("unreadable parameters: {}", decoded.error().message);
    UiBroadcastPayload& broadcast = decoded.value();
    const bool owned = std::find(kShellOwnedChannels.begin(), kShellOwnedChannels.end(), broadcast.channel) !=
                       kShellOwnedChannels.end();
    if (owned) {
        return make_error("{} is owned by the shell in this phase; the core must not broadcast it",
                          broadcast.channel);
    }
    auto emitted = emit(broadcast.channel, std::move(broadcast.payload));
    if (!emitted.ok())
        return make_error("the window refused the event: {}", emitted.error().message);
    return nlohmann::json(nullptr);
}

Result<void> check_event_name(std::string_view name) {
    const auto refuse = [&] {
        return make_error("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name);
    };
    const gchar* end = nullptr;
    if (!g_utf8_validate_len(name.data(), static_cast<gsize>(name.size()), &end))
        return refuse();
    for (const char* at = name.data(); at < name.data() + name.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (c == '-' || c == '/' || c == ':' || c == '_')
            continue;
        if (!g_unichar_isalnum(c))
            return refuse();
    }
    return {};
}

EmitCallback make_emit_callback(PageEmitter emitter) {
    return [emitter = std::move(emitter)](std::string_view event, nlohmann::json payload) -> Result<void> {
        TRAVIK_TRY(check_event_name(event));
        return emitter(event, payload);
    };
}

void emit_or_warn(const EmitCallback& emit, std::string_view event, nlohmann::json payload) {
    auto emitted = emit(event, std::move(payload));
    if (!emitted.ok())
        warn("[events] the window refused {}: {}", event, emitted.error().message);
}

}  // namespace travik::broadcast
