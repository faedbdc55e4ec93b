// The records of the core's two tray methods ("tray.applyQuota" takes a `MenuBarQuota`, "tray.setVisible" a
// `TrayVisible`), their decoding with the one JSON field reader, and the painting input a quota gives.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/tray/painter.h"

namespace travik::tray {

struct QuotaMenuBarSlot {
    double fill_share = 0;  // "fillShare": how full the quota is; clamped to 0..1 when painted
    std::string band;       // "band": the band name that selects the bar's colour
};

struct MenuBarQuota {
    std::string state;                          // carried, no effect
    std::string density;                        // "minimal" selects the narrow layout
    std::vector<QuotaMenuBarSlot> slots;        // the bars, in order
    std::optional<std::string> overflow_label;  // "overflowLabel", may be absent or null
    std::string worst_band;                     // "worstBand"
    std::string percent_label;                  // "percentLabel"
    std::string tooltip;
    std::string accessibility_label;  // "accessibilityLabel": carried, no effect
};

struct TrayVisible {
    bool visible = true;
};

Result<QuotaMenuBarSlot> decode_quota_slot(const nlohmann::json& params);
Result<MenuBarQuota> decode_menu_bar_quota(const nlohmann::json& params);
Result<TrayVisible> decode_tray_visible(const nlohmann::json& params);

// The painting input for a quota: the fill shares narrowed to single precision, the bands parsed, the
// wide layout unless the density is exactly "minimal".
StripPaint strip_paint_of(const MenuBarQuota& quota);

}  // namespace travik::tray
