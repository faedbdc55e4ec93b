/*
 * Checks event names and wraps a page emitter so that every emit validates the name first.
 * emit_or_warn sends through such a callback and logs a refusal as a warning instead of returning
 * it.
 */
#include "travik/broadcast/broadcast.h"

#include <glib.h>

#include "travik/base/diagnostics.h"

namespace travik::broadcast {

Result<void> check_event_name(std::string_view name) {
    const auto refuse = [&] {
        return make_error("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name);
    };
    const gchar* end = nullptr;
    // Invalid UTF-8 and any NUL byte within the given length fail here, before the character loop
    // runs.
    if (!g_utf8_validate_len(name.data(), static_cast<gsize>(name.size()), &end))
        return refuse();
    // An empty name runs no iteration and passes; letters and digits of any script are accepted.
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
