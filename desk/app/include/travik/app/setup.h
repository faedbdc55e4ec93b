// The setup hook: the second half of start-up, run once by the window host on its main thread when the
// event loop starts and before any window of the application exists.
//
// In this order it opens the splash window (not in smoke runs); starts the web processes of the work and
// sign-in windows ahead of them (not when it refuses to start); refuses to start when start-up remembered
// a problem the user must see (the data-directory problem before the Node one) and then does nothing else;
// installs the web UI event emitter into the terminal runtime; builds the core's command line, the native
// surfaces, the `WindowGateway` and the table of the methods the shell serves to the core; and starts,
// in this order, the supervisor's manager task, the gateway's lifecycle logger, the signal task and the
// boot task. It never waits for any of them.
//
// Threading contract: `run_setup_hook` runs on the main thread, once.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "travik/app/boot.h"
#include "travik/app/shutdown.h"
#include "travik/app/window_gateway.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/data_directory.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/platform/login_shell_environment.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/terminals/runtime.h"
#include "travik/webshell/application.h"

namespace travik::app {

inline constexpr std::string_view kSplashPage = "travik-splash://localhost";

// Where the menu-bar panel commands find the panel, which the setup hook builds after the commands exist.
struct NativeSurfacesSlot {
    std::atomic<std::shared_ptr<NativeSurfaces>> surfaces;
};

struct SetupInputs {
    bool smoke_run = false;
    platform::SmokeScope smoke_scope = platform::SmokeScope::Full;
    platform::AppEnvironment environment = platform::AppEnvironment::Production;
    std::optional<std::string> data_directory_refusal;
    std::optional<std::string> node_refusal;
    std::filesystem::path node_runtime;  // empty when there is none (then `node_refusal` is set)
    std::filesystem::path core_script;
    // The core's process when start-up already started it (never with a refusal), for the first boot.
    std::shared_ptr<rpc::StartedCore> started_core;
    platform::ApplicationPaths paths;
    platform::LoginShellEnvironment login_environment;
    platform::LoginShellEnvironment login_environment_copy;
    std::string shell_executable_path;
    std::optional<std::string> launch_deep_link;
    platform::DataStoreIdentifier data_store{};
    std::shared_ptr<std::atomic<bool>> prevent_exit;
    std::shared_ptr<rpc::RpcRuntime> runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;
    std::shared_ptr<terminals::TerminalRuntime> terminals;
    std::shared_ptr<ShutdownCoordinator> coordinator;
    std::shared_ptr<NativeSurfacesSlot> surfaces;
};

// The splash window: "travik-splash://localhost", 420 × 160, not resizable, undecorated, centred. It is
// built with the profile's data store, like the work and sign-in windows, so that the application keeps one
// web context and one network process: a store of its own would keep a second network process for the
// rest of the run, long after the splash has gone.
Result<void> open_splash_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                                const platform::DataStoreIdentifier& data_store);

void run_setup_hook(webshell::AppHandle& app, SetupInputs& inputs);

}  // namespace travik::app
