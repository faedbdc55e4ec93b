/*
 * Runs the window host's setup hook. It opens the splash (not in smoke runs), prepares the web
 * view and refuses to start on a data-directory or Node problem. Then it wires the core: the
 * terminals' UI emitter, the native surfaces and window gateway, and the supervisor with the
 * shell's handlers. Signal teardown is installed before the boot task is spawned. That task comes
 * last, after the gateway has its supervisor, so its first "app.boot" call has a core to reach.
 */
#include "travik/app/setup.h"

#include "travik/app/core_command.h"
#include "travik/app/process_exit.h"
#include "travik/app/refusal.h"
#include "travik/app/window_gate.h"
#include "travik/base/diagnostics.h"
#include "travik/broadcast/host_adapters.h"
#include "travik/rpc/signal_teardown.h"
#include "travik/rpc/supervisor.h"
#include "travik/shell_methods/method_table.h"

namespace travik::app {

// The splash is fixed at 420 × 160, undecorated and centred, and uses the same data store as the
// other windows.
Result<void> open_splash_window(const webshell::AppHandle& app, platform::AppEnvironment environment,
                                const platform::DataStoreIdentifier& data_store) {
    webshell::WindowDefinition splash;
    splash.label = std::string(kSplashWindow);
    splash.url = webshell::WindowUrl::custom(std::string(kSplashPage));
    splash.title = std::string(platform::window_title(environment));
    splash.inner_size = {420, 160};
    splash.resizable = false;
    splash.decorations = false;
    splash.center = true;
    splash.data_store_identifier = webview_data_store(data_store);
    auto created = app.create_window(std::move(splash));
    if (!created.ok())
        return Error{created.error()};
    return {};
}

void run_setup_hook(webshell::AppHandle& app, SetupInputs& in) {
    if (!in.smoke_run) {
        if (auto opened = open_splash_window(app, in.environment, in.data_store); !opened.ok())
            warn("[startup] the splash window did not open: {}", opened.error().message);
    }
    // The work and sign-in windows' web view starts its processes now, while the core boots, so that
    // whichever window the gate opens loads its page without waiting for them. After the splash, which
    // shares the store: the first window of a store takes the view prepared for it.
    if (!in.data_directory_refusal && !in.node_refusal)
        app.prepare_web_view(webview_data_store(in.data_store));

    // A data-directory refusal wins over a Node refusal, so only the first problem is shown.
    // Returning skips all core wiring, so no core is supervised.
    if (in.data_directory_refusal) {
        refuse_to_start(app, *in.data_directory_refusal, in.smoke_run, in.prevent_exit);
        return;
    }
    if (in.node_refusal) {
        refuse_to_start(app, *in.node_refusal, in.smoke_run, in.prevent_exit);
        return;
    }

    auto emit = broadcast::make_emit_callback(broadcast::page_emitter(app));
    in.terminals->install_ui_emitter([emit](const std::string& event, nlohmann::json payload) {
        broadcast::emit_or_warn(emit, event, std::move(payload));
    });

    rpc::SidecarCommand command =
        sidecar_command(in.node_runtime, in.core_script,
                        platform::child_environment_pairs(in.login_environment), in.paths.application_root);

    auto surfaces = NativeSurfaces::create(app, webview_data_store(in.data_store));
    // The surfaces are published through `in.surfaces` as well as captured by the window gateway
    // below.
    in.surfaces->surfaces.store(surfaces);
    auto windows = std::make_shared<const shell_methods::WindowGateway>(native_window_gateway(app, surfaces));

    rpc::SupervisorConfig config = supervisor_config(
        std::move(command), shell_methods::shell_handlers(in.terminals, std::move(windows)));
    // This may be null when the early start failed.
    config.started_core = std::move(in.started_core);
    auto supervisor = rpc::Supervisor::start(in.runtime->executor(), std::move(config));
    in.gateway->start(std::move(supervisor));

    // A signal runs the same coordinator with BeforeQuit and then asks for exit 0. An
    // already-started teardown makes `run` return at once.
    rpc::install_signal_teardown(
        *in.runtime, [coordinator = in.coordinator] { return coordinator->run(TeardownReason::BeforeQuit); },
        [app] { exit_or_end(app, 0); });

    BootInputs boot;
    boot.gateway = in.gateway;
    boot.runtime = in.runtime;
    boot.paths = in.paths;
    boot.environment = std::move(in.login_environment);
    // Two separate environments are moved: one goes into the "app.boot" payload, the other into
    // the smoke check.
    boot.smoke_environment = std::move(in.login_environment_copy);
    boot.shell_executable_path = in.shell_executable_path;
    boot.launch_deep_link = in.launch_deep_link;
    boot.prevent_exit = in.prevent_exit;
    boot.data_store = in.data_store;
    boot.smoke_run = in.smoke_run;
    boot.environment_kind = in.environment;
    boot.smoke_scope = in.smoke_scope;
    // This lets the boot task tell a shutdown-cut boot from a real failure.
    boot.shutting_down = [coordinator = in.coordinator] { return coordinator->started(); };
    in.runtime->spawn(run_boot_task(app, std::move(boot)), "the boot task");
}

}  // namespace travik::app
