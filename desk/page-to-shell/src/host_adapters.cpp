/*
 * Adapts the window host and the sidecar gateway to the command layer. GatewayCoreCaller turns the
 * gateway's asynchronous result into a Result<json>. to_invocation converts a webshell invocation
 * into the command Invocation, with a Reply that settles through the webshell responder.
 * WebshellCommands builds the dispatcher's CommandHost. Its spawn and state callbacks look up the
 * attached app on every call, so the object can serve commands before attach runs and after the
 * app is gone.
 */
#include "travik/commands/host_adapters.h"

#include <thread>

#include <asio/post.hpp>

namespace travik::commands {

using nlohmann::json;

GatewayCoreCaller::GatewayCoreCaller(std::shared_ptr<rpc::SidecarGateway> gateway)
    : gateway_(std::move(gateway)) {}

void GatewayCoreCaller::call(std::string method, json params, std::function<void(Result<json>)> done) {
    gateway_->call_async(std::move(method), std::move(params),
                         [done = std::move(done)](rpc::SidecarResult result) {
                             if (result.ok()) {
                                 done(std::move(result).value());
                             } else {
                                 // Only the error's text reaches the callback; the rest of the
                                 // sidecar error is dropped.
                                 done(Error{result.error().text()});
                             }
                         });
}

Invocation to_invocation(webshell::Invocation invocation) {
    Invocation converted;
    converted.command = std::move(invocation.command);
    converted.window_label = std::move(invocation.window_label);
    converted.arguments = std::move(invocation.arguments.value);
    auto responder = std::move(invocation.responder);
    // Each callback holds its own copy of the responder. The second one settles with JSON that is
    // already serialized, so it is sent without being parsed again.
    converted.reply = Reply(
        [responder](bool ok, json value) {
            if (ok) {
                responder.resolve(std::move(value));
            } else {
                responder.reject(std::move(value));
            }
        },
        [responder](std::string json_text) { responder.resolve_json_text(std::move(json_text)); });
    return converted;
}

WebshellCommands::WebshellCommands(std::shared_ptr<MenuBarPanelCommands> panel) : panel_(std::move(panel)) {
    CommandHost host;
    // Captures this, which stays valid while dispatcher_ (a member) holds the host.
    host.spawn = [this](std::function<void()> task) {
        if (const auto app = attached()) {
            asio::post(app->runtime().executor(), std::move(task));
        } else {
            // Not attached yet: the task only finds no state and refuses; it must still not run inline.
            std::thread(std::move(task)).detach();
        }
    };
    host.state = [this]() -> std::shared_ptr<const CommandState> {
        const auto app = attached();
        // A null state makes the dispatcher refuse commands that need state, while native commands
        // that need none still run.
        return app ? app->state<CommandState>() : nullptr;
    };
    host.panel = panel_;
    dispatcher_.emplace(std::move(host));
}

webshell::CommandHandler WebshellCommands::handler() {
    // shared_from_this requires the object to be owned by a shared_ptr. The handler keeps it alive
    // for as long as the window host holds the handler.
    return [self = shared_from_this()](webshell::Invocation invocation) {
        return self->dispatcher_->handle_invoke(to_invocation(std::move(invocation)));
    };
}

void WebshellCommands::attach(const webshell::AppHandle& app) {
    // Keeps only a weak reference to the app host. Replacing it with store and reading it with
    // load means the callbacks see either no app or a complete Attached.
    attached_.store(std::make_shared<const Attached>(Attached{app.host()}));
}

// Empty when attach never ran or when the host it saw has since been destroyed.
std::optional<webshell::AppHandle> WebshellCommands::attached() const {
    const auto attached = attached_.load();
    if (!attached)
        return std::nullopt;
    auto host = attached->host.lock();
    if (!host)
        return std::nullopt;
    return webshell::AppHandle(std::move(host));
}

}  // namespace travik::commands
