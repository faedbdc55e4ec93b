/*
 * Pure arithmetic for the tray panel. It converts an icon rectangle to physical pixels, computes
 * the panel's top-left corner and arrow offset inside a work area, clamps requested heights, and
 * decides whether a click falls within the blur debounce. It holds no state: PanelController
 * passes in the scale and work areas and applies the results. Positions are returned in physical
 * pixels, while panel width, heights and the arrow offset are in logical units.
 */
#include "travik/tray/panel_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "travik/base/json_fields.h"

namespace travik::tray::panel_geometry {
namespace {

// std::clamp requires low <= high; the callers make sure of it with max(), as the rules say.
double clamp(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

}  // namespace

// Position and size can each be logical or physical, independently of each other. Logical parts
// are multiplied by scale and physical parts are copied; for example, a logical position (10, 4)
// at scale 1.5 becomes (15, 6).
Rect to_physical(const IconRect& rect, double scale) {
    Rect out;
    std::visit(
        [&](const auto& position) {
            if constexpr (std::is_same_v<std::decay_t<decltype(position)>, LogicalPosition>) {
                out.x = position.x * scale;
                out.y = position.y * scale;
            } else {
                out.x = position.x;
                out.y = position.y;
            }
        },
        rect.position);
    std::visit(
        [&](const auto& size) {
            if constexpr (std::is_same_v<std::decay_t<decltype(size)>, LogicalSize>) {
                out.width = size.width * scale;
                out.height = size.height * scale;
            } else {
                out.width = size.width;
                out.height = size.height;
            }
        },
        rect.size);
    return out;
}

// Works in physical pixels. Without a found area, the fallback area starts kPanelWidth left of the
// icon at the icon's top, is kFallbackAreaWidth wide and is twice the panel height tall.
Placement place(const Rect& icon, double height, double scale, const std::optional<WorkArea>& found) {
    const double panel_width = kPanelWidth * scale;
    const double panel_height = height * scale;
    const double centre = icon.x + icon.width / 2;

    double ax = icon.x - kPanelWidth;
    double ay = icon.y;
    double aw = kFallbackAreaWidth;
    double ah = 2 * panel_height;
    if (found) {
        ax = found->x;
        ay = found->y;
        aw = found->width;
        ah = found->height;
    }

    // The panel is centred under the icon and kept kScreenMargin inside both area edges; max stops
    // the upper bound from falling below the lower one, so a panel wider than the area pins to the
    // left margin. For example, with a 400 px panel and an icon centre at 1000, the candidate left
    // edge is 800 before clamping.
    const double left = clamp(centre - panel_width / 2, ax + kScreenMargin,
                              std::max(ax + aw - panel_width - kScreenMargin, ax + kScreenMargin));
    // The panel sits kScreenMargin below the icon's bottom edge and is pulled up if it would run
    // past the bottom of the area.
    const double top = clamp(icon.y + icon.height + kScreenMargin, ay + kScreenMargin,
                             std::max(ay + ah - panel_height - kScreenMargin, ay + kScreenMargin));
    // The arrow offset is the icon centre's distance from the panel's left edge, kept kArrowInset
    // from both panel edges, then divided by scale to give logical units for the page.
    const double arrow =
        clamp(centre - left, kArrowInset, std::max(panel_width - kArrowInset, kArrowInset)) / scale;
    return Placement{round_to_i32(left), round_to_i32(top), arrow};
}

// NaN becomes 0; otherwise the value is rounded half away from zero and saturated to the int32
// range. For example, 3.5 gives 4, -3.5 gives -4 and 1e12 gives INT32_MAX.
std::int32_t round_to_i32(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

std::string arrow_css_length(double arrow) {
    return json_fields::plain_decimal(arrow) + "px";
}

// Sets a CSS custom property on the page's root element; PanelController::place runs this script
// and ignores its result.
std::string arrow_script(double arrow) {
    return fmt::format("document.documentElement.style.setProperty('--menubar-arrow-x','{}')",
                       arrow_css_length(arrow));
}

// Returns a logical height. With a work area, the ceiling is the area's logical height minus
// kFitScreenMargin, but never below kFitMinimum; for example, a 2000 px area at scale 2 gives 1000
// minus the margin. Without an area, the ceiling is kInitialHeight. The request is raised to
// kFitMinimum, capped at the ceiling, then rounded.
double fit_height(double requested, double scale, const std::optional<WorkArea>& area) {
    const double largest =
        area ? std::max(area->height / scale - kFitScreenMargin, kFitMinimum) : kInitialHeight;
    return std::round(std::min(largest, std::max(kFitMinimum, requested)));
}

bool click_swallowed(std::optional<std::chrono::steady_clock::time_point> hidden_at,
                     std::chrono::steady_clock::time_point now) {
    if (!hidden_at)
        return false;
    // A clock reading earlier than the stamp counts as zero elapsed, so the click is still
    // swallowed; the comparison is strict.
    const auto elapsed = now < *hidden_at ? std::chrono::steady_clock::duration::zero() : now - *hidden_at;
    return elapsed < kBlurDebounce;
}

}  // namespace travik::tray::panel_geometry
