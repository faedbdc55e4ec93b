/*
 * Drives the tray panel window: a click on the tray icon opens or closes it, the panel is placed
 * under the icon and resized to its content, and it hides itself when it loses focus.
 * PanelController does every window operation through PanelWindows under the panel label, and
 * leaves the arithmetic to panel_geometry. Two values are shared under separate mutexes. The first
 * is the time of the last hide caused by focus loss, which toggle takes and clears to ignore the
 * click that closed the panel. The second is the last icon rectangle in physical pixels, which fit
 * reuses to place the panel again after a resize. Failures are logged as warnings; only place
 * returns a Result.
 */
#include "travik/tray/panel.h"

#include "travik/base/diagnostics.h"

namespace travik::tray {

// One PanelDefinition is built on the first call and shared by every later build_panel call;
// initialising a function-local static is thread-safe.
const PanelDefinition& panel_definition() {
    static const PanelDefinition definition;
    return definition;
}

PanelController::PanelController(PanelWindows& windows, Clock clock)
    : windows_(windows), clock_(std::move(clock)) {}

// Falls back to 1.0 when the scale cannot be read or is zero or negative, so callers can divide by
// the result without checking it.
double PanelController::scale_or_one() {
    auto scale = windows_.scale_factor(kPanelLabel);
    return scale.ok() && *scale > 0 ? *scale : 1.0;
}

void PanelController::toggle(const IconRect& icon) {
    const auto fail = [](const std::string& why) { warn("[tray] the panel could not be opened: {}", why); };

    // The panel is built lazily on the first toggle; the focus-loss callback captures this as a
    // raw pointer.
    if (!windows_.exists(kPanelLabel)) {
        auto built = windows_.build_panel(panel_definition(), [this] { on_focus_lost(); });
        if (!built.ok())
            return fail(built.error().message);
    }
    // Checked again because a successful build_panel is not taken as proof that the window can be
    // found.
    if (!windows_.exists(kPanelLabel))
        return fail("the panel window disappeared right after being built");

    auto visible = windows_.is_visible(kPanelLabel);
    // A visible panel is hidden, so toggle closes it; if visibility cannot be read, the code falls
    // through and shows the panel.
    if (visible.ok() && *visible) {
        if (auto hidden = windows_.hide(kPanelLabel); !hidden.ok())
            fail(hidden.error().message);
        return;
    }

    std::optional<std::chrono::steady_clock::time_point> hidden_at;
    {
        std::lock_guard lock(blur_mutex_);
        // The blur timestamp is read and cleared in one locked step, so one focus loss swallows at
        // most one click.
        hidden_at = std::exchange(last_blur_hide_, std::nullopt);
    }
    // A click that comes within the debounce after a focus-loss hide is treated as the click that
    // closed the panel, so the panel stays hidden instead of reopening.
    if (panel_geometry::click_swallowed(hidden_at, clock_()))
        return;

    const double scale = scale_or_one();
    const panel_geometry::Rect physical = panel_geometry::to_physical(icon, scale);
    {
        std::lock_guard lock(icon_mutex_);
        // Stored for fit, which places the panel again after a resize without a fresh icon
        // rectangle.
        last_icon_rect_ = physical;
    }
    auto size = windows_.inner_size(kPanelLabel);
    // The inner size is divided by scale to give logical units; for example, 800 at scale 2 gives
    // a height of 400.
    const double height = size.ok() ? size->height / scale : panel_geometry::kInitialHeight;

    // The steps run as place, show, focus, and the first failure skips the rest.
    if (auto placed = place(physical, height); !placed.ok())
        return fail(placed.error().message);
    if (auto shown = windows_.show(kPanelLabel); !shown.ok())
        return fail(shown.error().message);
    if (auto focused = windows_.focus(kPanelLabel); !focused.ok())
        return fail(focused.error().message);
}

// Does nothing if the panel was never built; the focus loss that follows the hide is ignored by
// on_focus_lost, because the panel is already hidden by then.
void PanelController::hide() {
    if (windows_.exists(kPanelLabel))
        (void)windows_.hide(kPanelLabel);
}

// The work area is looked up at the icon's horizontal centre and top edge; if that lookup fails,
// panel_geometry::place uses its own fallback area. Only a failure to set the position is
// returned.
Result<void> PanelController::place(const panel_geometry::Rect& icon, double height) {
    const double scale = scale_or_one();
    std::optional<panel_geometry::WorkArea> area;
    if (auto found = windows_.work_area_at(icon.x + icon.width / 2, icon.y); found.ok())
        area = *found;
    const auto placement = panel_geometry::place(icon, height, scale, area);
    TRAVIK_TRY(windows_.set_outer_position(kPanelLabel, PhysicalPosition{placement.left, placement.top}));
    // The arrow only decorates the panel; a page that cannot take the script still shows it.
    (void)windows_.evaluate_script(kPanelLabel, panel_geometry::arrow_script(placement.arrow));
    return {};
}

// The requested logical height is clamped to the work area, the panel is resized to the fixed
// width, and it is placed again under the stored icon. Without a stored icon, the panel's current
// work area is used and the panel is not moved.
void PanelController::fit(double height) {
    if (!windows_.exists(kPanelLabel))
        return;
    const auto icon = last_icon_rect();
    const double scale = scale_or_one();

    auto found = icon ? windows_.work_area_at(icon->x + icon->width / 2, icon->y)
                      : windows_.current_work_area(kPanelLabel);
    // A failed lookup becomes nullopt, which makes fit_height use kInitialHeight as its ceiling.
    const std::optional<panel_geometry::WorkArea> area = found.ok() ? *found : std::nullopt;
    const double fitted = panel_geometry::fit_height(height, scale, area);
    auto resized = windows_.set_inner_size(kPanelLabel, LogicalSize{panel_geometry::kPanelWidth, fitted});
    if (!resized.ok()) {
        warn("[tray] the panel could not be resized: {}", resized.error().message);
        return;
    }
    if (icon) {
        if (auto placed = place(*icon, fitted); !placed.ok()) {
            warn("[tray] the panel could not be resized: {}", placed.error().message);
        }
    }
}

// The blur stamp is cleared so that the next icon click opens the panel instead of being
// swallowed; "main" is preferred over "signin".
void PanelController::open_app() {
    hide();
    {
        std::lock_guard lock(blur_mutex_);
        last_blur_hide_.reset();
    }
    const char* label = windows_.exists("main") ? "main" : windows_.exists("signin") ? "signin" : nullptr;
    if (label == nullptr) {
        note("[tray] there is no window to raise; the gate opens one when it applies");
        return;
    }
    if (auto shown = windows_.show(label); !shown.ok()) {
        warn("[tray] the {} window refused to show: {}", label, shown.error().message);
    }
    (void)windows_.focus(label);
}

void PanelController::on_focus_lost() {
    // Hiding a focused window also takes its focus away on this desktop, so hiding the panel with a click
    // on the item (or with `hide`) is followed by a focus loss. That one is not the user leaving the
    // panel and must not swallow the next click: a panel that is already hidden ignores it.
    if (auto visible = windows_.is_visible(kPanelLabel); visible.ok() && !*visible)
        return;
    (void)windows_.hide(kPanelLabel);
    // The stamp is taken after the hide, so toggle can tell that this close came from focus loss.
    std::lock_guard lock(blur_mutex_);
    last_blur_hide_ = clock_();
}

// Returns a copy taken under the lock, because toggle writes the value.
std::optional<panel_geometry::Rect> PanelController::last_icon_rect() const {
    std::lock_guard lock(icon_mutex_);
    return last_icon_rect_;
}

}  // namespace travik::tray
