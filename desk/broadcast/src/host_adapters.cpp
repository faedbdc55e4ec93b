/*
 * Adapts the window host's application handle into a PageEmitter that forwards each event and
 * payload to app.emit.
 */
#include "travik/broadcast/host_adapters.h"

namespace travik::broadcast {

PageEmitter page_emitter(webshell::AppHandle app) {
    return [app = std::move(app)](std::string_view event, const nlohmann::json& payload) {
        return app.emit(event, payload);
    };
}

}  // namespace travik::broadcast
