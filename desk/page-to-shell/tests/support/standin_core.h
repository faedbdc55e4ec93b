// The stand-in core (a real Node process) behind a real RPC runtime, supervisor and `SidecarGateway`, for
// tests of the surface against the link. The core answers "ipc.invoke" from a fixture folder and records
// what it receives in a JSON-lines file.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/rpc/supervisor.h"
#include "travik/testing/standin_record.h"
#include "travik/testing/temporary_folder.h"

namespace travik::testing {

class StandInCore {
  public:
    // `scenario` is the stand-in's scenario JSON; `handlers` are the methods the shell serves to it.
    explicit StandInCore(nlohmann::json scenario = nlohmann::json::object(), rpc::Handlers handlers = {}) {
        runtime_ = std::move(rpc::RpcRuntime::create()).value();
        gateway_ = rpc::SidecarGateway::create(runtime_);
        config_.sidecar_command.program = std::getenv("TRAVIK_NODE") ? std::getenv("TRAVIK_NODE") : "node";
        config_.sidecar_command.arguments = {TRAVIK_STANDIN_CORE_PATH};
        config_.sidecar_command.env_pairs = {{"TRAVIK_STANDIN_LOG", record_path()},
                                             {"TRAVIK_STANDIN_IPC_FIXTURES", TRAVIK_IPC_FIXTURES},
                                             {"TRAVIK_STANDIN_SCENARIO_JSON", scenario.dump()}};
        config_.kill_grace = std::chrono::milliseconds(500);
        config_.handlers = std::move(handlers);
    }
    ~StandInCore() {
        if (started_)
            asio::co_spawn(runtime_->executor(), gateway_->shutdown(), asio::use_future).get();
        gateway_.reset();
        runtime_->shutdown();
    }

    // Starts the supervisor; calls made before wait for the core to become ready.
    void start() {
        gateway_->start(rpc::Supervisor::start(runtime_->executor(), config_));
        started_ = true;
    }

    const std::shared_ptr<rpc::SidecarGateway>& gateway() const { return gateway_; }
    std::string record_path() const { return folder_.file("core.jsonl"); }

    // The record entries with this "event" value.
    std::vector<nlohmann::json> record(const std::string& event) const {
        return read_record(record_path(), event);
    }

  private:
    TemporaryFolder folder_;
    std::shared_ptr<rpc::RpcRuntime> runtime_;
    std::shared_ptr<rpc::SidecarGateway> gateway_;
    rpc::SupervisorConfig config_;
    bool started_ = false;
};

}  // namespace travik::testing
