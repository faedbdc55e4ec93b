// The menu-bar panel: a small borderless web window titled "Uso & limites" that drops down under the
// quota item when the item is clicked, shows the web UI's menu-bar role, hides when it loses focus,
// resizes when its page asks (`menu_bar_panel_fit`) and hands over to the work window when its page asks
// for the application (`menu_bar_open_app`).
//
// `PanelController` holds the behaviour; `PanelWindows` is the seam onto the window framework, with
// windows found by label ("menubar", "main", "signin") and never held. Every failure becomes one
// diagnostic line or nothing; no call here fails towards its caller.
//
// Thread safety: `toggle` and `on_focus_lost` run on the main thread (the item's events and the window's
// events arrive there); `fit`, `open_app` and `hide` may run on any thread. The `PanelWindows`
// implementation carries each window operation out on the main thread (and waits for it when called
// elsewhere). The controller's two remembered values each sit under their own lock, never held across a
// window call.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/tray/panel_geometry.h"
#include "travik/tray/status_area.h"

namespace travik::tray {

inline constexpr const char* kPanelLabel = "menubar";

// The panel window's settings. The window builder adds the renderer failure reporting script (main frame
// only) and the profile's web-view data store.
struct PanelDefinition {
    std::string label = kPanelLabel;
    std::string page = "index.html?window=menubar";
    std::string title = "Uso & limites";
    double width = panel_geometry::kPanelWidth;  // logical
    double height = panel_geometry::kInitialHeight;
    bool resizable = false;
    bool visible = false;  // shown only by a click on the item
    bool transparent = true;
    bool decorations = false;
    bool always_on_top = true;
    bool focused = false;
    bool shadow = false;
    bool visible_on_all_workspaces = true;
};

const PanelDefinition& panel_definition();

class PanelWindows {
  public:
    virtual ~PanelWindows() = default;

    virtual bool exists(std::string_view label) = 0;
    // Builds the panel window from `definition`, hidden, calls `on_focus_lost` whenever it loses focus
    // (on the main thread), and asks for it to be visible on all workspaces (a refusal is ignored).
    virtual Result<void> build_panel(const PanelDefinition& definition,
                                     std::function<void()> on_focus_lost) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    virtual Result<double> scale_factor(std::string_view label) = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) = 0;
    // The work area of the monitor containing the physical point; none when no monitor contains it.
    virtual Result<std::optional<panel_geometry::WorkArea>> work_area_at(double x, double y) = 0;
    // The work area of the monitor the window is on; none when it is on none.
    virtual Result<std::optional<panel_geometry::WorkArea>> current_work_area(std::string_view label) = 0;
    virtual Result<void> set_outer_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(std::string_view label, LogicalSize size) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<void> evaluate_script(std::string_view label, std::string script) = 0;
};

class PanelController {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit PanelController(PanelWindows& windows, Clock clock = std::chrono::steady_clock::now);

    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    // A release of the left button on the item: hides the panel when it is visible; otherwise (unless
    // the panel lost focus less than 400 ms ago) places it under `icon`, shows and focuses it.
    void toggle(const IconRect& icon);

    // Hides the panel if it exists; a failure is ignored.
    void hide();

    // The page's `menu_bar_panel_fit`: resizes the panel to 520 x `height` logical pixels, clamped, and
    // places it again under the last icon. Answers nothing; failures are warnings.
    void fit(double height);

    // The page's `menu_bar_open_app`: hides the panel and raises "main", else "signin".
    void open_app();

    // The panel lost focus: hide it and remember when. A panel that is already hidden ignores it.
    void on_focus_lost();

    // Moves the panel under `icon` (physical) for a panel `height` logical pixels tall and points its
    // arrow at the icon.
    Result<void> place(const panel_geometry::Rect& icon, double height);

    std::optional<panel_geometry::Rect> last_icon_rect() const;

  private:
    double scale_or_one();

    PanelWindows& windows_;
    Clock clock_;

    mutable std::mutex blur_mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_blur_hide_;

    mutable std::mutex icon_mutex_;
    std::optional<panel_geometry::Rect> last_icon_rect_;
};

}  // namespace travik::tray
