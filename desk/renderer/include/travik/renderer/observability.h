// Makes the web views' failures visible on the shell's diagnostic streams:
// - `RENDERER_FAILURE_SCRIPT`: the initialization script of the "main", "signin" and "menubar" windows
//   (top frame only, before the page's scripts); it sends uncaught errors, unhandled rejections and console
//   errors to the command `renderer_report_failure`;
// - `track_page_load`: the application's page-load handler; notes every load and, for each started load,
//   starts a watchdog that reports after the watch delay (20 s) a load that never finished, or a web UI
//   whose commands never reached the core;
// - `report_renderer_gone`: the line for a web view whose web content process ended (recovery.h says how
//   the window comes back).
//
// There is no rate limit: every report, load and termination writes its line.
//
// Thread safety: the handlers may be called from any thread (the window host calls them on its main
// thread); the tracker is shared by the handler and every running watchdog and guards its one pending
// slot with its own lock; watchdogs run wherever the scheduler runs them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace travik::renderer {

// The script text, compiled in from desk/renderer/renderer-failure-script.js.
extern const std::string_view RENDERER_FAILURE_SCRIPT;

inline constexpr std::chrono::milliseconds kLoadWatchDelay = std::chrono::seconds(20);

enum class PageLoadEvent { started, finished };

// The one page load of the application that started most recently and has not been followed by any
// finished load (one slot for all windows).
class RendererLoadTracker {
  public:
    // Takes the next generation (one atomic step, outside the lock) and makes {generation, url} the
    // pending load, dropping any earlier one.
    std::uint64_t begin(std::string url);
    // Clears the pending load, whichever it is.
    void finish();
    // The URL of the pending load when it still has this generation.
    std::optional<std::string> pending_url(std::uint64_t generation) const;

  private:
    struct PendingLoad {
        std::uint64_t generation;
        std::string url;
    };

    std::atomic<std::uint64_t> next_generation_{0};
    mutable std::mutex mutex_;
    std::optional<PendingLoad> pending_;
};

// Runs a task once after a delay (the RPC runtime's timers in the application, a manual clock in tests).
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    virtual void schedule_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// What the page-load handler holds.
struct LoadWatch {
    std::shared_ptr<RendererLoadTracker> tracker;
    std::shared_ptr<Scheduler> scheduler;
    // Reads the application state's `bridge_answered` flag.
    std::function<bool()> bridge_answered;
    std::chrono::milliseconds delay = kLoadWatchDelay;
};

// Notes "[renderer] {Started|Finished} {url} in window {label}", the url's query redacted as a deep link's
// ("?<redacted>"), and so does the watchdog's line. A finished load clears the pending one;
// a started load becomes the pending one and starts its watchdog.
void track_page_load(const LoadWatch& watch, std::string_view window_label, std::string_view url,
                     PageLoadEvent event);

// The watchdog's body, run once the delay has passed: the load of `generation` still pending writes
// "[renderer-load-failed] {url} never finished loading within {delay} s"; otherwise, while no command
// has reached the core, "[renderer-bridge-missing] window main loaded but no command reached the core
// within {delay} s".
void watch_renderer_load(const RendererLoadTracker& tracker, std::uint64_t generation,
                         const std::function<bool()>& bridge_answered, std::chrono::milliseconds delay);

// Writes "[renderer-gone] the web content process of window {label} terminated"; nothing else.
void report_renderer_gone(std::string_view window_label);

// Notes "[renderer] the system's browser opened {link}", or writes "[renderer] the system's browser did not
// open {link}: {failure}", with the link's query or fragment redacted as a deep link's is.
void report_outside_link(std::string_view url, const std::optional<std::string>& failure);

}  // namespace travik::renderer
