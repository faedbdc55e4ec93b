/*
 * Decodes the tray's quota and visibility payloads from JSON, and turns a decoded quota into what
 * the strip painter draws. Each decoder lists its fields for json_fields::read_struct; into binds
 * each field to a member and to a reader, so a successful read fills that member in place.
 * MenuBarQuota's slots are decoded element by element with decode_quota_slot. strip_paint_of then
 * converts the text band names and the double shares into painter values.
 */
#include "travik/tray/quota.h"

#include "travik/base/json_fields.h"

namespace travik::tray {
namespace {

using json_fields::Field;
using json_fields::into;
constexpr auto kRequired = json_fields::Presence::Required;
constexpr auto kOptional = json_fields::Presence::Optional;

Result<std::vector<QuotaMenuBarSlot>> read_slots(const nlohmann::json& value) {
    return json_fields::read_sequence(value, decode_quota_slot);
}

}  // namespace

// Both keys are required; fillShare may be any JSON number.
Result<QuotaMenuBarSlot> decode_quota_slot(const nlohmann::json& params) {
    QuotaMenuBarSlot slot;
    TRAVIK_TRY(json_fields::read_struct(
        params, "struct QuotaMenuBarSlot",
        {
            Field{"fillShare", kRequired, into(slot.fill_share, json_fields::read_f64)},
            Field{"band", kRequired, into(slot.band, json_fields::read_string)},
        }));
    return slot;
}

Result<MenuBarQuota> decode_menu_bar_quota(const nlohmann::json& params) {
    MenuBarQuota quota;
    // overflowLabel is the only optional field; when it is absent or null, quota.overflow_label
    // keeps its default.
    TRAVIK_TRY(json_fields::read_struct(
        params, "struct MenuBarQuota",
        {
            Field{"state", kRequired, into(quota.state, json_fields::read_string)},
            Field{"density", kRequired, into(quota.density, json_fields::read_string)},
            Field{"slots", kRequired, into(quota.slots, read_slots)},
            Field{"overflowLabel", kOptional, into(quota.overflow_label, json_fields::read_string)},
            Field{"worstBand", kRequired, into(quota.worst_band, json_fields::read_string)},
            Field{"percentLabel", kRequired, into(quota.percent_label, json_fields::read_string)},
            Field{"tooltip", kRequired, into(quota.tooltip, json_fields::read_string)},
            Field{"accessibilityLabel", kRequired, into(quota.accessibility_label, json_fields::read_string)},
        }));
    return quota;
}

Result<TrayVisible> decode_tray_visible(const nlohmann::json& params) {
    TrayVisible visible;
    // The payload is an object or one-element array holding a boolean "visible".
    TRAVIK_TRY(json_fields::read_struct(
        params, "struct TrayVisible",
        {Field{"visible", kRequired, into(visible.visible, json_fields::read_bool)}}));
    return visible;
}

// Each fill share is narrowed to float and each band is parsed with parse_band. The strip is wide
// unless density is exactly "minimal", so any other density string also gives a wide strip.
StripPaint strip_paint_of(const MenuBarQuota& quota) {
    StripPaint paint;
    paint.slots.reserve(quota.slots.size());
    for (const auto& slot : quota.slots) {
        paint.slots.push_back({static_cast<float>(slot.fill_share), parse_band(slot.band)});
    }
    paint.percent_label = quota.percent_label;
    paint.overflow_label = quota.overflow_label;
    paint.wide = quota.density != "minimal";
    paint.worst_band = parse_band(quota.worst_band);
    return paint;
}

}  // namespace travik::tray
