/*
 * Moves the program between its sign-in window and its work window, depending on whether the user
 * is entitled. apply_auth_gate_to_windows reads the environment and data store from AppState,
 * falling back to the defaults when no state is attached. It opens the target window if it is
 * missing, shows and focuses it, and destroys the other window. It then polls until the shell
 * stops listing that window, and finally closes the splash window. The two open functions do
 * nothing when a window with their label already exists, and the gate_swaps mutex makes whole
 * swaps run one at a time.
 */
#include "travik/app/window_gate.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "travik/app/app_state.h"
#include "travik/base/diagnostics.h"
#include "travik/config/host_adapters.h"
#include "travik/renderer/observability.h"

namespace travik::app {
namespace {

// Held from the first step of a swap to the last, so that swaps from the boot task and from the core run
// one after the other. It guards no data: a swap that ended abnormally releases it like any other.
std::mutex gate_swaps;

// The released window is checked every 20 ms for up to 2 s, so about 100 checks, before the swap
// stops waiting and logs a warning.
constexpr auto kReleaseWait = std::chrono::seconds(2);
constexpr auto kReleasePoll = std::chrono::milliseconds(20);

// These are the values a swap needs from AppState, with defaults kept when the app carries no
// state.
struct GateSettings {
    platform::AppEnvironment environment = platform::AppEnvironment::Production;
    platform::DataStoreIdentifier data_store{};
};

// When app.state<AppState>() yields nothing, the defaults above come back unchanged, so a swap
// still opens windows, in the production environment.
GateSettings gate_settings(const webshell::AppHandle& app) {
    GateSettings settings;
    if (auto state = app.state<AppState>()) {
        settings.environment = state->environment;
        settings.data_store = state->data_store_identifier;
    }
    return settings;
}

// Sleeps until `deadline`, continuing after an early wake-up for the time that is left.
void sleep_until(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}

}  // namespace

// Copies the identifier's bytes in order into the webview's id type. std::copy does no bounds
// check, so the destination must hold at least as many bytes as the identifier.
webshell::DataStoreId webview_data_store(const platform::DataStoreIdentifier& identifier) {
    webshell::DataStoreId id{};
    std::copy(identifier.begin(), identifier.end(), id.begin());
    return id;
}

// Builds the work window from the manifest's definition for kWorkWindow. It then replaces the
// title with the environment's title, adds the renderer-failure init script and binds the given
// data store. It returns success without doing anything when that label is already registered, and
// an error when the manifest lacks the definition or creation fails.
Result<void> open_main_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                              const platform::DataStoreIdentifier& data_store,
                              const config::ApplicationManifest& manifest) {
    if (app.window(kWorkWindow))
        return {};
    const config::WindowDefinition* definition = manifest.find_window(kWorkWindow);
    if (definition == nullptr)
        return make_error("the application manifest declares no \"{}\" window", kWorkWindow);
    webshell::WindowDefinition window = config::to_window_definition(*definition);
    window.title = std::string(platform::window_title(environment));
    window.init_scripts.emplace_back(renderer::RENDERER_FAILURE_SCRIPT);
    window.data_store_identifier = webview_data_store(data_store);
    auto created = app.create_window(std::move(window));
    if (!created.ok())
        return Error{created.error()};
    return {};
}

// Builds the sign-in window in code rather than from the manifest: 960×820 inside, never smaller
// than 640×620, centred and kept on screen. It gets the same title, init script and data store
// handling as the work window.
Result<void> open_signin_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                                const platform::DataStoreIdentifier& data_store) {
    if (app.window(kSignInWindow))
        return {};
    webshell::WindowDefinition window;
    window.label = std::string(kSignInWindow);
    window.url = webshell::WindowUrl::app(std::string(kSignInPage));
    window.title = std::string(platform::window_title(environment));
    window.inner_size = {960, 820};
    window.min_width = 640;
    window.min_height = 620;
    window.resizable = true;
    window.center = true;
    window.prevent_overflow = true;
    window.init_scripts.emplace_back(renderer::RENDERER_FAILURE_SCRIPT);
    window.data_store_identifier = webview_data_store(data_store);
    auto created = app.create_window(std::move(window));
    if (!created.ok())
        return Error{created.error()};
    return {};
}

// A missing window is ignored and a refusal to close is only logged, so callers carry on in both
// cases.
void close_window(const webshell::AppHandle& app, std::string_view label) {
    auto window = app.window(label);
    if (!window)
        return;
    if (auto closed = window->close(); !closed.ok())
        warn("[startup] the {} window refused to close: {}", label, closed.error().message);
}

void apply_auth_gate_to_windows(const webshell::AppHandle& app, bool entitled,
                                const config::ApplicationManifest& manifest) {
    std::lock_guard swap(gate_swaps);
    const GateSettings settings = gate_settings(app);
    // When entitled, the work window is the target and the sign-in window is released; otherwise
    // the roles are swapped.
    const std::string_view target = entitled ? kWorkWindow : kSignInWindow;
    const std::string_view released = entitled ? kSignInWindow : kWorkWindow;
    note("[auth] the gate is moving to the {} window", target);

    // Records whether this swap created the target, which decides below whether the target is
    // shown and focused.
    bool newly_opened = false;
    if (!app.window(target)) {
        auto opened = entitled ? open_main_window(app, settings.environment, settings.data_store, manifest)
                               : open_signin_window(app, settings.environment, settings.data_store);
        // A failed open returns before anything else is touched, so the released window and the
        // splash both stay as they were.
        if (!opened.ok()) {
            warn("[auth] the {} window could not be opened: {}", target, opened.error().message);
            return;
        }
        newly_opened = true;
    }

    // A target that was already open while the other window is gone is left as it is: showing and
    // focusing it again would pull it in front of whatever the user is doing.
    if (newly_opened || app.window(released)) {
        if (auto window = app.window(target)) {
            // A failed show is logged, but the swap goes on, and the result of focus is ignored.
            if (auto shown = window->show(); !shown.ok())
                warn("[auth] the {} window refused to show: {}", target, shown.error().message);
            (void)window->focus();
        }
    }

    if (auto window = app.window(released)) {
        // The wait only happens after a successful destroy. The loop ends as soon as the label is
        // no longer registered, or after kReleaseWait with a warning, so this step holds the mutex
        // for about two seconds at most.
        if (auto destroyed = window->destroy(); !destroyed.ok()) {
            warn("[auth] the {} window refused to close: {}", released, destroyed.error().message);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
            while (app.window(released)) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    warn("[auth] the {} window is still registered {} s after it was released", released,
                         std::chrono::duration_cast<std::chrono::seconds>(kReleaseWait).count());
                    break;
                }
                sleep_until(std::chrono::steady_clock::now() + kReleasePoll);
            }
        }
    }

    // The splash is closed on every swap that got past the open step, including one where the
    // target was already open.
    close_window(app, kSplashWindow);
    note("[auth] the gate is on the {} window", target);
}

}  // namespace travik::app
