// The stand-in core (a real Node process) behind a real RPC runtime, supervisor and `SidecarGateway`, for
// in-process tests of the shell's side of the link. The core records what it receives in a JSON-lines file.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/rpc/supervisor.h"

namespace travik::app::testing {

inline std::string node_program() {
    const char* node = std::getenv("TRAVIK_NODE");
    return node ? node : "node";
}

class StandInLink {
  public:
    explicit StandInLink(nlohmann::json scenario = nlohmann::json::object()) {
        runtime_ = std::move(rpc::RpcRuntime::create()).value();
        gateway_ = rpc::SidecarGateway::create(runtime_);
        config_.sidecar_command.program = node_program();
        config_.sidecar_command.arguments = {TRAVIK_STANDIN_CORE_PATH};
        config_.sidecar_command.env_pairs = {{"TRAVIK_STANDIN_LOG", record_path()},
                                             {"TRAVIK_STANDIN_SCENARIO_JSON", scenario.dump()},
                                             {"TRAVIK_STANDIN_ISOLATION_DIR", folder_.path().string()}};
        config_.kill_grace = std::chrono::milliseconds(500);
    }
    ~StandInLink() {
        if (started_)
            asio::co_spawn(runtime_->executor(), gateway_->shutdown(), asio::use_future).get();
        gateway_.reset();
        runtime_->shutdown();
    }
    StandInLink(const StandInLink&) = delete;
    StandInLink& operator=(const StandInLink&) = delete;

    // Starts the supervisor with the methods the shell serves to the core.
    void start(rpc::Handlers handlers = {}) {
        config_.handlers = std::move(handlers);
        gateway_->start(rpc::Supervisor::start(runtime_->executor(), config_));
        started_ = true;
    }

    const std::shared_ptr<rpc::RpcRuntime>& runtime() const { return runtime_; }
    const std::shared_ptr<rpc::SidecarGateway>& gateway() const { return gateway_; }
    std::string record_path() const { return folder_.file("core.jsonl"); }
    std::vector<nlohmann::json> record(const std::string& event) const {
        return read_record(record_path(), event);
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    TemporaryFolder folder_;
    std::shared_ptr<rpc::RpcRuntime> runtime_;
    std::shared_ptr<rpc::SidecarGateway> gateway_;
    rpc::SupervisorConfig config_;
    bool started_ = false;
};

}  // namespace travik::app::testing
