// The window side of the shell's methods: the `WindowGateway` through which the core's requests reach the
// window host and the native surfaces, the native surfaces themselves (the quota item in the status area,
// its panel, update notifications), and the window methods of the shell's method table.
//
// | method                        | gateway callback   | answer                                      |
// |-------------------------------|--------------------|---------------------------------------------|
// | "ui.broadcast"                | emit               | null                                        |
// | "window.applyAuthGate"        | apply_auth_gate    | null, once the window swap is over          |
// | "tray.applyQuota"             | apply_quota        | null at once (the repaint is posted)        |
// | "tray.setVisible"             | set_tray_visible   | null at once                                |
// | "notification.announceUpdate" | announce_update    | null at once                                |
// | "dialog.pickDirectory"        | pick_directory     | the chosen folder, or null for a cancel     |
//
// Every failure is answered with the code "handler-failed"; unreadable params with "unreadable
// parameters: …" (the shared decoder's texts), and then nothing is changed.
//
// Threading contract: the callbacks may be called from any thread, any number of times; they post native
// work to the main thread themselves. `apply_auth_gate` blocks its caller for the swap, so the method runs
// it on the RPC runtime's blocking pool, never on a worker. `NativeSurfaces::create` runs on the main
// thread (the setup hook); the surfaces live as long as the process.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "travik/broadcast/broadcast.h"
#include "travik/notifications/update_notifications.h"
#include "travik/rpc/peer.h"
#include "travik/rpc/runtime.h"
#include "travik/tray/desktop_theme.h"
#include "travik/tray/folder_picker.h"
#include "travik/tray/menu_bar_item.h"
#include "travik/tray/panel.h"
#include "travik/tray/quota.h"
#include "travik/tray/sni_status_area.h"
#include "travik/tray/webshell_adapters.h"
#include "travik/webshell/application.h"

namespace travik::app {

// The status-area item, its panel and the update notifications, built once on the main thread.
struct NativeSurfaces {
    static std::shared_ptr<NativeSurfaces> create(const webshell::AppHandle& app,
                                                  std::optional<webshell::DataStoreId> data_store);

    std::unique_ptr<tray::WebshellMainThread> main_thread;
    std::unique_ptr<tray::SniStatusArea> status_area;
    std::unique_ptr<tray::WebshellPanelWindows> panel_windows;
    std::unique_ptr<tray::PanelController> panel;
    std::unique_ptr<tray::DesktopTheme> theme;
    std::unique_ptr<tray::MenuBarItem> item;
    std::unique_ptr<notifications::DesktopNotificationServer> notification_server;
    std::unique_ptr<notifications::DesktopPermission> permission;
    std::unique_ptr<notifications::UpdateNotifier> notifier;
};

struct WindowGateway {
    broadcast::EmitCallback emit;
    std::function<void(bool entitled)> apply_auth_gate;
    std::function<void(tray::MenuBarQuota quota)> apply_quota;
    std::function<void(bool visible)> set_tray_visible;
    std::function<void(notifications::UpdateAnnouncement announcement)> announce_update;
    // Shows the folder chooser; `done` runs once with the outcome, on any thread.
    std::function<void(std::optional<std::string> starting_folder,
                       std::function<void(tray::FolderPick)> done)>
        pick_directory;
};

// The callbacks over the window host and the native surfaces; each holds its own copy of the handle.
WindowGateway native_window_gateway(const webshell::AppHandle& app, std::shared_ptr<NativeSurfaces> surfaces);

// The record of "window.applyAuthGate": {"entitled": boolean} or [boolean].
struct ApplyAuthGatePayload {
    bool entitled = false;
};
Result<ApplyAuthGatePayload> decode_apply_auth_gate(const nlohmann::json& params);

// The window methods, in the table's order.
inline constexpr std::array<std::string_view, 6> kWindowMethods = {
    "ui.broadcast",    "window.applyAuthGate",        "tray.applyQuota",
    "tray.setVisible", "notification.announceUpdate", "dialog.pickDirectory"};

// Registers the window methods; each captures the gateway. `runtime` runs the gate swaps on its
// blocking pool.
void register_window_handlers(rpc::Handlers& handlers, std::shared_ptr<const WindowGateway> gateway,
                              std::shared_ptr<rpc::RpcRuntime> runtime);

}  // namespace travik::app
