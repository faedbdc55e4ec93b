#include "travik/tray/quota.h"

#include "travik/handlers/params.h"

namespace travik::tray {
namespace {

namespace payload = handlers::params;
using payload::Field;
using payload::Presence;

using payload::into;

Result<std::vector<QuotaMenuBarSlot>> read_slots(const nlohmann::json& value) {
    if (!value.is_array())
        return payload::invalid_type(value, "a sequence");
    std::vector<QuotaMenuBarSlot> slots;
    slots.reserve(value.size());
    for (const auto& element : value)
        slots.push_back(TRAVIK_TRY(decode_quota_slot(element)));
    return slots;
}

}  // namespace

Result<QuotaMenuBarSlot> decode_quota_slot(const nlohmann::json& params) {
    QuotaMenuBarSlot slot;
    TRAVIK_TRY(payload::read_struct(params, "QuotaMenuBarSlot",
                                    {
                                        Field{"fillShare", Presence::Required, into(slot.fill_share, payload::read_f64)},
                                        Field{"band", Presence::Required, into(slot.band, payload::read_string)},
                                    }));
    return slot;
}

Result<MenuBarQuota> decode_menu_bar_quota(const nlohmann::json& params) {
    MenuBarQuota quota;
    TRAVIK_TRY(payload::read_struct(
        params, "MenuBarQuota",
        {
            Field{"state", Presence::Required, into(quota.state, payload::read_string)},
            Field{"density", Presence::Required, into(quota.density, payload::read_string)},
            Field{"slots", Presence::Required, into(quota.slots, read_slots)},
            Field{"overflowLabel", Presence::Optional, into(quota.overflow_label, payload::read_string)},
            Field{"worstBand", Presence::Required, into(quota.worst_band, payload::read_string)},
            Field{"percentLabel", Presence::Required, into(quota.percent_label, payload::read_string)},
            Field{"tooltip", Presence::Required, into(quota.tooltip, payload::read_string)},
            Field{"accessibilityLabel", Presence::Required, into(quota.accessibility_label, payload::read_string)},
        }));
    return quota;
}

Result<TrayVisible> decode_tray_visible(const nlohmann::json& params) {
    TrayVisible visible;
    TRAVIK_TRY(payload::read_struct(params, "TrayVisible",
                                    {Field{"visible", Presence::Required, into(visible.visible, payload::read_bool)}}));
    return visible;
}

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

Result<nlohmann::json> handle_apply_quota(const nlohmann::json& params,
                                          const std::function<void(MenuBarQuota)>& apply_quota) {
    auto quota = decode_menu_bar_quota(params);
    if (!quota.ok())
        return Error{payload::unreadable_parameters(quota.error())};
    apply_quota(std::move(quota).value());
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> handle_set_tray_visible(const nlohmann::json& params,
                                               const std::function<void(bool)>& set_tray_visible) {
    auto visible = decode_tray_visible(params);
    if (!visible.ok())
        return Error{payload::unreadable_parameters(visible.error())};
    set_tray_visible(visible->visible);
    return nlohmann::json(nullptr);
}

}  // namespace travik::tray
