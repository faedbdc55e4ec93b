// The per-process application state, registered once in the window host's state store before the
// application is built, and looked up by type wherever a window, command or handler needs it: the window
// gate (environment kind, data store), the window-event handler (the RPC runtime) and the web UI commands.
//
// Thread safety: every field is set before registration and only read afterwards, apart from the
// `bridge_answered` flag, which is atomic.
#pragma once

#include <memory>

#include "travik/commands/dispatcher.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/terminals/runtime.h"

namespace travik::app {

struct AppState {
    // The profile's web-view data store: every window of the profile is built with it.
    platform::DataStoreIdentifier data_store_identifier{};
    std::shared_ptr<rpc::RpcRuntime> rpc_runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;
    std::shared_ptr<terminals::TerminalRuntime> terminal_runtime;
    // Set by the first forwarded web UI command that the core answers; read by the load watchdogs.
    std::shared_ptr<commands::BridgeAnswered> bridge_answered;
    platform::AppEnvironment environment = platform::AppEnvironment::Production;
};

}  // namespace travik::app
