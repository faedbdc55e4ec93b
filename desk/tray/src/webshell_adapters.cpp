/*
 * Adapts the webshell application handle to the panel-window operations the tray uses, and
 * addresses every window by its label. Each per-window method first resolves the label through
 * window(), which turns a missing window into an error. It then forwards the call to the webshell
 * window, converting between the tray's own position, size and work-area types and webshell's.
 * build_panel combines a PanelDefinition with the adapter's stored extras (init scripts and data
 * store) and subscribes a focus-loss callback. raise_work_window is a separate free helper for the
 * window labelled "main".
 */
#include "travik/tray/webshell_adapters.h"

namespace travik::tray {

WebshellPanelWindows::WebshellPanelWindows(webshell::AppHandle app, Extras extras)
    : app_(std::move(app)), extras_(std::move(extras)) {}

// Returns the window found for the label; a missing label becomes an error whose message names it,
// so callers using TRAVIK_TRY stop there.
Result<webshell::Window> WebshellPanelWindows::window(std::string_view label) const {
    auto found = app_.window(label);
    if (!found)
        return make_error("there is no window {}", label);
    return *found;
}

// Unlike window(), a missing label here is an ordinary false, not an error.
bool WebshellPanelWindows::exists(std::string_view label) {
    return app_.window(label).has_value();
}

Result<void> WebshellPanelWindows::build_panel(const PanelDefinition& definition,
                                               std::function<void()> on_focus_lost) {
    webshell::WindowDefinition window;
    window.label = definition.label;
    window.url = webshell::WindowUrl::app(definition.page);
    window.title = definition.title;
    window.inner_size = {definition.width, definition.height};
    window.resizable = definition.resizable;
    window.visible = definition.visible;
    window.transparent = definition.transparent;
    window.decorations = definition.decorations;
    window.always_on_top = definition.always_on_top;
    window.focused = definition.focused;
    window.shadow = definition.shadow;
    window.skip_taskbar = true;  // a drop-down of the status item, not a window of its own in the task bar
    window.init_scripts = extras_.init_scripts;
    window.data_store_identifier = extras_.data_store;
    // If creation fails, TRAVIK_TRY returns that error and no focus handler is attached.
    auto built = TRAVIK_TRY(app_.create_window(std::move(window)));

    // The callback is moved into the handler so it lives as long as the subscription; only a focus
    // event whose flag is false calls it, so gaining focus does nothing.
    auto attached = built.on_event(
        [on_focus_lost = std::move(on_focus_lost)](const webshell::Window&, webshell::WindowEvent& event) {
            if (event.kind == webshell::WindowEvent::Kind::focused && !event.focused)
                on_focus_lost();
        });
    if (!attached.ok())
        return std::move(attached).context("the panel's focus could not be followed");
    // The result is discarded, so failing to show on all workspaces does not fail the build.
    if (definition.visible_on_all_workspaces)
        (void)built.set_visible_on_all_workspaces(true);
    return {};
}

Result<bool> WebshellPanelWindows::is_visible(std::string_view label) {
    return TRAVIK_TRY(window(label)).is_visible();
}

Result<double> WebshellPanelWindows::scale_factor(std::string_view label) {
    return TRAVIK_TRY(window(label)).scale_factor();
}

Result<PhysicalSize> WebshellPanelWindows::inner_size(std::string_view label) {
    const auto found = TRAVIK_TRY(window(label));
    const auto size = TRAVIK_TRY(found.inner_size());
    return PhysicalSize{size.width, size.height};
}

namespace {

// No monitor gives an empty optional rather than an error; otherwise the monitor's work area is
// flattened into x, y, width, height.
std::optional<panel_geometry::WorkArea> work_area_of(const std::optional<webshell::Monitor>& monitor) {
    if (!monitor)
        return std::nullopt;
    const auto& area = monitor->work_area;
    return panel_geometry::WorkArea{area.position.x, area.position.y, area.size.width, area.size.height};
}

}  // namespace

Result<std::optional<panel_geometry::WorkArea>> WebshellPanelWindows::work_area_at(double x, double y) {
    return work_area_of(TRAVIK_TRY(app_.monitor_from_point(x, y)));
}

Result<std::optional<panel_geometry::WorkArea>> WebshellPanelWindows::current_work_area(
    std::string_view label) {
    // The first TRAVIK_TRY fails on an unknown label, the second on a failed monitor query; a
    // window with no current monitor yields an empty optional.
    return work_area_of(TRAVIK_TRY(TRAVIK_TRY(window(label)).current_monitor()));
}

// Positions go over in physical pixels, while set_inner_size below takes logical units, so the
// caller must apply the scale factor itself.
Result<void> WebshellPanelWindows::set_outer_position(std::string_view label, PhysicalPosition position) {
    return TRAVIK_TRY(window(label)).set_outer_position(webshell::PhysicalPosition{position.x, position.y});
}

Result<void> WebshellPanelWindows::set_inner_size(std::string_view label, LogicalSize size) {
    return TRAVIK_TRY(window(label)).set_inner_size(webshell::LogicalSize{size.width, size.height});
}

Result<void> WebshellPanelWindows::show(std::string_view label) {
    return TRAVIK_TRY(window(label)).show();
}

Result<void> WebshellPanelWindows::hide(std::string_view label) {
    return TRAVIK_TRY(window(label)).hide();
}

Result<void> WebshellPanelWindows::focus(std::string_view label) {
    return TRAVIK_TRY(window(label)).focus();
}

Result<void> WebshellPanelWindows::evaluate_script(std::string_view label, std::string script) {
    return TRAVIK_TRY(window(label)).eval(std::move(script));
}

// Does nothing when there is no "main" window; each step's result is ignored, so one failing step
// does not stop the next.
void raise_work_window(const webshell::AppHandle& app) {
    auto main = app.window("main");
    if (!main)
        return;
    // Unminimising a window that is not minimised changes nothing, so there is no need to ask first.
    (void)main->unminimize();
    (void)main->show();
    (void)main->focus();
}

}  // namespace travik::tray
