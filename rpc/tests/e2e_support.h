// A gateway and a supervisor running the stand-in core, with short time-outs and the gateway's warnings
// kept for the test.
#pragma once

#include <memory>
#include <string>

#include "test_support.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/supervisor.h"

namespace travik::rpc::testing {

struct Harness {
    TemporaryFolder dir{"travik-rpc-test"};
    Lines warnings;
    std::shared_ptr<RpcRuntime> runtime = make_runtime();
    std::shared_ptr<SidecarGateway> gateway;
    SupervisorConfig config;

    explicit Harness(const std::string& scenario = "{}",
                     std::chrono::nanoseconds ready_timeout = std::chrono::seconds(30)) {
        SidecarGateway::Options options;
        options.ready_timeout = ready_timeout;
        options.warn = warnings.sink();
        gateway = SidecarGateway::create(runtime, options);
        config.sidecar_command.program = node_path();
        config.sidecar_command.arguments = {standin_core_path()};
        config.sidecar_command.env_pairs = {{"TRAVIK_STANDIN_LOG", log()},
                                            {"TRAVIK_STANDIN_SCENARIO_JSON", scenario}};
        config.handshake_timeout = std::chrono::seconds(30);
        config.restart_delay = std::chrono::milliseconds(10);
        config.kill_grace = std::chrono::milliseconds(500);
    }
    ~Harness() {
        if (runtime)
            stop();
    }

    std::string log() const { return dir.file("core.jsonl"); }

    std::shared_ptr<Supervisor> start() {
        auto supervisor = Supervisor::start(runtime->executor(), config);
        gateway->start(supervisor);
        return supervisor;
    }

    SidecarResult call(std::string method, Json params = nullptr) {
        return gateway->call_blocking(std::move(method), std::move(params));
    }

    // Stops the core and the runtime; afterwards no thread or child of the test remains and nothing writes
    // to `warnings`. The runtime is shut down, not only let go: one of its tasks (the gateway's lifecycle
    // logger writing the last lines) can still hold the gateway, and through it the runtime.
    void stop() {
        run_on(*runtime, gateway->stop());
        runtime->shutdown();
        gateway.reset();
        runtime.reset();
    }

    bool wait_for_warnings(std::size_t count) {
        return eventually([&] { return warnings.get().size() >= count; });
    }

    std::vector<nlohmann::json> record(const std::string& event) const { return read_record(log(), event); }
};

}  // namespace travik::rpc::testing
