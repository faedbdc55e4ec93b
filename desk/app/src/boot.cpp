/*
 * Boots the core and then decides which window the user first sees. `boot_payload` turns the
 * paths, the environment kind, the login-shell snapshot and the credential key into the "app.boot"
 * request. `run_boot_task` awaits that call, then takes one of two paths. A smoke run hands over
 * to the gate smoke or the lifecycle smoke. Any other start forwards the launch deep link, asks
 * "auth.restore" and swaps the gate. Each core call is awaited before the next is sent, so the
 * deep link is always handed to the core before the session is restored.
 */
#include "travik/app/boot.h"

#include "travik/app/refusal.h"
#include "travik/app/window_gate.h"
#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"
#include "travik/platform/credential_key.h"
#include "travik/platform/single_instance.h"

namespace travik::app {

using Json = nlohmann::json;

// Each pair is assigned by name into a JSON object, so a later pair with the same name overwrites
// an earlier one.
Json environment_snapshot_wire(const platform::LoginShellEnvironment& environment) {
    Json variables = Json::object();
    for (const auto& [name, value] : environment.environment)
        variables[name] = value;
    return Json{{"pathValue", environment.path_value},
                {"variables", std::move(variables)},
                {"searchedDirectories", environment.searched_directories},
                {"source", platform::name(environment.source)}};
}

Json boot_payload(const platform::ApplicationPaths& paths, platform::AppEnvironment environment_kind,
                  const platform::LoginShellEnvironment& environment,
                  const std::optional<std::string>& credential_key,
                  const std::string& shell_executable_path) {
    // Paths go through `path_to_string`. A missing credential key is sent as JSON null rather than
    // left out, so the field is always present.
    return Json{{"userDataPath", platform::path_to_string(paths.user_data_directory)},
                {"appDataPath", platform::path_to_string(paths.application_data_directory)},
                {"applicationRootPath", platform::path_to_string(paths.application_root)},
                {"bundledResourcesPath", platform::path_to_string(paths.resources_directory)},
                {"version", paths.version},
                {"appEnvironment", platform::name(environment_kind)},
                {"environment", environment_snapshot_wire(environment)},
                {"secretEncryptionKey", credential_key ? Json(*credential_key) : Json(nullptr)},
                {"shellExecutablePath", shell_executable_path}};
}

// Only an object whose required string "state" equals "entitled" lets the user in. A non-object
// answer, a missing or non-string "state", or any other value keeps the user at sign-in.
bool lets_user_in(const Json& answer) {
    namespace fields = json_fields;
    std::string state;
    auto read =
        fields::read_struct(answer, "struct AuthGateWire",
                            {{"state", fields::Presence::Required, fields::into(state, fields::read_string)}},
                            {fields::Forms::ObjectOnly});
    // A decoding failure and a state other than "entitled" both give false.
    return read.ok() && state == "entitled";
}

// The gateway's error text sits between two fixed paragraphs. It is shown in the refusal dialog,
// or on the "[smoke]" line in a smoke run.
std::string core_did_not_boot_text(const std::string& error) {
    return fmt::format(
        "Oxlen started, but its core did not.\n\n{}\n\nThe window would open with nothing behind it, so the "
        "app is "
        "closing instead. The full reason is in this app's log output.",
        error);
}

asio::awaitable<void> run_boot_task(webshell::AppHandle app, BootInputs in) {
    // The key is settled before the first wait, so "app.boot" never leaves before it.
    const std::optional<std::string> key =
        in.resolve_credential_key ? in.resolve_credential_key(in.paths.user_data_directory)
                                  : platform::resolve_credential_key(in.paths.user_data_directory);

    auto boot = in.gateway->call("app.boot", boot_payload(in.paths, in.environment_kind, in.environment, key,
                                                          in.shell_executable_path));
    // The boot call is created before this await, so the payload, key included, is complete before
    // anything is sent.
    auto booted = co_await std::move(boot);
    if (!booted.ok()) {
        const std::string text = booted.error().text();
        warn("[startup] the core failed to boot: {}", text);
        // A boot cut short by the ordered shutdown (a signal, a closed window) is no refusal to start: the
        // teardown's own exit request ends the program, and a refusal would hold that exit back for good.
        if (in.shutting_down && in.shutting_down())
            co_return;
        // A genuine boot failure raises the dialog (or ends a smoke run with status 1), and the
        // boot task ends here.
        refuse_to_start(app, core_did_not_boot_text(text), in.smoke_run, in.prevent_exit);
        co_return;
    }
    note("[startup] the core is booted");

    // The gate smoke opens and closes the windows itself, so it skips `open_main_window`. The
    // other smoke scopes need the work window open before the core's report is judged.
    if (in.smoke_run) {
        if (in.smoke_scope == platform::SmokeScope::Gate) {
            auto gate = run_auth_gate_smoke(app, in.runtime, in.smoke_pauses);
            co_await std::move(gate);
            co_return;
        }
        auto opened = open_main_window(app, in.environment_kind, in.data_store);
        if (!opened.ok()) {
            refuse_to_start(app, fmt::format("Oxlen could not open its window: {}", opened.error().message),
                            in.smoke_run, in.prevent_exit);
            co_return;
        }
        // The smoke environment is a separate copy, so moving it here leaves `in.environment`,
        // already sent in the payload, untouched.
        auto lifecycle =
            run_smoke_lifecycle(app, in.gateway, std::move(in.smoke_environment),
                                in.smoke_scope == platform::SmokeScope::Resources, in.smoke_pauses);
        co_await std::move(lifecycle);
        co_return;
    }

    if (in.launch_deep_link) {
        note("[auth] this launch carried a deep link: {}",
             platform::describe_deep_link(*in.launch_deep_link));
        auto login = in.gateway->call("auth.completeLogin", Json{{"url", *in.launch_deep_link}});
        auto accepted = co_await std::move(login);
        // A rejected link is only a warning; the session restore below still runs.
        if (!accepted.ok())
            warn("[auth] the launch deep link was not accepted: {}", accepted.error().text());
    }

    // The flag starts false, so a failed restore leads to the sign-in window.
    bool entitled = false;
    auto restore = in.gateway->call("auth.restore", Json(nullptr));
    auto restored = co_await std::move(restore);
    if (!restored.ok()) {
        warn("[auth] the session could not be resumed: {}", restored.error().text());
    } else {
        entitled = lets_user_in(restored.value());
    }

    note("[auth] the gate opened the {} window", entitled ? "work" : "entry");
    // The swap blocks while the main thread does the window work; it runs on the blocking pool.
    auto swap = in.runtime->spawn_blocking([app, entitled] { apply_auth_gate_to_windows(app, entitled); });
    // An error here comes from the blocking pool itself. The swap reports its own failures as
    // diagnostic lines and never returns them.
    auto swapped = co_await std::move(swap);
    if (!swapped.ok())
        warn("[auth] the gate swap stopped: {}", swapped.error().message);
}

}  // namespace travik::app
