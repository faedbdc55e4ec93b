// The seam between the quota item's logic and the desktop's status area: one item per process, looked up
// by its identifier each time, created with an image, a tooltip and an event handler, then updated or
// removed. The Linux implementation is `SniStatusArea` (StatusNotifierItem over D-Bus).
//
// Thread safety: every member is called on the main thread only; the event handler is called there too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "travik/base/result.h"

namespace travik::tray {

// The item's image: RGBA, straight alpha, rows top to bottom.
struct ItemImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Positions and sizes as the desktop reports them: physical (device) pixels or logical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
};

// The item's rectangle on screen; (x, y) is its top-left corner.
struct IconRect {
    std::variant<PhysicalPosition, LogicalPosition> position;
    std::variant<PhysicalSize, LogicalSize> size;
};

enum class ItemEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct ItemEvent {
    ItemEventKind kind = ItemEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    IconRect rect;
};

using ItemEventHandler = std::function<void(const ItemEvent&)>;

class StatusArea {
  public:
    virtual ~StatusArea() = default;

    // Whether the item exists (it may exist without being shown, when the desktop has no status area).
    virtual bool has_item() const = 0;
    virtual Result<void> create_item(ItemImage image, std::string tooltip, ItemEventHandler on_event) = 0;
    virtual Result<void> set_tooltip(std::string tooltip) = 0;
    virtual Result<void> set_image(ItemImage image) = 0;
    // Removes the item; removing an absent item does nothing.
    virtual void remove_item() = 0;
};

}  // namespace travik::tray
