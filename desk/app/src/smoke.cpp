/*
 * Runs two smoke checks. The lifecycle check asks the core over the sidecar gateway for its
 * "app.smoke" report and reads it field by field into a SmokeReport. It then judges the report
 * against the login-shell environment and ends the process with status 0 or 1. The auth-gate check
 * flips the window gate between not entitled and entitled on the runtime's blocking pool, one swap
 * at a time, and notes after each step which windows exist. Each swap is awaited before the next
 * one starts, so each note shows the state left by the last swap.
 */
#include "travik/app/smoke.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/app/process_exit.h"
#include "travik/app/window_gate.h"
#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"

namespace travik::app {
namespace {

namespace fields = json_fields;

// The id and installed fields must be present. If binaryPath is absent, binary_path stays empty,
// and evaluate_smoke later prints "-" for it.
Result<SmokeCliStatus> read_cli_status(const nlohmann::json& value) {
    SmokeCliStatus status;
    TRAVIK_TRY(fields::read_struct(
        value, "struct SmokeCliStatus",
        {{"id", fields::Presence::Required, fields::into(status.id, fields::read_string)},
         {"installed", fields::Presence::Required, fields::into(status.installed, fields::read_bool)},
         {"binaryPath", fields::Presence::Optional, fields::into(status.binary_path, fields::read_string)}}));
    return status;
}

// Suspends only the calling coroutine on its own executor for the duration; the thread stays free
// for other work.
asio::awaitable<void> pause(std::chrono::nanoseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// One swap on the blocking pool: it blocks for the window work, which a worker must not.
asio::awaitable<void> swap_gate(webshell::AppHandle app, std::shared_ptr<rpc::RpcRuntime> runtime,
                                bool entitled) {
    auto swap = runtime->spawn_blocking([app, entitled] { apply_auth_gate_to_windows(app, entitled); });
    // Awaiting the spawned job returns a Result, so a failure inside the gate work comes back here
    // as an error.
    auto swapped = co_await std::move(swap);
    // A failed swap is only warned about and the sequence goes on, so the next note reports
    // whatever windows exist at that point.
    if (!swapped.ok())
        warn("[smoke-gate] the swap stopped: {}", swapped.error().message);
}

// g++ 12 mishandles class-type temporaries inside a co_await expression, so each step is built first.
asio::awaitable<void> swap_then_pause(webshell::AppHandle app, std::shared_ptr<rpc::RpcRuntime> runtime,
                                      std::vector<bool> swaps, std::chrono::nanoseconds duration) {
    // The swaps apply in the given order, each finished before the next begins, and a single pause
    // follows only the last one.
    for (const bool entitled : swaps) {
        auto swap = swap_gate(app, runtime, entitled);
        co_await std::move(swap);
    }
    auto wait = pause(duration);
    co_await std::move(wait);
}

// Looks up the window by label at call time, so the note shows the state right after the preceding
// pause.
std::string_view presence(const webshell::AppHandle& app, std::string_view label) {
    return app.window(label) ? "open" : "closed";
}

}  // namespace

Result<SmokeReport> read_smoke_report(const nlohmann::json& answer) {
    SmokeReport report;
    TRAVIK_TRY(fields::read_struct(
        answer, "struct SmokeReport",
        {{"resourcesAvailable", fields::Presence::Required,
          fields::into(report.resources_available, fields::read_bool)},
         {"resourcesFailure", fields::Presence::Optional,
          fields::into(report.resources_failure, fields::read_string)},
         {"manualPublished", fields::Presence::Required,
          fields::into(report.manual_published, fields::read_bool)},
         {"cliStatuses", fields::Presence::Defaulted,
          [&report](const nlohmann::json& value) -> Result<void> {
              // If any element fails read_cli_status, the whole report fails through TRAVIK_TRY,
              // not just that entry.
              report.cli_statuses = TRAVIK_TRY(fields::read_sequence(value, read_cli_status));
              return {};
          }},
         {"defaultCliId", fields::Presence::Optional,
          fields::into(report.default_cli_id, fields::read_string)},
         {"cliFailure", fields::Presence::Optional, fields::into(report.cli_failure, fields::read_string)}}));
    return report;
}

Result<std::vector<std::string>> evaluate_smoke(bool resources_scope,
                                                const platform::LoginShellEnvironment& environment,
                                                const SmokeReport& report) {
    // The checks run in order and the first failure wins: resources, then the manual, then a
    // non-empty PATH. Only these three can fail the smoke run.
    if (!report.resources_available)
        return make_error("bundled resources unavailable: {}",
                          report.resources_failure.value_or("the core did not say why"));
    if (!report.manual_published)
        return make_error("the travik manual could not be published");
    if (environment.path_value.empty())
        return make_error("environment resolution did not run or produced an empty PATH");
    // A resources-scope run stops here with an empty list, so it passes without printing anything.
    if (resources_scope)
        return std::vector<std::string>();

    std::vector<std::string> lines;
    lines.push_back(fmt::format("[smoke-environment] source={} directories={}",
                                platform::name(environment.source), environment.searched_directories.size()));
    // A CLI failure does not fail the smoke run. It prints the environment line and this line,
    // then skips the per-CLI and default-CLI lines.
    if (report.cli_failure) {
        lines.push_back(fmt::format("[smoke] cli diagnostics unavailable: {}", *report.cli_failure));
        return lines;
    }
    for (const auto& status : report.cli_statuses) {
        lines.push_back(fmt::format("[smoke-cli] {} installed={} binary={}", status.id,
                                    status.installed ? "yes" : "no", status.binary_path.value_or("-")));
    }
    // The default counts as resolved only if its id matches an installed status. For example,
    // defaultCliId "x" with x installed=false gives resolved=no, and no defaultCliId prints id=-
    // resolved=no.
    bool resolved = false;
    if (report.default_cli_id) {
        for (const auto& status : report.cli_statuses) {
            if (status.id == *report.default_cli_id && status.installed)
                resolved = true;
        }
    }
    lines.push_back(fmt::format("[smoke-default-cli] id={} resolved={}", report.default_cli_id.value_or("-"),
                                resolved ? "yes" : "no"));
    return lines;
}

asio::awaitable<void> run_smoke_lifecycle(webshell::AppHandle app,
                                          std::shared_ptr<rpc::SidecarGateway> gateway,
                                          platform::LoginShellEnvironment environment, bool resources_scope,
                                          SmokePauses pauses) {
    // Each failure path warns, exits with status 1, then uses co_return so no later step runs.
    auto fail = [&app](const std::string& text) {
        warn("[smoke] {}", text);
        exit_or_end(app, 1);
    };
    // The scope sent to the core follows resources_scope, and the same flag also decides below
    // whether any lines are printed.
    auto request =
        gateway->call("app.smoke", nlohmann::json{{"scope", resources_scope ? "resources" : "full"}});
    auto answer = co_await std::move(request);
    if (!answer.ok()) {
        fail(fmt::format("the core did not answer the smoke check: {}", answer.error().text()));
        co_return;
    }
    auto report = read_smoke_report(answer.value());
    if (!report.ok()) {
        fail(fmt::format("the core's smoke answer was unreadable: {}", report.error().message));
        co_return;
    }
    auto verdict = evaluate_smoke(resources_scope, environment, report.value());
    if (!verdict.ok()) {
        fail(verdict.error().message);
        co_return;
    }
    for (const auto& line : verdict.value())
        note(line);
    // A passing run notes its lines and then waits pauses.after_pass before ending with status 0.
    auto wait = pause(pauses.after_pass);
    co_await std::move(wait);
    exit_or_end(app, 0);
}

asio::awaitable<void> run_auth_gate_smoke(webshell::AppHandle app, std::shared_ptr<rpc::RpcRuntime> runtime,
                                          SmokePauses pauses) {
    // The steps are: not entitled at entry, then entitled, then not entitled, then true, false,
    // true back to back. Each step pauses after_gate_step before its note, so the quick swaps
    // leave the gate entitled.
    auto at_entry = swap_then_pause(app, runtime, std::vector<bool>{false}, pauses.after_gate_step);
    co_await std::move(at_entry);
    note("[smoke-gate] atEntry work={} entry={}", presence(app, kWorkWindow), presence(app, kSignInWindow));

    auto after_sign_in = swap_then_pause(app, runtime, std::vector<bool>{true}, pauses.after_gate_step);
    co_await std::move(after_sign_in);
    note("[smoke-gate] afterSignIn work={} entry={} alive=yes", presence(app, kWorkWindow),
         presence(app, kSignInWindow));

    auto after_sign_out = swap_then_pause(app, runtime, std::vector<bool>{false}, pauses.after_gate_step);
    co_await std::move(after_sign_out);
    note("[smoke-gate] afterSignOut work={} entry={} alive=yes", presence(app, kWorkWindow),
         presence(app, kSignInWindow));

    auto after_quick_swaps =
        swap_then_pause(app, runtime, std::vector<bool>{true, false, true}, pauses.after_gate_step);
    co_await std::move(after_quick_swaps);
    note("[smoke-gate] afterQuickSwaps work={} entry={} alive=yes", presence(app, kWorkWindow),
         presence(app, kSignInWindow));

    // Ends by closing the work window. This coroutine sets no exit status itself.
    note("[smoke-gate] closingTheWorkWindow");
    close_window(app, kWorkWindow);
}

}  // namespace travik::app
