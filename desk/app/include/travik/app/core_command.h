// How the shell starts its core: the command line, environment and working folder of the core's process,
// and the supervisor's settings with the production limits and time-outs.
//
// The core inherits the shell's own environment; over it the supervisor sets the per-boot token and then
// the pairs built here: the login-shell environment less the variables that would change how Node loads
// code (module search paths, preloaded options and libraries), so that a user's shell set-up cannot inject
// code into the core.
//
// Thread safety: pure functions.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "travik/rpc/config.h"

namespace travik::app {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The variable through which each generation's token reaches the core.
inline constexpr std::string_view kTokenVariable = "TRAVIK_RPC_TOKEN";

// True for "NODE_PATH", "NODE_OPTIONS", "NODE_COMPILE_CACHE", "NODE_REPL_EXTERNAL_MODULE" and any name
// beginning "DYLD_" or "LD_" (byte for byte, case-sensitive).
bool is_withheld_from_core(std::string_view name);

// The pairs in their order, less the withheld names.
EnvPairs core_environment_pairs(const EnvPairs& login_shell_pairs);

// `node <script>` in the application root, with the core's environment pairs.
rpc::SidecarCommand sidecar_command(const std::filesystem::path& node_runtime,
                                    const std::filesystem::path& core_script,
                                    const EnvPairs& login_shell_pairs,
                                    const std::filesystem::path& application_root);

// The supervisor's settings: token variable "TRAVIK_RPC_TOKEN", hand-shake 10 s, calls 120 s, 256 requests
// served and 128 calls in flight, 64 frames queued, 256 events, 8 MiB frames, restart after 250 ms, stable
// after 30 s, at most 3 restarts.
rpc::SupervisorConfig supervisor_config(rpc::SidecarCommand command, rpc::Handlers handlers);

// Starts the first generation's core process ahead of its boot (see `rpc::StartedCore`); none when it
// cannot start, and the supervisor's first boot then starts it again and reports why it failed.
std::shared_ptr<rpc::StartedCore> start_core_early(const rpc::SidecarCommand& command,
                                                   asio::any_io_executor executor);

}  // namespace travik::app
