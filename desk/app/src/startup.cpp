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
#include "travik/base/thread_name.h"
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
#include "travik/platform/text.h"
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
constexpr std::string_view kApplicationVersion = "0.12.1";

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
        warn("[startup] unable to create thread with 8MiB stack: {}", std::strerror(created));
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
        appimage && !platform::trim_white_space(*appimage).empty())
        return std::string(*appimage);
    return platform::path_to_string(executable);
}

}  // namespace

void run(int argc, char** argv) {
    // 1-2: the compiled-in context and the bundle identifier it declares.
    const config::ApplicationContext context = build_context_on_startup_thread();
    const std::string identifier = context.manifest->identifier;

    // 3-5: the environment, read once; the launch's deep link; the smoke flag and scope.
    const platform::EnvironmentSnapshot snapshot = platform::take_environment_snapshot();
    const std::optional<std::string> deep_link =
        find_launch_deep_link(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    const bool smoke_run = platform::is_smoke_run(snapshot);
    const platform::SmokeScope smoke_scope = platform::smoke_scope(snapshot);

    // 6: environment kind and profile.
    const platform::AppEnvironmentResolution environment =
        platform::resolve_environment_kind(snapshot, identifier, std::nullopt);
    if (environment.warning)
        warn("[environment] {}", *environment.warning);
    const platform::UserDataProfile profile = platform::resolve_profile(snapshot, environment.environment);
    if (profile.warning)
        warn("[storage] {}", *profile.warning);

    // 7: where the application lives.
    const std::filesystem::path executable = platform::current_executable_path();
    const platform::ApplicationLayout layout = platform::application_layout(executable);

    // 8: the profile's data folders.
    const std::string home = platform::home_directory(snapshot);
    const platform::ResolvedPaths resolved =
        platform::resolve_paths(snapshot, profile.name, home, layout.root, std::string(kApplicationVersion));
    if (auto line = platform::data_directory_warning_line(resolved.choice))
        warn(*line);
    const std::optional<std::string> data_directory_refusal =
        platform::data_directory_refusal_text(resolved.choice);
    const platform::ApplicationPaths& paths = resolved.paths;

    // 9: one instance per profile; the lock is held until the process ends.
    static std::optional<platform::SingleInstanceLock> held_lock;
    {
        platform::ProfileClaim claim = platform::claim_profile(profile, paths.user_data_directory, smoke_run);
        if (claim.busy()) {
            platform::report_busy_profile(paths.user_data_directory, deep_link, *claim.busy_message);
            end_process(0);
        }
        held_lock = std::move(claim.lock);
    }

    // 10-12: the summary, the login-shell environment and the Node runtime. The login shell's probe and
    // the runtime's version check start programs and wait for them, so they run on threads of their own
    // while this thread loads the window toolkit. The check needs the login shell's PATH only when it has
    // to search it for "node"; that one case is checked again once the probe is done. The lines come out
    // in their order all the same.
    note(platform::startup_summary_line(environment, profile, paths.user_data_directory, layout));
    const std::filesystem::path bundled_node = platform::bundled_node_runtime_path(executable);
    auto login_probe = std::async(std::launch::async, [&snapshot] {
        return platform::resolve_environment(snapshot, platform::home_directory(snapshot));
    });
    auto node_check = std::async(std::launch::async, [&snapshot, &bundled_node, packaged = layout.packaged] {
        return platform::resolve_node_runtime(snapshot, "", bundled_node, packaged);
    });
    const bool headless = !has_display(snapshot) && smoke_run;
    if (!headless) {
        // A failure shows again, and is reported, when the application is built.
        (void)webshell::load_toolkit(std::string(config::kPackageName));
    }
    platform::LoginShellEnvironment login_environment = login_probe.get();
    note(platform::environment_note_line(login_environment));

    // 12-13: the Node runtime and the core's script.
    std::filesystem::path node_runtime;
    std::optional<std::string> node_refusal;
    auto node = node_check.get();
    if (auto* failure = std::get_if<platform::NodeRuntimeFailure>(&node);
        failure && std::holds_alternative<platform::NoInterpreterOnPath>(*failure))
        node = platform::resolve_node_runtime(snapshot, login_environment.path_value, bundled_node,
                                              layout.packaged);
    if (auto* found = std::get_if<platform::NodeRuntime>(&node)) {
        note(platform::node_runtime_note_line(*found));
        node_runtime = found->path;
    } else {
        const auto& failure = std::get<platform::NodeRuntimeFailure>(node);
        warn(platform::node_runtime_failure_line(failure));
        node_refusal = platform::node_runtime_failure_message(
            failure, login_environment.searched_directories.size(), platform::name(login_environment.source));
    }
    const std::filesystem::path core_script = platform::resolve_sidecar_entry(snapshot, layout);

    // 14-16: the RPC runtime, the gateway (started by the setup hook) and the terminal runtime.
    auto created_runtime = rpc::RpcRuntime::create();
    if (!created_runtime.ok()) {
        warn("[startup] the RPC runtime must start: {}", created_runtime.error().message);
        end_process(101);
    }
    std::shared_ptr<rpc::RpcRuntime> runtime = std::move(created_runtime).value();
    std::shared_ptr<rpc::SidecarGateway> gateway = rpc::SidecarGateway::create(runtime);

    // The core's process starts now, so that Node loads while the window host and its web view do; the
    // supervisor's first boot speaks to it (same command, environment and folder as the setup hook's).
    // Not when the setup hook is going to refuse to start.
    std::shared_ptr<rpc::StartedCore> started_core;
    if (!data_directory_refusal && !node_refusal) {
        started_core = start_core_early(
            sidecar_command(node_runtime, core_script, platform::child_environment_pairs(login_environment),
                            paths.application_root),
            runtime->executor());
    }

    terminals::TerminalRuntimeConfig terminal_config;
    terminal_config.bin_directory = platform::path_to_string(paths.tool_directory);
    terminal_config.default_working_directory = platform::to_valid_utf8(platform::home_directory(snapshot));
    terminal_config.base_environment = platform::child_environment_pairs(login_environment);
    std::shared_ptr<terminals::TerminalRuntime> terminal_runtime =
        terminals::TerminalRuntime::start(gateway, std::move(terminal_config));

    // 17-21: the coordinator, the load tracker, the prevent-exit flag, the second environment copy and
    // the data-store identifier.
    auto coordinator = std::make_shared<ShutdownCoordinator>(
        gateway, terminal_shutdown_of(terminal_runtime->manager()), runtime, ShutdownCoordinator::Options{});
    auto tracker = std::make_shared<renderer::RendererLoadTracker>();
    auto prevent_exit = std::make_shared<std::atomic<bool>>(false);
    platform::LoginShellEnvironment login_environment_copy = login_environment;
    const platform::DataStoreIdentifier data_store = platform::derive_data_store_identifier(profile.name);

    // 22-24: the window host's application.
    webshell::ApplicationBuilder builder;
    if (headless) {
        note("[startup] there is no display; this smoke run keeps its windows as records");
        builder.backend(webshell::BackendKind::headless);
    }
    const bool development = environment.environment == platform::AppEnvironment::Development;
    // WebKit's mock microphone lets tests dictate without hardware; only a development run takes it.
    const bool mock_capture =
        development && platform::variable(snapshot, "TRAVIK_MOCK_CAPTURE_DEVICES") == "1";
    if (mock_capture)
        note("[startup] the web views capture from mock devices (TRAVIK_MOCK_CAPTURE_DEVICES)");
    builder.app_name(std::string(config::kPackageName))
        .data_directory(paths.user_data_directory.string())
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

    auto bridge_answered = std::make_shared<commands::BridgeAnswered>();
    renderer::LoadWatch watch;
    watch.tracker = tracker;
    watch.scheduler = std::make_shared<renderer::AsioScheduler>(runtime->executor());
    watch.bridge_answered = [bridge_answered] { return bridge_answered->answered(); };
    builder.on_page_load(renderer::page_load_handler(std::move(watch)))
        .on_web_process_terminated(renderer::web_process_terminated_handler())
        .on_external_link(renderer::external_link_handler());

    auto state = std::make_shared<AppState>();
    state->data_store_identifier = data_store;
    state->rpc_runtime = runtime;
    state->gateway = gateway;
    state->terminal_runtime = terminal_runtime;
    state->bridge_answered = bridge_answered;
    state->environment = environment.environment;
    builder.manage(state);

    auto surfaces = std::make_shared<NativeSurfacesSlot>();
    auto setup = std::make_shared<SetupInputs>();
    setup->smoke_run = smoke_run;
    setup->smoke_scope = smoke_scope;
    setup->environment = environment.environment;
    setup->data_directory_refusal = data_directory_refusal;
    setup->node_refusal = node_refusal;
    setup->node_runtime = node_runtime;
    setup->core_script = core_script;
    setup->started_core = std::move(started_core);
    setup->paths = paths;
    setup->login_environment = std::move(login_environment);
    setup->login_environment_copy = std::move(login_environment_copy);
    setup->shell_executable_path = reported_executable(snapshot, executable);
    setup->launch_deep_link = deep_link;
    setup->data_store = data_store;
    setup->prevent_exit = prevent_exit;
    setup->runtime = runtime;
    setup->gateway = gateway;
    setup->terminals = terminal_runtime;
    setup->coordinator = coordinator;
    setup->surfaces = surfaces;
    builder.setup([setup](webshell::AppHandle& app) { run_setup_hook(app, *setup); });
    builder.on_window_event(window_event_handler(coordinator));

    // The panel commands reach the panel through the slot the setup hook fills.
    auto panel = commands::panel_commands(
        [surfaces](double height) {
            if (auto built = surfaces->surfaces.load())
                built->panel->fit(height);
        },
        [surfaces] {
            if (auto built = surfaces->surfaces.load())
                built->panel->open_app();
        });
    auto web_commands = std::make_shared<commands::WebshellCommands>(panel);
    builder.invoke_handler(web_commands->handler());

    // 25: build.
    auto built = builder.build();
    if (!built.ok()) {
        warn("[startup] the application must build: {}", built.error().message);
        // The core started ahead is killed and reaped before the process ends.
        setup->started_core.reset();
        end_process(101);
    }
    int exit_status = 0;
    {
        webshell::Application app = std::move(built).value();

        // The web UI's commands: forwarded ones go through the gateway, the terminal ones to the terminal
        // runtime, whose stream reads wait on the window host's blocking threads.
        webshell::CommandRuntime* command_runtime = &app.runtime();
        auto terminal_commands = std::make_shared<terminals::RuntimeTerminalCommands>(
            terminal_runtime, [command_runtime](std::function<void()> job) {
                return command_runtime->post_blocking(std::move(job));
            });
        app.manage(std::make_shared<commands::CommandState>(commands::CommandState{
            std::make_shared<commands::GatewayCoreCaller>(gateway), bridge_answered, terminal_commands}));
        web_commands->attach(app);

        // 26: the event loop, for the rest of the process.
        auto status =
            app.run(run_event_handler(RunEventContext{runtime, gateway, prevent_exit, coordinator}));
        if (!status.ok()) {
            warn("[startup] the event loop could not run: {}", status.error().message);
            setup->started_core.reset();
            end_process(101);
        }
        exit_status = status.value();
        // Leaving this block releases the window host's web contexts, which ends their web processes.
    }
    end_process(exit_status);
}

}  // namespace travik::app
