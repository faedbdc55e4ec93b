// What a run of the supervisor needs: how to start the core and the link's limits and time-outs. The
// defaults are the shell's production values; tests shorten the time-outs.
//
// Thread safety: plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "travik/rpc/child_process.h"
#include "travik/rpc/peer.h"

namespace travik::rpc {

struct SidecarCommand {
    std::string program;
    std::vector<std::string> arguments;
    // Set over the shell's own environment, after the token variable; a later pair of a name wins.
    std::vector<std::pair<std::string, std::string>> env_pairs;
    std::optional<std::string> working_directory;
};

// A core process started ahead of its boot, with the token it was given: start-up starts the first one
// while the window host loads, and the first boot speaks to it instead of starting another. A core that
// is never booted is killed and reaped when this is dropped.
struct StartedCore {
    std::unique_ptr<ChildProcess> child;
    std::string token;
};

struct SupervisorConfig {
    SidecarCommand sidecar_command;
    std::string token_variable = "TRAVIK_RPC_TOKEN";
    std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
    LinkSettings link;  // call time-out, limits, capacities, frame limit
    std::chrono::nanoseconds restart_delay = std::chrono::milliseconds(250);
    std::chrono::nanoseconds stable_after = std::chrono::seconds(30);
    std::uint32_t max_restarts = 3;
    Handlers handlers;
    // How long a child gets between SIGTERM (or a link's end) and SIGKILL. Fixed at 2 s in the shell; a
    // setting only so that tests can shorten it.
    std::chrono::nanoseconds kill_grace = std::chrono::seconds(2);
    // The first generation's process, when start-up started it already; the first boot takes it.
    std::shared_ptr<StartedCore> started_core;
};

}  // namespace travik::rpc
