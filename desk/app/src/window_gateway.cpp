/*
 * Builds the native pieces the app shell drives (main-thread bridge, status area, panel, tray
 * item, desktop theme and update notifications) and hands them to the shell's methods as a
 * WindowGateway of callbacks. NativeSurfaces::create builds the objects in dependency order and
 * passes references and raw pointers between them. native_window_gateway captures the shared
 * surfaces and the app handle by value in the callbacks that use them, so the surfaces stay alive
 * as long as any such callback exists.
 */
#include "travik/app/window_gateway.h"

#include <utility>

#include "travik/app/window_gate.h"
#include "travik/broadcast/host_adapters.h"
#include "travik/dialogs/folder_dialog.h"
#include "travik/renderer/observability.h"

namespace travik::app {

// Each object is built after the objects it takes by reference: the panel after its windows, the
// item after the main thread and status area, and the notifier after the permission and the
// server.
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
    // The theme is created before the item, so its callback checks self->item in case the scheme
    // changes before the item exists.
    surfaces->theme = std::make_unique<tray::DesktopTheme>([self] {
        if (self->item)
            self->item->theme_changed();
    });
    tray::MenuBarItem::Hooks hooks;
    hooks.window_theme = [self] { return self->theme->current(); };
    // The panel pointer stays valid because the surfaces own the panel for as long as the item
    // holds these hooks.
    hooks.toggle_panel = [panel](const tray::IconRect& icon) { panel->toggle(icon); };
    hooks.hide_panel = [panel] { panel->hide(); };
    surfaces->item =
        std::make_unique<tray::MenuBarItem>(*surfaces->main_thread, *surfaces->status_area, std::move(hooks));
    surfaces->notification_server = std::make_unique<notifications::DesktopNotificationServer>();
    surfaces->permission = std::make_unique<notifications::DesktopPermission>();
    // Activating an announcement raises the work window; the app handle is captured by value.
    surfaces->notifier = std::make_unique<notifications::UpdateNotifier>(
        *surfaces->main_thread, *surfaces->permission, *surfaces->notification_server,
        [app] { tray::raise_work_window(app); });
    return surfaces;
}

shell_methods::WindowGateway native_window_gateway(const webshell::AppHandle& app,
                                                   std::shared_ptr<NativeSurfaces> surfaces) {
    shell_methods::WindowGateway gateway;
    gateway.emit = broadcast::make_emit_callback(broadcast::page_emitter(app));
    gateway.apply_auth_gate = [app](bool entitled) { apply_auth_gate_to_windows(app, entitled); };
    // This callback and the next one dereference item, which create always sets, so the surfaces
    // passed in are expected to come from NativeSurfaces::create.
    gateway.apply_quota = [surfaces](tray::MenuBarQuota quota) { surfaces->item->apply(std::move(quota)); };
    gateway.set_tray_visible = [surfaces](bool visible) { surfaces->item->set_visible(visible); };
    gateway.announce_update = [surfaces](notifications::UpdateAnnouncement announcement) {
        surfaces->notifier->announce(std::move(announcement));
    };
    // The folder dialog reports its result through done; the gateway only forwards both arguments.
    gateway.pick_directory = [app](std::optional<std::string> starting_folder,
                                   std::function<void(shell_methods::FolderPick)> done) {
        dialogs::pick_directory(app, std::move(starting_folder), std::move(done));
    };
    return gateway;
}

}  // namespace travik::app
