#include "travik/app/window_gateway.h"

#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/app/window_gate.h"
#include "travik/broadcast/host_adapters.h"
#include "travik/handlers/params.h"
#include "travik/handlers/pty_handlers.h"
#include "travik/renderer/observability.h"

namespace travik::app {
namespace {

using Json = nlohmann::json;

// The folder chooser as an awaitable: the dialog's answer, which arrives on the window host's dialog
// thread, resumes the waiting request on its own executor.
asio::awaitable<tray::FolderPick> pick_folder(std::shared_ptr<const WindowGateway> gateway,
                                              std::optional<std::string> starting_folder) {
    auto initiate = [gateway, starting_folder = std::move(starting_folder)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        gateway->pick_directory(std::move(starting_folder), [shared](tray::FolderPick pick) {
            auto executor = asio::get_associated_executor(*shared);
            asio::post(executor,
                       [shared, pick = std::move(pick)]() mutable { std::move (*shared)(std::move(pick)); });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(tray::FolderPick)>(
        std::move(initiate), asio::use_awaitable);
}

asio::awaitable<rpc::HandlerOutcome> apply_auth_gate_method(std::shared_ptr<const WindowGateway> gateway,
                                                            std::shared_ptr<rpc::RpcRuntime> runtime,
                                                            Json params) {
    auto payload = decode_apply_auth_gate(params);
    if (!payload.ok())
        co_return handlers::decode_error(payload.error());
    // The swap blocks for up to about 2 s while the main thread does the window work; a worker of the
    // link must not wait that long, so the swap runs on the blocking pool.
    auto swap = runtime->spawn_blocking(
        [gateway, entitled = payload->entitled] { gateway->apply_auth_gate(entitled); });
    auto swapped = co_await std::move(swap);
    if (!swapped.ok())
        co_return handlers::handler_failed(fmt::format("the gate swap stopped: {}", swapped.error().message));
    co_return Json(nullptr);
}

asio::awaitable<rpc::HandlerOutcome> pick_directory_method(std::shared_ptr<const WindowGateway> gateway,
                                                           Json params) {
    auto request = pick_folder(gateway, tray::starting_directory_of(params));
    auto pick = co_await std::move(request);
    co_return handlers::outcome_of(tray::pick_directory_answer(pick));
}

using Body = std::function<Result<Json>(const Json&)>;

asio::awaitable<rpc::HandlerOutcome> run_body(Body body, Json params) {
    co_return handlers::outcome_of(body(params));
}

// A method whose body answers at once on the worker that serves the request. The coroutine takes its own
// copies, so it never refers to the table's entry while it runs.
rpc::Handler immediate(Body body) {
    return
        [body = std::move(body)](Json params, rpc::PeerHandle) { return run_body(body, std::move(params)); };
}

}  // namespace

std::shared_ptr<NativeSurfaces> NativeSurfaces::create(const webshell::AppHandle& app,
                                                       std::optional<webshell::DataStoreId> data_store) {
    auto surfaces = std::make_shared<NativeSurfaces>();
    surfaces->main_thread = std::make_unique<tray::WebshellMainThread>(app);
    surfaces->status_area = std::make_unique<tray::SniStatusArea>();
    tray::WebshellPanelWindows::Extras extras;
    extras.init_scripts.emplace_back(renderer::RENDERER_FAILURE_SCRIPT);
    extras.data_store = data_store;
    surfaces->panel_windows = std::make_unique<tray::WebshellPanelWindows>(app, std::move(extras));
    surfaces->panel = std::make_unique<tray::PanelController>(*surfaces->panel_windows);
    tray::PanelController* panel = surfaces->panel.get();
    // The item's palette follows the desktop's colour scheme, and a change of it repaints the item. The
    // surfaces live as long as the process, so both sides may keep a plain pointer to them.
    NativeSurfaces* self = surfaces.get();
    surfaces->theme = std::make_unique<tray::DesktopTheme>([self] {
        if (self->item)
            self->item->theme_changed();
    });
    tray::MenuBarItem::Hooks hooks;
    hooks.window_theme = [self] { return self->theme->current(); };
    hooks.toggle_panel = [panel](const tray::IconRect& icon) { panel->toggle(icon); };
    hooks.hide_panel = [panel] { panel->hide(); };
    surfaces->item =
        std::make_unique<tray::MenuBarItem>(*surfaces->main_thread, *surfaces->status_area, std::move(hooks));
    surfaces->notification_server = std::make_unique<notifications::DesktopNotificationServer>();
    surfaces->permission = std::make_unique<notifications::DesktopPermission>();
    surfaces->notifier = std::make_unique<notifications::UpdateNotifier>(
        *surfaces->main_thread, *surfaces->permission, *surfaces->notification_server,
        [app] { tray::raise_work_window(app); });
    return surfaces;
}

WindowGateway native_window_gateway(const webshell::AppHandle& app,
                                    std::shared_ptr<NativeSurfaces> surfaces) {
    WindowGateway gateway;
    gateway.emit = broadcast::make_emit_callback(broadcast::page_emitter(app));
    gateway.apply_auth_gate = [app](bool entitled) { apply_auth_gate_to_windows(app, entitled); };
    gateway.apply_quota = [surfaces](tray::MenuBarQuota quota) { surfaces->item->apply(std::move(quota)); };
    gateway.set_tray_visible = [surfaces](bool visible) { surfaces->item->set_visible(visible); };
    gateway.announce_update = [surfaces](notifications::UpdateAnnouncement announcement) {
        surfaces->notifier->announce(std::move(announcement));
    };
    gateway.pick_directory = [app](std::optional<std::string> starting_folder,
                                   std::function<void(tray::FolderPick)> done) {
        tray::pick_directory(app, std::move(starting_folder), std::move(done));
    };
    return gateway;
}

Result<ApplyAuthGatePayload> decode_apply_auth_gate(const nlohmann::json& params) {
    namespace p = handlers::params;
    ApplyAuthGatePayload payload;
    TRAVIK_TRY(
        p::read_struct(params, "ApplyAuthGatePayload",
                       {{"entitled", p::Presence::Required, p::into(payload.entitled, p::read_bool)}}));
    return payload;
}

void register_window_handlers(rpc::Handlers& handlers, std::shared_ptr<const WindowGateway> gateway,
                              std::shared_ptr<rpc::RpcRuntime> runtime) {
    handlers.register_handler("ui.broadcast", broadcast::ui_broadcast_handler(gateway->emit));
    handlers.register_handler("window.applyAuthGate", [gateway, runtime](Json params, rpc::PeerHandle) {
        return apply_auth_gate_method(gateway, runtime, std::move(params));
    });
    handlers.register_handler("tray.applyQuota", immediate([gateway](const Json& params) {
                                  return tray::handle_apply_quota(params, gateway->apply_quota);
                              }));
    handlers.register_handler("tray.setVisible", immediate([gateway](const Json& params) {
                                  return tray::handle_set_tray_visible(params, gateway->set_tray_visible);
                              }));
    handlers.register_handler("notification.announceUpdate", immediate([gateway](const Json& params) {
                                  return notifications::handle_announce_update(params,
                                                                               gateway->announce_update);
                              }));
    handlers.register_handler("dialog.pickDirectory", [gateway](Json params, rpc::PeerHandle) {
        return pick_directory_method(gateway, std::move(params));
    });
}

}  // namespace travik::app
