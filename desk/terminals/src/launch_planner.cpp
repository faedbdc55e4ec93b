/*
 * Implements the launch planner and the control environment as blocking calls through a
 * `rpc::SidecarGateway`, one core method per operation. Requests are built as JSON objects with
 * camelCase keys. Answers are read strictly through `json_fields`: required keys must be present,
 * and defaulted keys may be absent. Operations that return plain values turn a failed call or
 * malformed answer into a warning plus a fallback: a plan with no arguments, the CLI id as the
 * binary, no variables, false, or an empty token. The three ensure operations return the failure
 * as an error instead. Warnings go to the `WarnSink` given at construction, or to `travik::warn`
 * when that sink is empty.
 */
#include "travik/terminals/launch_planner.h"

#include <algorithm>

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"

namespace travik::terminals {
namespace {

using json_fields::Field;
using json_fields::Presence;

// Answers written into warnings and errors: compact, and never failing on text the JSON library would
// refuse to write.
std::string compact(const Json& value) {
    // An indent of -1 gives a single line. The replace handler writes invalid UTF-8 as U+FFFD
    // instead of throwing, so a message about a bad answer can always be built.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty sink falls back to the process-wide warning output, so a planner built without a sink
// still reports.
void warn_to(const WarnSink& sink, std::string_view line) {
    if (sink) {
        sink(line);
    } else {
        travik::warn(line);
    }
}

Json cli_params(const std::string& cli_id) {
    return Json{{"cliId", cli_id}};
}

// mcpId must be present; missingSecretIds may be left out and then keeps its default.
Result<pty::McpOmission> read_omission(const Json& value) {
    pty::McpOmission omission;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct McpOmissionWire",
        {
            Field{"mcpId", Presence::Required, json_fields::into(omission.mcp_id, json_fields::read_string)},
            Field{"missingSecretIds", Presence::Defaulted,
                  json_fields::into(omission.missing_secret_ids, json_fields::read_strings)},
        }));
    return omission;
}

}  // namespace

// Optional fields are written only when set, while kickoffPrompt is written even when empty. A
// present but empty requested_mcp_ids is sent as [], which differs from leaving the key out.
Json launch_request_json(const PtyLaunchRequest& request) {
    Json out = Json::object();
    out["cliId"] = request.cli_id;
    out["autonomousMode"] = request.autonomous_mode;
    out["inheritUserCliConfig"] = request.inherit_user_cli_config;
    out["kickoffPrompt"] = request.kickoff_prompt;
    if (request.model)
        out["model"] = *request.model;
    if (request.effort)
        out["effort"] = *request.effort;
    if (request.isolated_skills_directory)
        out["isolatedSkillsDirectory"] = *request.isolated_skills_directory;
    if (request.isolated_mcp_directory)
        out["isolatedMcpDirectory"] = *request.isolated_mcp_directory;
    out["workspacePath"] = request.workspace_path;
    if (request.requested_mcp_ids)
        out["requestedMcpIds"] = *request.requested_mcp_ids;
    return out;
}

// args and promptDeliveredByArgs must be present; environment and omittedMcpServers may be absent
// and keep their defaults. A failure in any field fails the whole plan.
Result<PtyLaunchPlan> read_launch_plan(const Json& answer) {
    PtyLaunchPlan plan;
    // The same rules as the params of the shell's methods: the core's answers are read as strictly.
    TRAVIK_TRY(json_fields::read_struct(
        answer, "struct CliLaunchPlanWire",
        {
            Field{"args", Presence::Required, json_fields::into(plan.args, json_fields::read_strings)},
            Field{"environment", Presence::Defaulted,
                  json_fields::into(plan.environment,
                                    [](const Json& value) {
                                        return json_fields::read_sequence(value,
                                                                          json_fields::read_string_pair);
                                    })},
            Field{"promptDeliveredByArgs", Presence::Required,
                  json_fields::into(plan.prompt_delivered_by_args, json_fields::read_bool)},
            Field{"omittedMcpServers", Presence::Defaulted,
                  json_fields::into(
                      plan.omitted_mcp_servers,
                      [](const Json& value) { return json_fields::read_sequence(value, read_omission); })},
        }));
    return plan;
}

// The plan used when the core cannot describe a launch: no arguments, variables or omissions, with
// the prompt counted as delivered by the arguments.
PtyLaunchPlan fallback_launch_plan() {
    PtyLaunchPlan plan;
    plan.prompt_delivered_by_args = true;
    return plan;
}

std::vector<pty::EnvPair> string_pairs(const Json& object) {
    std::vector<pty::EnvPair> pairs;
    // A non-object answer gives no pairs. Members whose value is not a string are skipped without
    // a warning: {"A":"1","B":2,"C":"x"} gives A=1 and C=x.
    if (json_fields::as_object(&object) == nullptr)
        return pairs;
    for (const auto& [name, value] : object.items()) {
        if (const std::string* text = json_fields::as_string(&value))
            pairs.emplace_back(name, *text);
    }
    // The JSON library already iterates in ascending key order; sorting keeps that promise explicit
    // whatever the library's map does.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const pty::EnvPair& a, const pty::EnvPair& b) { return a.first < b.first; });
    return pairs;
}

RpcLaunchPlanner::RpcLaunchPlanner(std::shared_ptr<rpc::SidecarGateway> gateway, WarnSink warn)
    : gateway_(std::move(gateway)), warn_(std::move(warn)) {}

void RpcLaunchPlanner::warn(std::string_view line) const {
    warn_to(warn_, line);
}

PtyLaunchPlan RpcLaunchPlanner::build_launch(const PtyLaunchRequest& request) {
    auto answer = gateway_->call_blocking("cli.buildLaunch", launch_request_json(request));
    // A failed call and an unreadable answer both end in the fallback plan, so build_launch itself
    // never fails the spawn. For a read error, the message goes through SidecarError::decode
    // before its text is warned.
    if (!answer) {
        warn(fmt::format("[terminals] the core could not describe this launch ({})", answer.error().text()));
        return fallback_launch_plan();
    }
    auto plan = read_launch_plan(answer.value());
    if (!plan.ok()) {
        warn(fmt::format("[terminals] the core could not describe this launch ({})",
                         rpc::SidecarError::decode(plan.error().message).text()));
        return fallback_launch_plan();
    }
    return std::move(plan).value();
}

// The CLI id itself serves as the binary name, both when the call fails and when the answer is not
// a string.
std::string RpcLaunchPlanner::default_binary(const std::string& cli_id) {
    auto answer = gateway_->call_blocking("cli.defaultBinary", cli_params(cli_id));
    if (!answer) {
        warn(fmt::format("[terminals] the core could not name the binary for {}: {}", cli_id,
                         answer.error().text()));
        return cli_id;
    }
    const std::string* binary = json_fields::as_string(&answer.value());
    if (binary == nullptr) {
        warn(fmt::format("[terminals] the core named a non-string binary for {}: {}", cli_id,
                         compact(answer.value())));
        return cli_id;
    }
    return *binary;
}

std::vector<pty::EnvPair> RpcLaunchPlanner::clean_environment(const std::string& cli_id) {
    auto answer = gateway_->call_blocking("cli.cleanEnvironment", cli_params(cli_id));
    // A failed call gives no cleaning variables rather than an error; a malformed answer is
    // filtered by string_pairs.
    if (!answer) {
        warn(fmt::format("[terminals] the core could not describe the isolation environment for {}: {}",
                         cli_id, answer.error().text()));
        return {};
    }
    return string_pairs(answer.value());
}

// A failed call and any non-boolean answer both mean that no isolated skills folder is required.
bool RpcLaunchPlanner::requires_isolated_skills_directory(const std::string& cli_id) {
    auto answer = gateway_->call_blocking("cli.requiresIsolatedSkillsDirectory", cli_params(cli_id));
    if (!answer) {
        warn(fmt::format("[terminals] the core could not answer the skills isolation question for {}: {}",
                         cli_id, answer.error().text()));
        return false;
    }
    return json_fields::as_bool(&answer.value()).value_or(false);
}

// The inherit flag is sent along so that the core makes the decision. A failed call or a
// non-boolean answer means false, as for skills.
bool RpcLaunchPlanner::requires_isolated_mcp_directory(const std::string& cli_id,
                                                       bool inherit_user_cli_config) {
    auto answer =
        gateway_->call_blocking("cli.requiresIsolatedMcpDirectory",
                                Json{{"cliId", cli_id}, {"inheritUserCliConfig", inherit_user_cli_config}});
    if (!answer) {
        warn(fmt::format("[terminals] the core could not answer the MCP isolation question for {}: {}",
                         cli_id, answer.error().text()));
        return false;
    }
    return json_fields::as_bool(&answer.value()).value_or(false);
}

// Only whether the call succeeded matters; the answer's value is ignored, and the gateway's error
// text becomes the spawn's failure.
Result<void> RpcLaunchPlanner::ensure_folder_trusted(const std::string& cli_id,
                                                     const std::string& folder_path) {
    auto answer = gateway_->call_blocking("cli.ensureFolderTrusted",
                                          Json{{"cliId", cli_id}, {"folderPath", folder_path}});
    if (!answer)
        return Error{answer.error().text()};
    return {};
}

// Called with null params. A non-string answer becomes an error that carries the compact answer,
// so a successful result is always the string the core sent.
Result<std::string> RpcLaunchPlanner::ensure_isolated_skills_directory() {
    auto answer = gateway_->call_blocking("cli.ensureIsolatedSkillsDirectory", nullptr);
    if (!answer)
        return Error{answer.error().text()};
    const std::string* folder = json_fields::as_string(&answer.value());
    if (folder == nullptr)
        return make_error("the core answered a non-string skills directory: {}", compact(answer.value()));
    return *folder;
}

// Follows the same contract as the skills folder, for the MCP folder.
Result<std::string> RpcLaunchPlanner::ensure_isolated_mcp_directory() {
    auto answer = gateway_->call_blocking("cli.ensureIsolatedMcpDirectory", nullptr);
    if (!answer)
        return Error{answer.error().text()};
    const std::string* folder = json_fields::as_string(&answer.value());
    if (folder == nullptr)
        return make_error("the core answered a non-string MCP directory: {}", compact(answer.value()));
    return *folder;
}

RpcControlEnvironment::RpcControlEnvironment(std::shared_ptr<rpc::SidecarGateway> gateway,
                                             std::shared_ptr<ControlPortCell> port, WarnSink warn)
    : gateway_(std::move(gateway)), port_(std::move(port)), warn_(std::move(warn)) {}

// Reads the shared port cell on each call, so later calls see whatever value the cell holds at
// that time.
std::uint16_t RpcControlEnvironment::port() {
    return port_->get();
}

// An empty string stands for no token, both when the core refuses and when it answers a
// non-string. The failure is only warned, never returned.
std::string RpcControlEnvironment::issue_terminal_token(const std::string& terminal_id) {
    auto answer = gateway_->call_blocking("control.issueTerminalToken", Json{{"terminalId", terminal_id}});
    if (!answer) {
        warn_to(warn_,
                fmt::format("[terminals] the core refused a control token: {}", answer.error().text()));
        return {};
    }
    const std::string* token = json_fields::as_string(&answer.value());
    if (token == nullptr) {
        warn_to(warn_, fmt::format("[terminals] the core answered a non-string control token: {}",
                                   compact(answer.value())));
        return {};
    }
    return *token;
}

}  // namespace travik::terminals
