// The desktop's colour scheme, which the quota item's palette follows. Where the freedesktop settings
// portal answers "org.freedesktop.appearance" "color-scheme" with a preference (1 dark, 2 light), that
// decides; otherwise (no portal, or "no preference") GTK's dark-theme preference
// ("gtk-application-prefer-dark-theme") does; without a GTK display there is no answer at all.
//
// The portal is asked and listened to over the session bus without blocking; until it answers, GTK's
// preference stands. Every change of the answer is announced.
//
// Thread safety: main thread only (the one that runs the default GLib context); the change callback runs
// there too.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "travik/tray/menu_bar_item.h"

namespace travik::tray {

class DesktopTheme {
  public:
    // Starts watching the portal and GTK's settings. `on_change` runs whenever `current` changes.
    explicit DesktopTheme(std::function<void()> on_change);
    ~DesktopTheme();

    DesktopTheme(const DesktopTheme&) = delete;
    DesktopTheme& operator=(const DesktopTheme&) = delete;

    std::optional<Theme> current() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace travik::tray
