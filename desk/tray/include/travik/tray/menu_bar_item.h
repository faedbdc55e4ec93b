// The quota item's behaviour: "tray.applyQuota" repaints it (creating it when missing) and
// "tray.setVisible" allows or forbids it (forbidding hides the panel and removes the item). The gateway's
// `apply_quota` and `set_tray_visible` callbacks call `apply` and `set_visible`; both copy their input,
// post a step to the main thread and return at once.
//
// One `MenuBarItem` exists per process. Its wanted flag starts true; false means repaints are skipped.
// Every diagnostic is one "[tray] ..." warning line; nothing is reported back to the core.
//
// Thread safety: `apply` and `set_visible` may be called from any thread. The posted steps, the status
// area, the hooks and the item's event handler run on the main thread, one at a time in posting order. The
// wanted flag is the only state shared across threads (a sequentially consistent atomic). The item must
// outlive the steps it posted; it lives as long as the process.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "travik/tray/main_thread.h"
#include "travik/tray/quota.h"
#include "travik/tray/status_area.h"

namespace travik::tray {

inline constexpr const char* kItemIdentifier = "oxlen-quota";

enum class Theme { Light, Dark };

class MenuBarItem {
  public:
    struct Hooks {
        // The theme the item is painted for (the desktop's colour scheme); none when nothing answers (the
        // dark palette is then used). Called on the main thread.
        std::function<std::optional<Theme>()> window_theme;
        // Opens or closes the panel under the item (a release of the left button on the item).
        std::function<void(const IconRect&)> toggle_panel;
        // Hides the panel (before the item is removed).
        std::function<void()> hide_panel;
    };

    MenuBarItem(MainThread& main_thread, StatusArea& status_area, Hooks hooks);

    MenuBarItem(const MenuBarItem&) = delete;
    MenuBarItem& operator=(const MenuBarItem&) = delete;

    // Any thread: posts the repaint of `quota`.
    void apply(MenuBarQuota quota);
    // Any thread: stores the flag at once, then posts the removal step.
    void set_visible(bool visible);

    bool wanted() const noexcept { return wanted_.load(std::memory_order_seq_cst); }

    // The steps that `apply` and `set_visible` post. They check that they run on the main thread and
    // otherwise write a warning instead of acting.
    void redraw(const MenuBarQuota& quota);
    void remove_step(bool visible);

    // The item's event handler: a release of the left button toggles the panel; every other event is
    // ignored.
    void on_item_event(const ItemEvent& event);

    // Main thread: the theme that `window_theme` answers has changed; the last quota is painted again.
    void theme_changed();

  private:
    MainThread& main_thread_;
    StatusArea& status_area_;
    Hooks hooks_;
    std::atomic<bool> wanted_{true};
    std::optional<MenuBarQuota> last_quota_;  // main thread
};

}  // namespace travik::tray
