// Smoke runs: a start under test automation (TRAVIK_SMOKE=1) that boots the core as an ordinary start
// does and then runs a scripted check in place of the sign-in gate, printing what it found and ending with
// status 0 (pass) or 1 (failure).
//
// - The smoke lifecycle (scope full or resources) has the work window open, asks the core for "app.smoke"
//   and judges its report (`evaluate_smoke`): pass lines on standard output, one "[smoke] {why}" line on
//   standard error for a failure. A pass waits 3 s and asks for exit 0; a failure asks for exit 1 at once.
// - The gate smoke (scope gate) swaps the window gate to the sign-in window, the work window, the sign-in
//   window again and three times quickly, pausing 1 s after each step, prints which windows exist
//   ("[smoke-gate] …"), and finally asks the work window to close, which runs the ordered teardown with
//   the reason "window-all-closed" and then the exit.
//
// Threading contract: both checks are coroutines that the boot task awaits on the RPC runtime; their
// pauses are timers, and each gate swap runs on the runtime's blocking pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/platform/login_shell_environment.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/webshell/application.h"

namespace travik::app {

struct SmokeCliStatus {
    std::string id;
    bool installed = false;
    std::optional<std::string> binary_path;
};

// The core's answer to "app.smoke".
struct SmokeReport {
    bool resources_available = false;
    std::optional<std::string> resources_failure;
    bool manual_published = false;
    std::vector<SmokeCliStatus> cli_statuses;
    std::optional<std::string> default_cli_id;
    std::optional<std::string> cli_failure;
};

// Reads the report with the shared decoder's rules; the error names what was wrong ("missing field
// `manualPublished`").
Result<SmokeReport> read_smoke_report(const nlohmann::json& answer);

// The lines of a pass, or the failure text.
Result<std::vector<std::string>> evaluate_smoke(bool resources_scope,
                                                const platform::LoginShellEnvironment& environment,
                                                const SmokeReport& report);

struct SmokePauses {
    std::chrono::nanoseconds after_pass = std::chrono::seconds(3);
    std::chrono::nanoseconds after_gate_step = std::chrono::seconds(1);
};

asio::awaitable<void> run_smoke_lifecycle(webshell::AppHandle app,
                                          std::shared_ptr<rpc::SidecarGateway> gateway,
                                          platform::LoginShellEnvironment environment, bool resources_scope,
                                          SmokePauses pauses = {});

asio::awaitable<void> run_auth_gate_smoke(webshell::AppHandle app, std::shared_ptr<rpc::RpcRuntime> runtime,
                                          SmokePauses pauses = {});

}  // namespace travik::app
