// The program's `WindowGateway`: the callbacks over the window host and the native surfaces (the quota
// item in the status area, its panel, update notifications, the folder dialog), through which the window
// methods of the shell's method table (`travik/shell_methods/method_table.h`) reach them.
//
// | method                        | gateway callback   | native side                                  |
// |-------------------------------|--------------------|----------------------------------------------|
// | "ui.broadcast"                | emit               | the window host's event emission             |
// | "window.applyAuthGate"        | apply_auth_gate    | the window gate (`window_gate.h`)            |
// | "tray.applyQuota"             | apply_quota        | the status-area item (repaint posted)        |
// | "tray.setVisible"             | set_tray_visible   | the status-area item                         |
// | "notification.announceUpdate" | announce_update    | the update notifier                          |
// | "dialog.pickDirectory"        | pick_directory     | the folder dialog                            |
//
// Threading contract: the callbacks may be called from any thread, any number of times; they post native
// work to the main thread themselves. `NativeSurfaces::create` runs on the main thread (the setup hook); the
// surfaces live as long as the process.
#pragma once

#include <memory>
#include <optional>

#include "travik/notifications/update_notifications.h"
#include "travik/shell_methods/window_gateway.h"
#include "travik/tray/desktop_theme.h"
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

// The callbacks over the window host and the native surfaces; each holds its own copy of the handle.
shell_methods::WindowGateway native_window_gateway(const webshell::AppHandle& app,
                                                   std::shared_ptr<NativeSurfaces> surfaces);

}  // namespace travik::app
