// The status area on Linux: a StatusNotifierItem served over the session bus with GDBus.
//
// Creating the item exports the object /StatusNotifierItem (interface org.kde.StatusNotifierItem), owns
// the name "org.kde.StatusNotifierItem-<pid>-<n>" and registers that name with
// org.kde.StatusNotifierWatcher whenever a watcher is (or later becomes) present. The icon is served as raw
// pixels (IconPixmap: ARGB32 in network byte order, straight alpha) and the tooltip as the ToolTip title;
// changes are announced with NewIcon and NewToolTip. Activate(x, y) reaches the event handler as a release
// of the left button at that point, SecondaryActivate as the middle button and ContextMenu as the right
// button. Removing the item releases the name, which is how watchers learn that it is gone.
//
// Without a session bus or without a watcher the item still exists (so updates are kept) but is not
// shown; one "[tray]" note says why, once per process.
//
// Thread safety: construct, use and destroy on the main thread, whose GLib context must be the
// thread-default one there (the global default context, as GTK runs it). D-Bus calls to the item are
// served on that context.
#pragma once

#include <memory>
#include <string>

#include "travik/tray/status_area.h"

namespace travik::tray {

class SniStatusArea final : public StatusArea {
  public:
    // `id` is the item's Id property; `title` its Title (the application's name).
    explicit SniStatusArea(std::string id = "oxlen-quota", std::string title = "Oxlen");
    ~SniStatusArea() override;

    SniStatusArea(const SniStatusArea&) = delete;
    SniStatusArea& operator=(const SniStatusArea&) = delete;

    bool has_item() const override;
    Result<void> create_item(ItemImage image, std::string tooltip, ItemEventHandler on_event) override;
    Result<void> set_tooltip(std::string tooltip) override;
    Result<void> set_image(ItemImage image) override;
    void remove_item() override;

    // The bus name the item is served under while it exists on the bus; empty otherwise.
    std::string bus_name() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// The IconPixmap bytes of an RGBA image: per pixel alpha, red, green, blue (ARGB32, network byte order).
std::vector<std::uint8_t> argb32_network_order(const ItemImage& image);

}  // namespace travik::tray
