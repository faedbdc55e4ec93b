#include "travik/tray/quota.h"

#include "travik/tray/payload.h"

namespace travik::tray {
namespace {

using payload::Field;

// Binds a reader of one JSON value to a member of the record being built.
template <typename T, typename Reader>
std::function<Result<void>(const nlohmann::json&)> into(T& target, Reader reader) {
    return [&target, reader](const nlohmann::json& value) -> Result<void> {
        auto read = reader(value);
        if (!read.ok())
            return std::move(read).error();
        target = std::move(read).value();
        return {};
    };
}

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
                                        Field{"fillShare", false, into(slot.fill_share, payload::read_f64)},
                                        Field{"band", false, into(slot.band, payload::read_string)},
                                    }));
    return slot;
}

Result<MenuBarQuota> decode_menu_bar_quota(const nlohmann::json& params) {
    MenuBarQuota quota;
    TRAVIK_TRY(payload::read_struct(
        params, "MenuBarQuota",
        {
            Field{"state", false, into(quota.state, payload::read_string)},
            Field{"density", false, into(quota.density, payload::read_string)},
            Field{"slots", false, into(quota.slots, read_slots)},
            Field{"overflowLabel", true, into(quota.overflow_label, payload::read_string)},
            Field{"worstBand", false, into(quota.worst_band, payload::read_string)},
            Field{"percentLabel", false, into(quota.percent_label, payload::read_string)},
            Field{"tooltip", false, into(quota.tooltip, payload::read_string)},
            Field{"accessibilityLabel", false, into(quota.accessibility_label, payload::read_string)},
        }));
    return quota;
}

Result<TrayVisible> decode_tray_visible(const nlohmann::json& params) {
    TrayVisible visible;
    TRAVIK_TRY(payload::read_struct(params, "TrayVisible",
                                    {Field{"visible", false, into(visible.visible, payload::read_bool)}}));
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
