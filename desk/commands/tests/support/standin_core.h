// The stand-in core (a real Node process) behind a real RPC runtime, supervisor and sidecar gateway, for
// tests of the surface against the link. The core answers "ipc.invoke" from a fixture folder and records
// what it receives in a JSON-lines file.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/rpc/supervisor.h"

namespace travik::testing {

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "travik-surface-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Polls until `condition` holds or a generous bound passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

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
        std::vector<nlohmann::json> out;
        std::ifstream in(record_path());
        std::string line;
        while (std::getline(in, line)) {
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_discarded() && entry.value("event", "") == event)
                out.push_back(std::move(entry));
        }
        return out;
    }

  private:
    TemporaryFolder folder_;
    std::shared_ptr<rpc::RpcRuntime> runtime_;
    std::shared_ptr<rpc::SidecarGateway> gateway_;
    rpc::SupervisorConfig config_;
    bool started_ = false;
};

}  // namespace travik::testing
