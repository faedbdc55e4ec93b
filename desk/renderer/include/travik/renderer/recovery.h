// What becomes of a window whose web content process ended. The page is gone with its process, while the
// terminals it showed live on in the shell; so the window loads its page again, and the new page replays
// their output. A page that ends its own process every time it loads must not loop: past
// `kReloadsPerPeriod` reloads of one window within `kReloadPeriod`, the window shows the failure view
// instead, whose "Recarregar" loads the page again when the person asks for it.
//
// Thread safety: `RendererRecovery` may be used from any thread (the window host calls its handler on the
// main thread); its record of reloads is guarded by its own lock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace travik::renderer {

inline constexpr int kReloadsPerPeriod = 3;
inline constexpr std::chrono::seconds kReloadPeriod{60};

enum class RecoveryStep { reload, failure_view };

// The reloads of each window (by label) within the last period.
class RendererRecovery {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RendererRecovery(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // The step for a window whose process just ended: a reload, counted for the window, while fewer than
    // `kReloadsPerPeriod` of its reloads fall within the last `kReloadPeriod`; otherwise the failure view.
    RecoveryStep after_termination(std::string_view window_label);

  private:
    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>, std::less<>> reloads_;
};

// The failure view a window shows in place of its page: the web UI's root failure view ("A interface
// encontrou um erro e não pôde continuar.", the reason, the hint and "Recarregar"), as one self-contained
// document that loads nothing, so that it shows even when the page itself is what fails.
std::string failure_view_document();

}  // namespace travik::renderer
