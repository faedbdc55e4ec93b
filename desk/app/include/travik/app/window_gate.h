// The window gate: the user sees either the work window "main" (the core says the user may enter) or the
// sign-in window "signin". A swap opens (or reuses) the wanted window, shows and focuses it, destroys the
// other one, waits until the window host has let go of it, and closes the start-up splash.
//
// Both windows carry the renderer failure reporting script and the profile's web-view data store, and are
// titled by the environment kind ("Oxlen — Dev", "Oxlen — Release", "Oxlen"), all read from the
// `AppState` in the window host's state store.
//
// Every failure is a diagnostic line; nothing here fails towards its caller:
//   note "[auth] the gate is moving to the {label} window"            at the start of every swap
//   warn "[auth] the {label} window could not be opened: {why}"       the swap stops here
//   warn "[auth] the {label} window refused to show: {why}"
//   warn "[auth] the {label} window refused to close: {why}"          the destroy could not be delivered
//   warn "[auth] the {label} window is still registered 2 s after it was released"
//   note "[auth] the gate is on the {label} window"                   at the end of every swap
//   warn "[startup] the {label} window refused to close: {why}"       from `close_window`
//
// Threading contract: `apply_auth_gate_to_windows` blocks its caller for the swap (up to about 2 s beyond
// the window work) and must not run on the window host's main thread, which carries the window work out;
// swaps are serialised by one process-wide lock. `open_main_window` and `close_window` may be called from
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/config/manifest.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/webshell/application.h"

namespace travik::app {

inline constexpr std::string_view kWorkWindow = "main";
inline constexpr std::string_view kSignInWindow = "signin";
inline constexpr std::string_view kSplashWindow = "splash";
inline constexpr std::string_view kSignInPage = "index.html?window=signin";

// The profile's data-store identifier in the window host's terms.
webshell::DataStoreId webview_data_store(const platform::DataStoreIdentifier& identifier);

// Makes sure the window "main" exists, built from the manifest's "main" definition with the environment's
// title, the renderer failure script and the data store. Neither shows nor focuses it. Fails with
// "the application manifest declares no \"main\" window" or the window host's error.
Result<void> open_main_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                              const platform::DataStoreIdentifier& data_store,
                              const config::ApplicationManifest& manifest = config::application_manifest());

// Makes sure the window "signin" exists: the sign-in page, 960 × 820 (at least 640 × 620), resizable,
// centred, kept inside the work area.
Result<void> open_signin_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                                const platform::DataStoreIdentifier& data_store);

// Sends the window a close request (as its close button would), if it exists.
void close_window(const webshell::AppHandle& app, std::string_view label);

// One swap towards "main" (entitled) or "signin".
void apply_auth_gate_to_windows(const webshell::AppHandle& app, bool entitled,
                                const config::ApplicationManifest& manifest = config::application_manifest());

}  // namespace travik::app
