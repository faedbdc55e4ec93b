// The terminal runtime over real parts for tests: a real RPC runtime, `SidecarGateway` and supervisor
// running the stand-in core (a Node process) over the real link, the shell's method table that the core
// calls (its window methods over a gateway the test may give), and real pseudo-terminals for the agents.
//
// The harness records what the runtime announces (the manager's status events and the web UI events) and
// reads the core's JSON-lines record. Its destructor ends every terminal, waits until their processes
// and threads are gone, stops the core and waits for the flush thread: nothing of a test outlives it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "travik/pty/pty_process.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/runtime.h"
#include "travik/rpc/supervisor.h"
#include "travik/shell_methods/method_table.h"
#include "travik/terminals/runtime.h"
#include "travik/testing/eventually.h"
#include "travik/testing/files.h"
#include "travik/testing/lines.h"
#include "travik/testing/standin_record.h"
#include "travik/testing/temporary_folder.h"

namespace travik::terminals::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A generous bound for anything a test waits for; reaching it means the awaited event never came.
inline constexpr auto kPatience = std::chrono::seconds(20);

using travik::testing::eventually;
using travik::testing::read_file;

using travik::testing::Lines;

// What a listener saw, in order; safe to read while it is being written.
template <typename T>
class Recorded {
  public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
    }
    std::vector<T> get() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

struct UiEvent {
    std::string name;
    Json payload;
};

// Runs a coroutine on the RPC runtime and waits for its value.
template <typename T>
T run_on(rpc::RpcRuntime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}
inline void run_on(rpc::RpcRuntime& runtime, asio::awaitable<void> task) {
    asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

class TerminalHarness {
  public:
    // The configuration the tests run with: the production timings, a tool folder and a home of the test's
    // own, and a small fixed base environment.
    TerminalRuntimeConfig test_config() const {
        TerminalRuntimeConfig config;
        config.bin_directory = dir.file("bin");
        config.default_working_directory = dir.path().string();
        config.base_environment = std::vector<pty::EnvPair>{
            {"HOME", dir.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"TERM", "dumb"}};
        return config;
    }

    struct Options {
        Json scenario = Json::object();  // the stand-in core's scenario
        std::function<void(TerminalRuntimeConfig&)> adjust;
        // Without a core the gateway is never started: every call to the core fails at once with "the
        // travik core has not started yet". Enough for what never reaches the core.
        bool start_core = true;
        // The window methods' way to the windows; the terminal tests never call them.
        std::shared_ptr<const shell_methods::WindowGateway> windows =
            std::make_shared<const shell_methods::WindowGateway>();
    };

    TerminalHarness() : TerminalHarness(Options{}) {}
    explicit TerminalHarness(Json scenario) : TerminalHarness(Options{std::move(scenario)}) {}

    explicit TerminalHarness(Options options) {
        auto& scenario = options.scenario;
        auto& adjust = options.adjust;
        std::filesystem::create_directories(dir.file("bin"));
        rpc_runtime = std::move(rpc::RpcRuntime::create()).value();
        rpc::SidecarGateway::Options gateway_options;
        gateway_options.warn = gateway_warnings.sink();
        gateway = rpc::SidecarGateway::create(rpc_runtime, gateway_options);
        auto config = test_config();
        if (adjust)
            adjust(config);
        runtime = TerminalRuntime::start(gateway, std::move(config));
        runtime->add_status_listener(
            [this](const pty::TerminalDescriptor& descriptor) { statuses.add(descriptor); });
        handlers = shell_methods::shell_handlers(runtime, options.windows);

        rpc::SupervisorConfig supervisor;
        supervisor.sidecar_command.program = std::getenv("TRAVIK_NODE") ? std::getenv("TRAVIK_NODE") : "node";
        supervisor.sidecar_command.arguments = {TRAVIK_STANDIN_CORE_PATH};
        supervisor.sidecar_command.env_pairs = {{"TRAVIK_STANDIN_LOG", record_path()},
                                                {"TRAVIK_STANDIN_SCENARIO_JSON", scenario.dump()},
                                                {"TRAVIK_STANDIN_ISOLATION_DIR", dir.file("isolation")}};
        supervisor.handshake_timeout = std::chrono::seconds(30);
        supervisor.kill_grace = std::chrono::milliseconds(500);
        supervisor.handlers = handlers;
        if (options.start_core)
            gateway->start(rpc::Supervisor::start(rpc_runtime->executor(), supervisor));
    }

    ~TerminalHarness() {
        // Every terminal ends and every teardown finishes before the core goes away.
        runtime->kill_all_terminals();
        runtime->when_terminations_settle();
        EXPECT_TRUE(eventually([] { return pty::live_pty_threads() == 0; }))
            << "a terminal thread outlived the test";
        run_on(*rpc_runtime, gateway->shutdown());
        // The method table holds the runtime too, and so does the closed link's peer until its reading and
        // writing tasks have seen the close: the RPC runtime keeps running until they have let go, since a
        // stopped runtime would keep their frames (and the terminal runtime with its flush thread) alive.
        handlers = rpc::Handlers{};
        runtime.reset();
        gateway.reset();
        EXPECT_TRUE(eventually([] { return live_flush_threads() == 0; }))
            << "the flush thread outlived the test";
        rpc_runtime->shutdown();
    }

    TerminalHarness(const TerminalHarness&) = delete;
    TerminalHarness& operator=(const TerminalHarness&) = delete;

    std::string record_path() const { return dir.file("core.jsonl"); }

    // The core's record entries with this "event" value, in order.
    std::vector<Json> record(const std::string& event) const {
        return travik::testing::read_record(record_path(), event);
    }

    // The "terminal." events the core received on `channel`.
    std::vector<Json> core_events(const std::string& channel) const {
        std::vector<Json> out;
        for (auto& entry : record("terminal-event")) {
            if (entry["channel"] == channel)
                out.push_back(entry["payload"]);
        }
        return out;
    }

    // Calls one of the registered methods as the link would, and waits for its answer.
    rpc::HandlerOutcome call(const std::string& method, Json params) {
        const auto handler = handlers.find(method);
        if (!handler) {
            ADD_FAILURE() << "no handler for " << method;
            return rpc::RpcErrorBody{"method-not-found", method};
        }
        return run_on(*rpc_runtime, (*handler)(std::move(params), rpc::PeerHandle{}));
    }

    // A spawn request for `/bin/sh -c script`, ready to be adjusted.
    static Json shell_request(const std::string& name, const std::string& script,
                              const std::string& workstation = "ws-1", const std::string& role = "subagent") {
        return Json{{"name", name},
                    {"role", role},
                    {"cliId", "sh-agent"},
                    {"kickoffPrompt", ""},
                    {"workstationId", workstation},
                    {"binaryPath", "/bin/sh"},
                    {"extraLaunchArgs", {"-c", script}}};
    }

    // Spawns through "pty.spawn"; the descriptor answer, or a test failure and null.
    Json spawn(Json request, std::optional<std::uint16_t> control_port = std::nullopt) {
        Json envelope{{"request", std::move(request)}};
        if (control_port)
            envelope["controlPort"] = *control_port;
        auto answer = call("pty.spawn", std::move(envelope));
        if (!answer.ok()) {
            ADD_FAILURE() << "spawn failed: " << answer.error().message;
            return nullptr;
        }
        return answer.value();
    }

    std::optional<pty::TerminalDescriptor> find(const std::string& id) const {
        return runtime->find_terminal_by_id(id);
    }

    bool wait_for_status(const std::string& id, pty::TerminalStatus status) const {
        return eventually([&] {
            const auto descriptor = find(id);
            return descriptor && descriptor->status == status;
        });
    }

    // The status events the manager delivered for one terminal.
    std::vector<pty::TerminalDescriptor> statuses_of(const std::string& id) const {
        std::vector<pty::TerminalDescriptor> out;
        for (auto& descriptor : statuses.get()) {
            if (descriptor.id == id)
                out.push_back(std::move(descriptor));
        }
        return out;
    }

    travik::testing::TemporaryFolder dir{"travik-terminals"};
    Lines gateway_warnings;
    std::shared_ptr<rpc::RpcRuntime> rpc_runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;
    std::shared_ptr<TerminalRuntime> runtime;
    rpc::Handlers handlers;
    Recorded<pty::TerminalDescriptor> statuses;
};

}  // namespace travik::terminals::testing
