// Where the menu-bar panel goes and how tall it may be: pure arithmetic in 64-bit floating point.
//
// Units: physical pixels are device pixels; logical pixels are physical pixels divided by the panel's
// scale factor.
//
// Thread safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "travik/tray/status_area.h"

namespace travik::tray::panel_geometry {

inline constexpr double kPanelWidth = 520;          // logical
inline constexpr double kInitialHeight = 700;       // logical
inline constexpr double kScreenMargin = 8;          // physical; also the gap below the icon
inline constexpr double kArrowInset = 18;           // physical
inline constexpr double kFitMinimum = 200;          // logical
inline constexpr double kFitScreenMargin = 16;      // logical
inline constexpr double kFallbackAreaWidth = 1040;  // physical
inline constexpr std::chrono::milliseconds kBlurDebounce{400};

// A rectangle in physical pixels, as floating point.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A monitor's work area (the screen less bars and docks), physical pixels.
struct WorkArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Placement {
    std::int32_t left = 0;  // the panel's outer position, physical, rounded
    std::int32_t top = 0;
    double arrow = 0;  // the arrow's distance from the panel's left edge, logical
};

// The icon rectangle in physical pixels: logical parts are multiplied by the scale factor.
Rect to_physical(const IconRect& rect, double scale);

// Places a panel `height` logical pixels tall under `icon`, inside `area` (the monitor containing the
// icon's top centre; none when no monitor was found, in which case a band 1040 physical pixels wide
// centred on the icon and twice the panel's height tall stands for it).
Placement place(const Rect& icon, double height, double scale, const std::optional<WorkArea>& area);

// Rounds half away from zero and limits to the signed 32-bit range; not-a-number gives 0.
std::int32_t round_to_i32(double value);

// The arrow as a CSS length: "260px", "259.5px" (no exponent, no trailing zeros).
std::string arrow_css_length(double arrow);

// The script that points the panel page's arrow at the icon.
std::string arrow_script(double arrow);

// The height the panel takes when its page asks for `requested` logical pixels: at least the minimum, at
// most the work area's height less the margins, rounded. `area` is the work area the panel sits in: the
// one under the stored icon's top centre, or the panel's own monitor's before it was ever placed under
// the icon. Without one (no monitor found) the panel stays within its creation height. No request, however
// large, goes past these bounds to the window system.
double fit_height(double requested, double scale, const std::optional<WorkArea>& area);

// Whether a click at `now` falls within the debounce after a focus-loss hide at `hidden_at`. A clock that
// went backwards counts as no time passed.
bool click_swallowed(std::optional<std::chrono::steady_clock::time_point> hidden_at,
                     std::chrono::steady_clock::time_point now);

}  // namespace travik::tray::panel_geometry
