/*
 * Keeps the status-area item in step with the latest quota. apply and set_visible may be called
 * from any thread and post their work to the main thread, where the item is created, repainted or
 * removed. An atomic wanted_ flag decides whether redraws show the item, and the last quota is
 * kept so a theme change can repaint it. A left-button release on the item toggles the panel
 * through a hook.
 */
#include "travik/tray/menu_bar_item.h"

#include "travik/base/diagnostics.h"

namespace travik::tray {
namespace {

constexpr const char* kOffMainThread = "the menu bar item may only be touched from the main thread";

ItemImage image_of(Canvas canvas) {
    ItemImage image;
    image.width = canvas.width();
    image.height = canvas.height();
    image.rgba = std::move(canvas).take_rgba();
    return image;
}

}  // namespace

MenuBarItem::MenuBarItem(MainThread& main_thread, StatusArea& status_area, Hooks hooks)
    : main_thread_(main_thread), status_area_(status_area), hooks_(std::move(hooks)) {}

void MenuBarItem::apply(MenuBarQuota quota) {
    // The posted step captures this, so the object must outlive every step it posts.
    auto posted = main_thread_.post([this, quota = std::move(quota)] { redraw(quota); });
    if (!posted.ok())
        warn("[tray] the menu bar item could not be redrawn: {}", posted.error().message);
}

void MenuBarItem::set_visible(bool visible) {
    // Set before posting so redraw steps already queued see the new wish; hiding stops a pending
    // redraw from bringing the item back.
    wanted_.exchange(visible, std::memory_order_seq_cst);
    auto posted = main_thread_.post([this, visible] { remove_step(visible); });
    if (!posted.ok())
        warn("[tray] the menu bar item could not be removed: {}", posted.error().message);
}

void MenuBarItem::redraw(const MenuBarQuota& quota) {
    if (!main_thread_.is_current()) {
        warn("[tray] the menu bar item could not be redrawn: {}", kOffMainThread);
        return;
    }
    if (!wanted_.load(std::memory_order_seq_cst))
        return;
    // Kept for a repaint when the desktop's theme changes (which hands the kept quota back in).
    if (!last_quota_ || &*last_quota_ != &quota)
        last_quota_ = quota;

    std::optional<Theme> theme;
    if (hooks_.window_theme)
        theme = hooks_.window_theme();
    // Anything but an explicit light theme, including no theme hook or no answer, paints with the
    // dark palette.
    const Palette& palette = theme == Theme::Light ? kLightPalette : kDarkPalette;
    ItemImage image = image_of(paint_strip(strip_paint_of(quota), palette));

    // An existing item is updated in place; a failed tooltip update skips the image update too.
    if (status_area_.has_item()) {
        if (auto set = status_area_.set_tooltip(quota.tooltip); !set.ok()) {
            warn("[tray] the menu bar item could not be redrawn: {}", set.error().message);
            return;
        }
        if (auto set = status_area_.set_image(std::move(image)); !set.ok()) {
            warn("[tray] the menu bar item could not be redrawn: {}", set.error().message);
        }
        return;
    }
    // Reached on the first wanted redraw and on the first one after a removal.
    auto created = status_area_.create_item(std::move(image), quota.tooltip,
                                            [this](const ItemEvent& event) { on_item_event(event); });
    if (!created.ok())
        warn("[tray] the menu bar item could not be redrawn: {}", created.error().message);
}

void MenuBarItem::remove_step(bool visible) {
    // Stored again here so that when two calls cross, the flag ends as the last step run leaves it.
    wanted_.store(visible, std::memory_order_seq_cst);
    if (visible)
        return;
    if (!main_thread_.is_current()) {
        warn("[tray] the menu bar item could not be removed: {}", kOffMainThread);
        return;
    }
    // The panel is hidden before the item it is toggled from goes away.
    if (hooks_.hide_panel)
        hooks_.hide_panel();
    status_area_.remove_item();
    // A removed item comes back with the next quota only, never with a change of theme.
    last_quota_.reset();
}

void MenuBarItem::theme_changed() {
    // Before any quota, or after a removal, there is nothing to repaint.
    if (last_quota_)
        redraw(*last_quota_);
}

void MenuBarItem::on_item_event(const ItemEvent& event) {
    // Only a left-button release counts; presses, other buttons and other event kinds are ignored.
    if (event.kind != ItemEventKind::Click || event.button != MouseButton::Left ||
        event.state != ButtonState::Up) {
        return;
    }
    if (hooks_.toggle_panel)
        hooks_.toggle_panel(event.rect);
}

}  // namespace travik::tray
