// The work window's page steps that create a workstation the way a person does: the home's "Criar
// workstation" once the CLIs are checked, "Escolher pasta do projeto…" (the stand-in core answers the folder
// its scenario names), then "Criar workstation" in the form.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desk_process.h"
#include "page_driver.h"
#include "x_windows.h"

namespace travik::app::testing {

// Makes `environment`'s program a development run with WebKit's remote inspector on a free loopback port, so
// a `PageDriver` can drive its page; answers that port, or 0 when none was free.
inline int serve_the_inspector(DeskEnvironment& environment) {
    const int port = free_loopback_port();
    if (port > 0) {
        environment.set("TRAVIK_APP_ENVIRONMENT", "development");
        environment.set("WEBKIT_INSPECTOR_HTTP_SERVER", fmt::format("127.0.0.1:{}", port));
    }
    return port;
}

// A page expression: the button with exactly this text under the selector `scope`, or undefined.
inline std::string button_in(const std::string& scope, const std::string& text) {
    return fmt::format("[...document.querySelectorAll({})].find((b) => b.textContent === {})",
                       nlohmann::json(scope + " button").dump(), nlohmann::json(text).dump());
}

// A page expression: the maestro's pane of the shown view, or null.
inline const std::string kMaestroPane =
    "document.querySelector('.shell-view-active .terminal-pane-orchestrator')";

// Creates a workstation from the home; true once the new view shows the maestro's pane. On false,
// `page.last_error()` tells the step.
inline bool create_workstation(PageDriver& page) {
    const auto home_create = button_in(".home-footer", "Criar workstation");
    const auto choose = button_in(".shell-view-active .creation", "Escolher pasta do projeto…");
    return page.wait_until(fmt::format("(() => {{ const b = {}; return b !== undefined && !b.disabled; }})()",
                                       home_create)) &&
           page.evaluate(home_create + ".click(), true") && page.wait_until(choose + " !== undefined") &&
           page.evaluate(choose + ".click(), true") &&
           page.wait_until("document.querySelector('.shell-view-active [data-workspace-mode]') !== null") &&
           page.evaluate(button_in(".shell-view-active .creation", "Criar workstation") + ".click(), true") &&
           page.wait_until(kMaestroPane + " !== null");
}

// The maestro's terminal of the view on screen is drawn.
inline const std::string kMaestroTerminalShown =
    kMaestroPane + " !== null && " + kMaestroPane + ".querySelector('.xterm-screen') !== null";

// Selects the view of the workstation `view_key` in the sidebar, again and again until `shown` (a page
// expression; by default, its maestro's terminal is on screen) holds, since a click may land while the page
// is still loading or reloading; false when it never does within the bound.
inline bool show_workstation(PageDriver& page, const std::string& view_key,
                             const std::string& shown = kMaestroTerminalShown,
                             std::chrono::milliseconds bound = kStepBound) {
    const std::string click_row = fmt::format(
        "(() => {{ const r = document.querySelector('.shell-sidebar-item[data-view-key={}]'); "
        "if (r === null) return false; r.click(); return true; }})()",
        nlohmann::json(view_key).dump());
    return eventually(
        [&] {
            const auto clicked = page.evaluate(click_row, std::chrono::seconds(5));
            return clicked && clicked->is_boolean() && clicked->get<bool>() &&
                   page.wait_until(shown, std::chrono::seconds(5));
        },
        bound);
}

// The work window of a development run ("Oxlen — Dev"), once it is on the display.
inline std::optional<unsigned long> development_work_window(XDisplay& x) {
    for (const auto& window : x.titled("Oxlen — Dev")) {
        if (window.width >= 1000)
            return window.id;
    }
    return std::nullopt;
}

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The page's rectangle of an element (a page expression), in the window's coordinates.
inline std::optional<Rect> rect_of(PageDriver& page, const std::string& element) {
    const auto value =
        page.evaluate(fmt::format("(() => {{ const r = {}.getBoundingClientRect(); return [r.left, r.top, "
                                  "r.width, r.height].map(Math.round); }})()",
                                  element));
    if (!value || !value->is_array() || value->size() != 4)
        return std::nullopt;
    return Rect{(*value)[0].get<int>(), (*value)[1].get<int>(), (*value)[2].get<int>(),
                (*value)[3].get<int>()};
}

// A real click in the middle of a pane's terminal (a page expression), through the X server; true once its
// text area has the keyboard focus, so that real keys reach it. A caller clicks again on false: the click
// may have come before the pane could take the focus.
inline bool focus_pane(PageDriver& page, const std::string& window_id, const std::string& pane) {
    const auto viewport = rect_of(page, pane + ".querySelector('.terminal-pane-viewport')");
    if (!viewport)
        return false;
    run_program({"xdotool", "windowfocus", "--sync", window_id});
    run_program({"xdotool", "mousemove", "--window", window_id,
                 std::to_string(viewport->left + viewport->width / 2),
                 std::to_string(viewport->top + viewport->height / 2), "click", "1"});
    return page.wait_until(
        pane + ".contains(document.activeElement) && document.activeElement.tagName === 'TEXTAREA'",
        std::chrono::seconds(15));
}

inline bool focus_maestro(PageDriver& page, const std::string& window_id) {
    return focus_pane(page, window_id, kMaestroPane);
}

}  // namespace travik::app::testing
