// The spawn flow's two seams to the core: `RpcLaunchPlanner` (launch plans, isolation decisions,
// folder trust) and `RpcControlEnvironment` (the control endpoint's port and a control token per
// terminal). Each operation is one request to the core through the `SidecarGateway`'s blocking call.
//
// Failures of the core or the link never end a spawn by themselves, except where the spawn needs the
// answer: every operation but `ensure_folder_trusted`, `ensure_isolated_skills_directory` and
// `ensure_isolated_mcp_directory` falls back to a fixed value and writes one "[terminals]" warning:
//   build_launch          "[terminals] the core could not describe this launch ({error})"; the fallback
//                         plan (no arguments, no environment, no omissions, prompt delivered by arguments)
//   default_binary        "[terminals] the core named a non-string binary for {cli}: {answer}" or
//                         "[terminals] the core could not name the binary for {cli}: {error}"; the cli id
//   clean_environment     "[terminals] the core could not describe the isolation environment for {cli}:
//                         {error}"; nothing to set (a non-object answer sets nothing, without a warning)
//   requires_isolated_*   "[terminals] the core could not answer the skills (MCP) isolation question
//                         for {cli}: {error}"; false (only the JSON value true means true)
//   issue_terminal_token  "[terminals] the core answered a non-string control token: {answer}" or
//                         "[terminals] the core refused a control token: {error}"; the empty token
// An answer that is unreadable as a launch plan is reported as "unreadable answer: {reader's text}" inside
// the build_launch warning.
//
// Thread safety: every operation may be called from any thread that may block (it waits for the core),
// never from an async runtime's worker (the gateway refuses there). The control-port cell may be read and
// written from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/rpc/gateway.h"
#include "travik/terminals/spawn.h"

namespace travik::terminals {

using Json = nlohmann::json;

// Where warnings go; `travik::warn` when empty.
using WarnSink = std::function<void(std::string_view line)>;

// The port of the core's control endpoint: 0 until the core reports it; the last report wins.
class ControlPortCell {
  public:
    std::uint16_t get() const {
        std::lock_guard lock(mutex_);
        return port_;
    }
    void set(std::uint16_t port) {
        std::lock_guard lock(mutex_);
        port_ = port;
    }

  private:
    mutable std::mutex mutex_;
    std::uint16_t port_ = 0;
};

class RpcLaunchPlanner final : public LaunchPlanner {
  public:
    explicit RpcLaunchPlanner(std::shared_ptr<rpc::SidecarGateway> gateway, WarnSink warn = {});

    PtyLaunchPlan build_launch(const PtyLaunchRequest& request) override;
    std::string default_binary(const std::string& cli_id) override;
    std::vector<pty::EnvPair> clean_environment(const std::string& cli_id) override;
    bool requires_isolated_skills_directory(const std::string& cli_id) override;
    bool requires_isolated_mcp_directory(const std::string& cli_id, bool inherit_user_cli_config) override;
    Result<void> ensure_folder_trusted(const std::string& cli_id, const std::string& folder_path) override;
    Result<std::string> ensure_isolated_skills_directory() override;
    Result<std::string> ensure_isolated_mcp_directory() override;

  private:
    void warn(std::string_view line) const;

    std::shared_ptr<rpc::SidecarGateway> gateway_;
    WarnSink warn_;
};

class RpcControlEnvironment final : public ControlEnvironment {
  public:
    RpcControlEnvironment(std::shared_ptr<rpc::SidecarGateway> gateway, std::shared_ptr<ControlPortCell> port,
                          WarnSink warn = {});

    std::uint16_t port() override;
    std::string issue_terminal_token(const std::string& terminal_id) override;

  private:
    std::shared_ptr<rpc::SidecarGateway> gateway_;
    std::shared_ptr<ControlPortCell> port_;
    WarnSink warn_;
};

// The params of "cli.buildLaunch"; optional keys are left out when absent, an empty list is still sent.
Json launch_request_json(const PtyLaunchRequest& request);

// Reads the answer of "cli.buildLaunch": "args" and "promptDeliveredByArgs" required, "environment" (pairs
// [name, value]) and "omittedMcpServers" (objects {"mcpId", "missingSecretIds"?} or arrays [mcpId,
// missingSecretIds?]) empty when absent; other keys are skipped. The error is the reader's description.
Result<PtyLaunchPlan> read_launch_plan(const Json& answer);

// The plan used when the core cannot describe a launch.
PtyLaunchPlan fallback_launch_plan();

// The members of an object whose values are strings, as (name, value) pairs sorted by name.
std::vector<pty::EnvPair> string_pairs(const Json& object);

}  // namespace travik::terminals
