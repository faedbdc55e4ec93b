// The boot task: from a core that is just being started to a window the user can work in. It runs once,
// on the RPC runtime, as the last task the setup hook spawns:
//
//   1. settles the profile's credential key (before its first wait, so nothing reaches the core earlier);
//   2. sends "app.boot" with the profile's paths, the login-shell environment and the key; a failure is a
//      refusal to start ("Oxlen started, but its core did not. …"), unless the ordered shutdown has begun
//      (the boot was cut short by it, and the teardown's own exit ends the program);
//   3. in a smoke run, runs the smoke check instead of what follows (the work window is opened first for
//      the full and resources scopes);
//   4. forwards the launch's deep link with "auth.completeLogin";
//   5. asks "auth.restore" whether the user may enter: only an answer whose `state` is "entitled" opens the
//      work window; a failure or any other answer opens the sign-in window;
//   6. applies the window gate, which also closes the splash.
//
// Threading contract: `run_boot_task` is a coroutine for the RPC runtime; the credential key is settled
// synchronously on its worker, and the gate swap runs on the runtime's blocking pool. The payload and
// answer helpers are pure functions.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "travik/app/smoke.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/data_directory.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/platform/login_shell_environment.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/webshell/application.h"

namespace travik::app {

struct BootInputs {
    std::shared_ptr<rpc::SidecarGateway> gateway;
    std::shared_ptr<rpc::RpcRuntime> runtime;
    platform::ApplicationPaths paths;
    platform::LoginShellEnvironment environment;        // for the boot payload
    platform::LoginShellEnvironment smoke_environment;  // for a smoke run's check
    std::string shell_executable_path;
    std::optional<std::string> launch_deep_link;
    std::shared_ptr<std::atomic<bool>> prevent_exit;
    platform::DataStoreIdentifier data_store{};
    bool smoke_run = false;
    platform::AppEnvironment environment_kind = platform::AppEnvironment::Production;
    platform::SmokeScope smoke_scope = platform::SmokeScope::Full;
    // Settles the credential key of the profile's data folder; the platform's resolution when empty.
    std::function<std::optional<std::string>(const std::filesystem::path&)> resolve_credential_key;
    SmokePauses smoke_pauses;
    // Whether the ordered shutdown has begun; never, when empty.
    std::function<bool()> shutting_down;
};

// The login-shell environment as the core receives it: {pathValue, variables, searchedDirectories, source}.
nlohmann::json environment_snapshot_wire(const platform::LoginShellEnvironment& environment);

// The params of "app.boot".
nlohmann::json boot_payload(const platform::ApplicationPaths& paths,
                            platform::AppEnvironment environment_kind,
                            const platform::LoginShellEnvironment& environment,
                            const std::optional<std::string>& credential_key,
                            const std::string& shell_executable_path);

// Whether an answer of "auth.restore" lets the user in: an object whose string `state` is exactly
// "entitled". Anything else keeps the user out.
bool lets_user_in(const nlohmann::json& answer);

// The text of the refusal after a failed "app.boot".
std::string core_did_not_boot_text(const std::string& error);

asio::awaitable<void> run_boot_task(webshell::AppHandle app, BootInputs inputs);

}  // namespace travik::app
