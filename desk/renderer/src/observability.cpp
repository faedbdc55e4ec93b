#include "travik/renderer/observability.h"

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/platform/single_instance.h"
#include "travik_renderer_script.h"

namespace travik::renderer {
namespace {

// "20" for the real delay; shortened delays in tests keep their fraction ("0.05").
std::string seconds_text(std::chrono::milliseconds delay) {
    return fmt::format("{}", std::chrono::duration<double>(delay).count());
}

}  // namespace

constexpr std::string_view RENDERER_FAILURE_SCRIPT = kGeneratedRendererFailureScript;

std::uint64_t RendererLoadTracker::begin(std::string url) {
    const std::uint64_t generation = next_generation_.fetch_add(1);
    std::lock_guard lock(mutex_);
    pending_ = PendingLoad{generation, std::move(url)};
    return generation;
}

void RendererLoadTracker::finish() {
    std::lock_guard lock(mutex_);
    pending_.reset();
}

std::optional<std::string> RendererLoadTracker::pending_url(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->generation == generation)
        return pending_->url;
    return std::nullopt;
}

void track_page_load(const LoadWatch& watch, std::string_view window_label, std::string_view url,
                     PageLoadEvent event) {
    // A window's address may be a sign-in or callback address whose query carries a code; it is written the
    // way deep links are, with the query redacted.
    note("[renderer] {} {} in window {}", event == PageLoadEvent::started ? "Started" : "Finished",
         platform::describe_deep_link(url), window_label);
    if (event == PageLoadEvent::finished) {
        watch.tracker->finish();
        return;
    }
    const std::uint64_t generation = watch.tracker->begin(std::string(url));
    watch.scheduler->schedule_after(
        watch.delay, [tracker = watch.tracker, generation, bridge = watch.bridge_answered,
                      delay = watch.delay] { watch_renderer_load(*tracker, generation, bridge, delay); });
}

void watch_renderer_load(const RendererLoadTracker& tracker, std::uint64_t generation,
                         const std::function<bool()>& bridge_answered, std::chrono::milliseconds delay) {
    if (const auto url = tracker.pending_url(generation)) {
        warn("[renderer-load-failed] {} never finished loading within {} s",
             platform::describe_deep_link(*url), seconds_text(delay));
        return;
    }
    // Whichever window's load started this watchdog, the web UI that must reach the core is the work
    // window's, so the line always names "main".
    if (!bridge_answered || !bridge_answered()) {
        warn("[renderer-bridge-missing] window main loaded but no command reached the core within {} s",
             seconds_text(delay));
    }
}

void report_renderer_gone(std::string_view window_label) {
    warn("[renderer-gone] the web content process of window {} terminated", window_label);
}

void report_outside_link(std::string_view url, const std::optional<std::string>& failure) {
    if (failure)
        warn("[renderer] the system's browser did not open {}: {}", platform::describe_deep_link(url),
             *failure);
    else
        note("[renderer] the system's browser opened {}", platform::describe_deep_link(url));
}

}  // namespace travik::renderer
