// The tray's seams plugged onto the window host (webshell/): the main thread, the panel's windows, and
// raising the work window when an update notification is activated.
//
// Thread safety: as the seams they implement. `WebshellPanelWindows` and `raise_work_window` may be called
// from any thread: the window host carries window work out on the main thread and waits for it when the
// caller is elsewhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "travik/tray/main_thread.h"
#include "travik/tray/panel.h"
#include "travik/webshell/application.h"

namespace travik::tray {

class WebshellMainThread final : public MainThread {
  public:
    explicit WebshellMainThread(webshell::AppHandle app) : app_(std::move(app)) {}

    Result<void> post(std::function<void()> step) override { return app_.post(std::move(step)); }
    bool is_current() const override { return app_.is_main_thread(); }

  private:
    webshell::AppHandle app_;
};

class WebshellPanelWindows final : public PanelWindows {
  public:
    // What the panel window gets beyond its definition: the renderer failure reporting script and the
    // profile's web-view data store.
    struct Extras {
        std::vector<std::string> init_scripts;
        std::optional<webshell::DataStoreId> data_store;
    };

    WebshellPanelWindows(webshell::AppHandle app, Extras extras);

    bool exists(std::string_view label) override;
    Result<void> build_panel(const PanelDefinition& definition, std::function<void()> on_focus_lost) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Result<PhysicalSize> inner_size(std::string_view label) override;
    Result<std::optional<panel_geometry::WorkArea>> work_area_at(double x, double y) override;
    Result<std::optional<panel_geometry::WorkArea>> current_work_area(std::string_view label) override;
    Result<void> set_outer_position(std::string_view label, PhysicalPosition position) override;
    Result<void> set_inner_size(std::string_view label, LogicalSize size) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<void> evaluate_script(std::string_view label, std::string script) override;

  private:
    Result<webshell::Window> window(std::string_view label) const;

    webshell::AppHandle app_;
    Extras extras_;
};

// Brings the work window "main" to the front: unminimises, shows and focuses it. Does nothing when it does
// not exist (while the sign-in window is up); every failure is ignored.
void raise_work_window(const webshell::AppHandle& app);

}  // namespace travik::tray
