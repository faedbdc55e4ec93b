/*
 * Builds the command and supervision settings for the core process: the Node runtime runs the core
 * script from the application root. The core gets the login shell's environment minus variables
 * that steer Node or the dynamic loader. The same command feeds `supervisor_config` and
 * `start_core_early`. Setup hands the process started early to the supervisor.
 */
#include "travik/app/core_command.h"

#include <array>

#include "travik/platform/login_shell_environment.h"
#include "travik/rpc/handshake.h"

namespace travik::app {

// The match is case-sensitive. A name shorter than a prefix yields itself from `substr`, so "LD"
// alone is kept, while "LD_PRELOAD" and "DYLD_INSERT_LIBRARIES" are withheld.
bool is_withheld_from_core(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kExact = {
        "NODE_PATH", "NODE_OPTIONS", "NODE_COMPILE_CACHE", "NODE_REPL_EXTERNAL_MODULE"};
    for (auto exact : kExact) {
        if (name == exact)
            return true;
    }
    return name.substr(0, 5) == "DYLD_" || name.substr(0, 3) == "LD_";
}

// Order and duplicate names are kept. The reserve covers the case where nothing is withheld.
EnvPairs core_environment_pairs(const EnvPairs& login_shell_pairs) {
    EnvPairs out;
    out.reserve(login_shell_pairs.size());
    for (const auto& pair : login_shell_pairs) {
        if (!is_withheld_from_core(pair.first))
            out.push_back(pair);
    }
    return out;
}

rpc::SidecarCommand sidecar_command(const std::filesystem::path& node_runtime,
                                    const std::filesystem::path& core_script,
                                    const EnvPairs& login_shell_pairs,
                                    const std::filesystem::path& application_root) {
    rpc::SidecarCommand command;
    command.program = node_runtime.string();
    // The script path is the only argument; no flags are passed to the runtime.
    command.arguments = {platform::path_to_string(core_script)};
    command.env_pairs = core_environment_pairs(login_shell_pairs);
    command.working_directory = application_root.string();
    return command;
}

rpc::SupervisorConfig supervisor_config(rpc::SidecarCommand command, rpc::Handlers handlers) {
    rpc::SupervisorConfig config;
    config.sidecar_command = std::move(command);
    config.token_variable = std::string(kTokenVariable);
    config.handshake_timeout = std::chrono::seconds(10);
    // The limits are fixed here. One frame may carry at most 8 × 1024 × 1024 = 8,388,608 bytes. A
    // core call waits up to 120 s, and the handshake 10 s.
    config.link.call_timeout = std::chrono::seconds(120);
    config.link.inbound_limit = 256;
    config.link.outbound_limit = 128;
    config.link.outgoing_queue_capacity = 64;
    config.link.event_capacity = 256;
    config.link.max_frame_bytes = 8 * 1024 * 1024;
    config.restart_delay = std::chrono::milliseconds(250);
    config.stable_after = std::chrono::seconds(30);
    // At most 3 restarts, 250 ms apart; `stable_after` is 30 s.
    config.max_restarts = 3;
    config.handlers = std::move(handlers);
    config.kill_grace = std::chrono::seconds(2);
    return config;
}

std::shared_ptr<rpc::StartedCore> start_core_early(const rpc::SidecarCommand& command,
                                                   asio::any_io_executor executor) {
    auto started = rpc::start_core(command, std::string(kTokenVariable), std::move(executor));
    // A failed early start becomes null and its error is dropped.
    if (!started)
        return nullptr;
    return std::make_shared<rpc::StartedCore>(std::move(started).value());
}

}  // namespace travik::app
