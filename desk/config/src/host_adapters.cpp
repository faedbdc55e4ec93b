/*
 * Translates the configuration's own types into the web shell's types. It builds a grant check
 * closure that asks may_call, copies a window definition field by field, and hands the compiled-in
 * default icon to the application builder. None of it keeps state, and each call builds a fresh
 * value from its arguments.
 */
#include "travik/config/host_adapters.h"

namespace travik::config {

webshell::GrantCheck grant_check(GrantMode mode) {
    // The closure captures the mode by value and passes every query to may_call as coming from a
    // page of the application's own origin, so the other-origin case is never reached through this
    // check.
    return [mode](const webshell::GrantQuery& query) {
        return may_call(query.window_label, query.command, PageOrigin::application, mode);
    };
}

webshell::WindowDefinition to_window_definition(const WindowDefinition& definition) {
    webshell::WindowDefinition out;
    out.label = definition.label;
    out.url = webshell::WindowUrl::app(definition.url);
    out.title = definition.title;
    out.inner_size = webshell::LogicalSize{definition.width, definition.height};
    out.min_width = definition.min_width;
    out.min_height = definition.min_height;
    // A position is set only when both coordinates are present; if either is missing, the shell
    // gets no position at all.
    if (definition.x && definition.y)
        out.position = webshell::LogicalPosition{*definition.x, *definition.y};
    out.center = definition.center;
    out.resizable = definition.resizable;
    out.maximized = definition.maximized;
    out.decorations = definition.decorations;
    out.visible = definition.visible;
    out.focused = definition.focus;
    out.transparent = definition.transparent;
    out.shadow = definition.shadow;
    out.always_on_top = definition.always_on_top;
    out.skip_taskbar = definition.skip_taskbar;
    out.visible_on_all_workspaces = definition.visible_on_all_workspaces;
    if (const auto& colour = definition.background_color) {
        out.background_color = webshell::Rgba{colour->red, colour->green, colour->blue, colour->alpha};
    }
    // There is no default case, so any enumerator outside these three leaves out.title_bar_style
    // at its default value.
    switch (definition.title_bar_style) {
        case TitleBarStyle::visible:
            out.title_bar_style = webshell::TitleBarStyle::visible;
            break;
        case TitleBarStyle::transparent:
            out.title_bar_style = webshell::TitleBarStyle::transparent;
            break;
        case TitleBarStyle::overlay:
            out.title_bar_style = webshell::TitleBarStyle::overlay;
            break;
    }
    out.hidden_title = definition.hidden_title;
    if (const auto& lights = definition.traffic_light_position) {
        out.traffic_light_position = webshell::LogicalPosition{lights->x, lights->y};
    }
    return out;
}

void apply_default_window_icon(webshell::ApplicationBuilder& builder) {
    const WindowIconPixels& icon = default_window_icon();
    // The pixels are copied into a new byte vector of four RGBA bytes per pixel in row order, with
    // width and height both kWindowIconSize.
    builder.default_window_icon(kWindowIconSize, kWindowIconSize,
                                std::vector<std::uint8_t>(icon.begin(), icon.end()));
}

}  // namespace travik::config
