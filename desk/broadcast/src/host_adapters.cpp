#include "travik/broadcast/host_adapters.h"

namespace travik::broadcast {
namespace {

asio::awaitable<rpc::HandlerOutcome> serve_broadcast(std::shared_ptr<const EmitCallback> emit,
                                                     rpc::Json params) {
    auto answer = ui_broadcast(params, *emit);
    if (!answer.ok())
        co_return rpc::RpcErrorBody{"handler-failed", answer.error().message};
    co_return std::move(answer).value();
}

}  // namespace

PageEmitter page_emitter(webshell::AppHandle app) {
    return [app = std::move(app)](std::string_view event, const nlohmann::json& payload) {
        return app.emit(event, payload);
    };
}

rpc::Handler ui_broadcast_handler(EmitCallback emit) {
    auto shared = std::make_shared<const EmitCallback>(std::move(emit));
    // The link handle is let go at once: the answer travels only as the response.
    return [shared](rpc::Json params, rpc::PeerHandle) { return serve_broadcast(shared, std::move(params)); };
}

}  // namespace travik::broadcast
