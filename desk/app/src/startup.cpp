#include "travik/app/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "travik/app/app_state.h"
#include "travik/app/core_command.h"
#include "travik/app/launch_arguments.h"
#include "travik/app/process_exit.h"
#include "travik/app/run_events.h"
#include "travik/app/setup.h"
#include "travik/app/shutdown.h"
#include "travik/assets/scheme_handler.h"
#include "travik/assets/web_ui.h"
#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"
#include "travik/base/thread_name.h"
#include "travik/base/utf8.h"
#include "travik/commands/host_adapters.h"
#include "travik/config/application_context.h"
#include "travik/config/host_adapters.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/data_directory.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/platform/environment_snapshot.h"
#include "travik/platform/login_shell_environment.h"
#include "travik/platform/runtime_target.h"
#include "travik/platform/single_instance.h"
#include "travik/platform/splash_page.h"
#include "travik/platform/user_data_profile.h"
#include "travik/renderer/asio_scheduler.h"
#include "travik/renderer/host_adapters.h"
#include "travik/rpc/runtime.h"
#include "travik/terminals/commands.h"
#include "travik/terminals/runtime.h"
#include "travik/webshell/application.h"

namespace travik::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The application context is built on a thread of its own with a large stack: the embedded tables it
// walks are big, and the main thread's stack size is whatever the desktop gave the process.
config::ApplicationContext build_context_on_startup_thread() {
    struct Job {
        std::optional<Result<config::ApplicationContext>> result;
        std::optional<std::string> panic;
    } job;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto& work = *static_cast<Job*>(argument);
            set_current_thread_name("travik-appctx");
            try {
                work.result.emplace(config::build_application_context(assets::web_ui_table()));
            } catch (const std::exception& e) {
                work.panic = e.what();
            } catch (...) {
                work.panic = "an unknown exception";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        warn("[startup] unable to create thread with 8MiB stack: {}", system_error_text(created));
        end_process(101);
    }
    pthread_join(thread, nullptr);

    if (job.panic) {
        warn("[startup] the generated application context panicked during its creation: {}", *job.panic);
        end_process(101);
    }
    if (!job.result || !job.result->ok()) {
        warn("[startup] the generated application context could not be created: {}",
             job.result ? job.result->error().message : std::string("no result"));
        end_process(101);
    }
    return std::move(*job.result).value();
}

bool has_display(const platform::EnvironmentSnapshot& snapshot) {
    for (std::string_view name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (auto value = platform::variable(snapshot, name); value && !value->empty())
            return true;
    }
    return false;
}

webshell::SchemeResponse splash_response(const webshell::SchemeRequest&) {
    const platform::SplashResponse page = platform::splash_page_response();
    webshell::SchemeResponse response;
    response.status = page.status;
    for (const auto& [name, value] : page.headers)
        response.headers.emplace_back(std::string(name), std::string(value));
    response.body = std::string(page.body);
    return response;
}

std::string reported_executable(const platform::EnvironmentSnapshot& snapshot,
                                const std::filesystem::path& executable) {
    if (auto appimage = platform::variable(snapshot, "APPIMAGE");
        appimage && !trim_white_space(*appimage).empty())
        return std::string(*appimage);
    return platform::path_to_string(executable);
}

// What the launch gave the process: its environment, read once (every later step reads this map, never the
// live environment), the deep link among its arguments and the smoke flags.
struct Launch {
    platform::EnvironmentSnapshot snapshot;
    std::optional<std::string> deep_link;
    bool smoke_run = false;
    platform::SmokeScope smoke_scope = platform::SmokeScope::Full;
    // A smoke run without a display keeps its windows as records.
    bool headless = false;
};

Launch read_launch(int argc, char** argv) {
    Launch launch;
    launch.snapshot = platform::take_environment_snapshot();
    launch.deep_link =
        find_launch_deep_link(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    launch.smoke_run = platform::is_smoke_run(launch.snapshot);
    launch.smoke_scope = platform::smoke_scope(launch.snapshot);
    launch.headless = !has_display(launch.snapshot) && launch.smoke_run;
    return launch;
}

// Who this process is and where it lives: the environment kind, the profile, the executable, the application
// layout and the profile's data folders (or why there are none).
struct Placement {
    platform::AppEnvironmentResolution environment;
    platform::UserDataProfile profile;
    std::filesystem::path executable;
    platform::ApplicationLayout layout;
    platform::ApplicationPaths paths;
    std::optional<std::string> data_directory_refusal;
};

Placement resolve_placement(const Launch& launch, std::string_view bundle_identifier) {
    Placement placement;
    placement.environment =
        platform::resolve_environment_kind(launch.snapshot, bundle_identifier, std::nullopt);
    if (placement.environment.warning)
        warn("[environment] {}", *placement.environment.warning);
    placement.profile = platform::resolve_profile(launch.snapshot, placement.environment.environment);
    if (placement.profile.warning)
        warn("[storage] {}", *placement.profile.warning);

    placement.executable = platform::current_executable_path();
    placement.layout = platform::application_layout(placement.executable);

    const std::string home = platform::home_directory(launch.snapshot);
    platform::ResolvedPaths resolved = platform::resolve_paths(
        launch.snapshot, placement.profile.name, home, placement.layout, std::string(config::kVersion));
    if (auto line = platform::data_directory_warning_line(resolved.choice))
        warn(*line);
    placement.data_directory_refusal = platform::data_directory_refusal_text(resolved.choice);
    placement.paths = std::move(resolved.paths);
    return placement;
}

// One instance per profile: a busy profile hands the launch's deep link to the running instance and the
// process ends with status 0. The lock is held until the process ends.
void claim_profile_or_hand_over(const Launch& launch, const Placement& placement) {
    static std::optional<platform::SingleInstanceLock> held_lock;
    platform::ProfileClaim claim =
        platform::claim_profile(placement.profile, placement.paths.user_data_directory, launch.smoke_run);
    if (claim.busy()) {
        platform::report_busy_profile(placement.paths.user_data_directory, launch.deep_link,
                                      *claim.busy_message);
        end_process(0);
    }
    held_lock = std::move(claim.lock);
}

// What the core runs with: the login-shell environment, the Node runtime (or why there is none) and the
// core's script.
struct CoreInputs {
    platform::LoginShellEnvironment login_environment;
    std::filesystem::path node_runtime;
    std::optional<std::string> node_refusal;
    std::filesystem::path core_script;
};

// Prints the summary, then finds the login-shell environment and the Node runtime. The login shell's probe
// and the runtime's version check start programs and wait for them, so they run on threads of their own
// while this thread loads the window toolkit. The check needs the login shell's PATH only when it has to
// search it for "node"; that one case is checked again once the probe is done. The lines come out in their
// order all the same.
CoreInputs find_login_environment_and_node(const Launch& launch, const Placement& placement) {
    const platform::EnvironmentSnapshot& snapshot = launch.snapshot;
    note(platform::startup_summary_line(placement.environment, placement.profile,
                                        placement.paths.user_data_directory, placement.layout));
    const std::filesystem::path bundled_node = platform::bundled_node_runtime_path(placement.executable);
    auto login_probe = std::async(std::launch::async, [&snapshot] {
        return platform::resolve_environment(snapshot, platform::home_directory(snapshot));
    });
    auto node_check =
        std::async(std::launch::async, [&snapshot, &bundled_node, packaged = placement.layout.packaged] {
            return platform::resolve_node_runtime(snapshot, "", bundled_node, packaged);
        });
    if (!launch.headless) {
        // A failure shows again, and is reported, when the application is built.
        (void)webshell::load_toolkit(std::string(config::kPackageName));
    }
    CoreInputs inputs;
    inputs.login_environment = login_probe.get();
    note(platform::environment_note_line(inputs.login_environment));

    auto node = node_check.get();
    if (auto* failure = std::get_if<platform::NodeRuntimeFailure>(&node);
        failure && std::holds_alternative<platform::NoInterpreterOnPath>(*failure))
        node = platform::resolve_node_runtime(snapshot, inputs.login_environment.path_value, bundled_node,
                                              placement.layout.packaged);
    if (auto* found = std::get_if<platform::NodeRuntime>(&node)) {
        note(platform::node_runtime_note_line(*found));
        inputs.node_runtime = found->path;
    } else {
        const auto& failure = std::get<platform::NodeRuntimeFailure>(node);
        warn(platform::node_runtime_failure_line(failure));
        inputs.node_refusal = platform::node_runtime_failure_message(
            failure, inputs.login_environment.searched_directories.size(),
            platform::name(inputs.login_environment.source));
    }
    inputs.core_script = platform::resolve_sidecar_entry(snapshot, placement.layout);
    return inputs;
}

// The runtime objects every part shares for the rest of the process.
struct SharedObjects {
    std::shared_ptr<rpc::RpcRuntime> runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;  // started by the setup hook
    std::shared_ptr<rpc::StartedCore> started_core;
    std::shared_ptr<terminals::TerminalRuntime> terminals;
    std::shared_ptr<ShutdownCoordinator> coordinator;
    std::shared_ptr<renderer::RendererLoadTracker> tracker;
    std::shared_ptr<std::atomic<bool>> prevent_exit;
    platform::DataStoreIdentifier data_store{};
};

SharedObjects create_shared_objects(const Launch& launch, const Placement& placement,
                                    const CoreInputs& core) {
    SharedObjects shared;
    auto created_runtime = rpc::RpcRuntime::create();
    if (!created_runtime.ok()) {
        warn("[startup] the RPC runtime must start: {}", created_runtime.error().message);
        end_process(101);
    }
    shared.runtime = std::move(created_runtime).value();
    shared.gateway = rpc::SidecarGateway::create(shared.runtime);

    // The core's process starts now, so that Node loads while the window host and its web view do; the
    // supervisor's first boot speaks to it (same command, environment and folder as the setup hook's).
    // Not when the setup hook is going to refuse to start.
    if (!placement.data_directory_refusal && !core.node_refusal) {
        shared.started_core =
            start_core_early(sidecar_command(core.node_runtime, core.core_script,
                                             platform::child_environment_pairs(core.login_environment),
                                             placement.paths.application_root),
                             shared.runtime->executor());
    }

    terminals::TerminalRuntimeConfig terminal_config;
    terminal_config.bin_directory = platform::path_to_string(placement.paths.tool_directory);
    terminal_config.default_working_directory = decode_utf8_lossy(platform::home_directory(launch.snapshot));
    terminal_config.base_environment = platform::child_environment_pairs(core.login_environment);
    shared.terminals = terminals::TerminalRuntime::start(shared.gateway, std::move(terminal_config));

    shared.coordinator =
        std::make_shared<ShutdownCoordinator>(shared.gateway, terminal_shutdown_of(shared.terminals),
                                              shared.runtime, ShutdownCoordinator::Options{});
    shared.tracker = std::make_shared<renderer::RendererLoadTracker>();
    shared.prevent_exit = std::make_shared<std::atomic<bool>>(false);
    shared.data_store = platform::derive_data_store_identifier(placement.profile.name);
    return shared;
}

// The window host's application: its backend, folders, schemes, grants and icon, and the page-load,
// web-process and external-link handlers that watch the renderer.
void configure_window_host(webshell::ApplicationBuilder& builder, const config::ApplicationContext& context,
                           const Launch& launch, const Placement& placement, const SharedObjects& shared,
                           const std::shared_ptr<commands::BridgeAnswered>& bridge_answered) {
    if (launch.headless) {
        note("[startup] there is no display; this smoke run keeps its windows as records");
        builder.backend(webshell::BackendKind::headless);
    }
    const bool development = placement.environment.environment == platform::AppEnvironment::Development;
    // WebKit's mock microphone lets tests dictate without hardware; only a development run takes it.
    const bool mock_capture =
        development && platform::variable(launch.snapshot, "TRAVIK_MOCK_CAPTURE_DEVICES") == "1";
    if (mock_capture)
        note("[startup] the web views capture from mock devices (TRAVIK_MOCK_CAPTURE_DEVICES)");
    builder.app_name(std::string(config::kPackageName))
        .data_directory(placement.paths.user_data_directory.string())
        .devtools(development)
        .media_capture(true)
        .mock_capture_devices(mock_capture)
        .uri_scheme(std::string(platform::kSplashScheme), splash_response)
        .asset_scheme(
            std::string(config::kAssetScheme),
            assets::asset_scheme_handler(*context.assets, {std::string(config::kAssetOrigin),
                                                           std::string(config::content_security_policy()),
                                                           std::string(config::kAssetOrigin)}))
        .grant_check(
            config::grant_check(development ? config::GrantMode::development : config::GrantMode::standard));
    config::apply_default_window_icon(builder);

    renderer::LoadWatch watch;
    watch.tracker = shared.tracker;
    watch.scheduler = std::make_shared<renderer::AsioScheduler>(shared.runtime->executor());
    watch.bridge_answered = [bridge_answered] { return bridge_answered->answered(); };
    builder.on_page_load(renderer::page_load_handler(std::move(watch)))
        .on_web_process_terminated(renderer::web_process_terminated_handler())
        .on_external_link(renderer::external_link_handler());
}

// The `AppState` that every web UI command, the window gate and the panel look up.
std::shared_ptr<AppState> application_state(
    const Placement& placement, const SharedObjects& shared,
    const std::shared_ptr<commands::BridgeAnswered>& bridge_answered) {
    auto state = std::make_shared<AppState>();
    state->data_store_identifier = shared.data_store;
    state->rpc_runtime = shared.runtime;
    state->gateway = shared.gateway;
    state->terminal_runtime = shared.terminals;
    state->bridge_answered = bridge_answered;
    state->environment = placement.environment.environment;
    return state;
}

// Everything the setup hook needs; it runs on the main thread once the event loop has started.
std::shared_ptr<SetupInputs> setup_inputs(const Launch& launch, const Placement& placement, CoreInputs core,
                                          SharedObjects& shared) {
    auto setup = std::make_shared<SetupInputs>();
    setup->smoke_run = launch.smoke_run;
    setup->smoke_scope = launch.smoke_scope;
    setup->environment = placement.environment.environment;
    setup->data_directory_refusal = placement.data_directory_refusal;
    setup->node_refusal = std::move(core.node_refusal);
    setup->node_runtime = std::move(core.node_runtime);
    setup->core_script = std::move(core.core_script);
    setup->started_core = std::move(shared.started_core);
    setup->paths = placement.paths;
    setup->login_environment_copy = core.login_environment;
    setup->login_environment = std::move(core.login_environment);
    setup->shell_executable_path = reported_executable(launch.snapshot, placement.executable);
    setup->launch_deep_link = launch.deep_link;
    setup->data_store = shared.data_store;
    setup->prevent_exit = shared.prevent_exit;
    setup->runtime = shared.runtime;
    setup->gateway = shared.gateway;
    setup->terminals = shared.terminals;
    setup->coordinator = shared.coordinator;
    setup->surfaces = std::make_shared<NativeSurfacesSlot>();
    return setup;
}

// The single handler of the web UI's commands. The panel commands reach the panel through the slot the
// setup hook fills.
std::shared_ptr<commands::WebshellCommands> web_command_handler(
    const std::shared_ptr<NativeSurfacesSlot>& surfaces) {
    auto panel = commands::panel_commands(
        [surfaces](double height) {
            if (auto built = surfaces->surfaces.load())
                built->panel->fit(height);
        },
        [surfaces] {
            if (auto built = surfaces->surfaces.load())
                built->panel->open_app();
        });
    return std::make_shared<commands::WebshellCommands>(panel);
}

// Builds the application, gives the web UI's commands their state and runs the event loop on this thread
// for the rest of the process; answers the exit status the loop's end decides.
int build_and_run(webshell::ApplicationBuilder builder, const SharedObjects& shared,
                  const std::shared_ptr<commands::BridgeAnswered>& bridge_answered,
                  commands::WebshellCommands& web_commands, SetupInputs& setup) {
    auto built = builder.build();
    if (!built.ok()) {
        warn("[startup] the application must build: {}", built.error().message);
        // The core started ahead is killed and reaped before the process ends.
        setup.started_core.reset();
        end_process(101);
    }
    webshell::Application app = std::move(built).value();

    // The web UI's commands: forwarded ones go through the gateway, the terminal ones to the terminal
    // runtime, whose stream reads wait on the window host's blocking threads.
    webshell::CommandRuntime* command_runtime = &app.runtime();
    auto terminal_commands = std::make_shared<terminals::RuntimeTerminalCommands>(
        shared.terminals, [command_runtime](std::function<void()> job) {
            return command_runtime->post_blocking(std::move(job));
        });
    app.manage(std::make_shared<commands::CommandState>(commands::CommandState{
        std::make_shared<commands::GatewayCoreCaller>(shared.gateway), bridge_answered, terminal_commands}));
    web_commands.attach(app);

    auto status = app.run(run_event_handler(
        RunEventContext{shared.runtime, shared.gateway, shared.prevent_exit, shared.coordinator}));
    if (!status.ok()) {
        warn("[startup] the event loop could not run: {}", status.error().message);
        setup.started_core.reset();
        end_process(101);
    }
    // Returning releases the window host's web contexts, which ends their web processes.
    return status.value();
}

}  // namespace

void run(int argc, char** argv) {
    const config::ApplicationContext context = build_context_on_startup_thread();
    const Launch launch = read_launch(argc, argv);
    const Placement placement = resolve_placement(launch, context.manifest->identifier);
    claim_profile_or_hand_over(launch, placement);
    CoreInputs core = find_login_environment_and_node(launch, placement);
    SharedObjects shared = create_shared_objects(launch, placement, core);

    webshell::ApplicationBuilder builder;
    auto bridge_answered = std::make_shared<commands::BridgeAnswered>();
    configure_window_host(builder, context, launch, placement, shared, bridge_answered);
    builder.manage(application_state(placement, shared, bridge_answered));
    auto setup = setup_inputs(launch, placement, std::move(core), shared);
    builder.setup([setup](webshell::AppHandle& app) { run_setup_hook(app, *setup); });
    builder.on_window_event(window_event_handler(shared.coordinator));
    auto web_commands = web_command_handler(setup->surfaces);
    builder.invoke_handler(web_commands->handler());

    end_process(build_and_run(std::move(builder), shared, bridge_answered, *web_commands, *setup));
}

}  // namespace travik::app
