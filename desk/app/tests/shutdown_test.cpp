// The ordered shutdown over the real parts: the stand-in core behind the real link and gateway, and real
// terminals (a shell in a pseudo-terminal) in the real terminal runtime.
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "captured_output.h"
#include "standin_link.h"
#include "travik/app/shutdown.h"
#include "travik/rpc/sync.h"
#include "travik/terminals/runtime.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::StandInLink;
using travik::testing::CapturedOutput;

// A core link, a terminal runtime over it and a coordinator, with shortened waits.
struct Fixture {
    explicit Fixture(json scenario, std::chrono::milliseconds core_limit = std::chrono::seconds(15))
        : link(std::move(scenario)) {
        link.start();
        terminals::TerminalRuntimeConfig config;
        config.bin_directory = (link.folder() / "bin").string();
        config.default_working_directory = link.folder().string();
        config.base_environment =
            std::vector<pty::EnvPair>{{"PATH", "/usr/bin:/bin"}, {"HOME", link.folder()}};
        config.terminate_grace = std::chrono::milliseconds(300);
        config.kill_grace = std::chrono::milliseconds(300);
        terminals = terminals::TerminalRuntime::start(link.gateway(), config);
        coordinator =
            std::make_shared<ShutdownCoordinator>(link.gateway(), terminal_shutdown_of(terminals),
                                                  link.runtime(), ShutdownCoordinator::Options{core_limit});
    }

    // A shell that sleeps, as an agent that would outlive the shell if nobody ended it.
    std::string spawn_sleeper(const std::string& name) {
        terminals::TerminalSpawnRequest request;
        request.name = name;
        request.cli_id = "shell";
        request.workstation_id = "ws-1";
        request.binary_path = "/bin/sh";
        request.extra_launch_args = {"-c", "sleep 600"};
        request.working_directory = link.folder().string();
        auto spawned = terminals->spawn_terminal(request, std::nullopt);
        EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error().message);
        return spawned.ok() ? spawned->descriptor.id : "";
    }

    bool all_exited() {
        for (const auto& terminal : terminals->list_terminals(std::nullopt)) {
            if (terminal.descriptor.status != pty::TerminalStatus::Exited)
                return false;
        }
        return true;
    }

    void run(TeardownReason reason) {
        asio::co_spawn(link.runtime()->executor(), coordinator->run(reason), asio::use_future).get();
    }

    StandInLink link;
    std::shared_ptr<terminals::TerminalRuntime> terminals;
    std::shared_ptr<ShutdownCoordinator> coordinator;
};

TEST(OrderedShutdown, ACoreThatTearsDownLeavesTheTerminalsToItAndIsStopped) {
    Fixture fixture(json::object());
    const std::string id = fixture.spawn_sleeper("agent");
    CapturedOutput errors(STDERR_FILENO);
    fixture.run(TeardownReason::WindowAllClosed);
    const std::string stderr_text = errors.finish();

    EXPECT_EQ(stderr_text.find("[shutdown]"), std::string::npos) << stderr_text;
    const auto requested = fixture.link.record("shutdown-requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]["trigger"], "window-all-closed");
    // The core's process was stopped: it saw its link end, or, on a machine too busy for it to read the
    // end of its input within the grace, the termination signal that follows.
    EXPECT_TRUE(testing::eventually([&] {
        return !fixture.link.record("link-closed").empty() || !fixture.link.record("sigterm").empty();
    }));
    EXPECT_EQ(fixture.link.gateway()->supervisor()->state().kind, rpc::SidecarState::Kind::ShutDown);
    // The shell did not touch the terminal: that was the core's to do.
    EXPECT_FALSE(fixture.all_exited());

    fixture.terminals->kill_all_terminals();
    fixture.terminals->when_terminations_settle();
    EXPECT_TRUE(testing::no_children_remain());
}

struct FallbackCase {
    std::string name;
    json scenario;
    std::chrono::milliseconds core_limit;
    std::string warning_start;  // the text up to the first varying part
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

// The one line of `text` that begins with `start`, or the empty text.
std::string line_beginning(const std::string& text, const std::string& start) {
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        if (at == 0 || text[at - 1] == '\n')
            return text.substr(at, text.find('\n', at) - at);
    }
    return {};
}

class OrderedShutdownFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(OrderedShutdownFallback, KillsEveryTerminalWaitsForThemAndStopsTheCore) {
    Fixture fixture(GetParam().scenario, GetParam().core_limit);
    fixture.spawn_sleeper("orchestrator");
    fixture.spawn_sleeper("helper");
    CapturedOutput errors(STDERR_FILENO);
    fixture.run(TeardownReason::BeforeQuit);
    const std::string stderr_text = errors.finish();

    const std::string warning = line_beginning(stderr_text, "[shutdown] " + GetParam().warning_start);
    ASSERT_FALSE(warning.empty()) << stderr_text;
    EXPECT_TRUE(warning.ends_with("; tearing the terminals down from the shell")) << warning;
    // The wait for the terminations is part of the run: when it returns every terminal's process group is
    // gone (no child is left, checked below). Each terminal's exit is its reader's to report, on its next
    // poll after the process was reaped, which on a busy machine can come after the wait has returned.
    EXPECT_TRUE(testing::eventually([&] { return fixture.all_exited(); }));
    EXPECT_EQ(fixture.link.gateway()->supervisor()->state().kind, rpc::SidecarState::Kind::ShutDown);
    // No spawn is accepted after the shell took the terminals down.
    terminals::TerminalSpawnRequest late;
    late.name = "late";
    late.cli_id = "shell";
    late.binary_path = "/bin/true";
    EXPECT_FALSE(fixture.terminals->spawn_terminal(late, std::nullopt).ok());
    // Neither the agents nor the core outlive the teardown.
    EXPECT_TRUE(testing::no_children_remain());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedShutdownFallback,
    ::testing::ValuesIn(std::vector<FallbackCase>{
        {"CoreRefuses",
         {{"methods", {{"app.shutdown", {{"error", {{"code", "busy-elsewhere"}, {"message", "not now"}}}}}}}},
         std::chrono::seconds(15),
         "busy-elsewhere: not now;"},
        {"CoreTooSlow",
         {{"methods", {{"app.shutdown", {{"noAnswer", true}}}}}},
         std::chrono::milliseconds(300),
         "the core did not finish its teardown within 0.3 s;"},
        {"CoreDiesWhenAsked",
         {{"methods", {{"app.shutdown", {{"crash", true}}}}}},
         std::chrono::seconds(15),
         "the travik core is unavailable: "},
    }),
    [](const auto& test_case) { return test_case.param.name; });

// A core teardown that finishes only when the test lets it, to see who waits for whom.
class HeldCoreTeardown final : public rpc::CoreTeardown {
  public:
    explicit HeldCoreTeardown(asio::any_io_executor executor) {
        auto [sender, receiver] = rpc::Oneshot<int>::channel(std::move(executor));
        release_ = std::make_shared<rpc::Oneshot<int>::Sender>(std::move(sender));
        receiver_ = std::make_shared<rpc::Oneshot<int>::Receiver>(std::move(receiver));
    }
    asio::awaitable<Result<void>> tear_down(std::string reason) override {
        reasons.push_back(std::move(reason));
        (void)co_await receiver_->receive();
        co_return Result<void>{};
    }
    asio::awaitable<void> stop() override {
        ++stops;
        co_return;
    }
    void release() { release_->send(1); }

    std::vector<std::string> reasons;
    std::atomic<int> stops{0};

  private:
    std::shared_ptr<rpc::Oneshot<int>::Sender> release_;
    std::shared_ptr<rpc::Oneshot<int>::Receiver> receiver_;
};

class NoTerminals final : public TerminalShutdown {
  public:
    void refuse_spawns_and_kill_all() override { ++kills; }
    void when_terminations_settle() override {}
    std::atomic<int> kills{0};
};

TEST(OrderedShutdown, OnlyTheFirstTriggerRunsItAndTheOthersDoNotWait) {
    auto runtime = std::move(rpc::RpcRuntime::create()).value();
    auto core = std::make_shared<HeldCoreTeardown>(runtime->executor());
    auto terminals = std::make_shared<NoTerminals>();
    ShutdownCoordinator coordinator(core, terminals, runtime, {});

    auto first = asio::co_spawn(runtime->executor(), coordinator.run(TeardownReason::WindowAllClosed),
                                asio::use_future);
    ASSERT_TRUE(testing::eventually([&] { return coordinator.started(); }));
    // While the first teardown waits for the core, later triggers return at once.
    asio::co_spawn(runtime->executor(), coordinator.run(TeardownReason::BeforeQuit), asio::use_future).get();
    asio::co_spawn(runtime->executor(), coordinator.run(TeardownReason::WillQuit), asio::use_future).get();
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    core->release();
    first.get();
    EXPECT_EQ(core->reasons, (std::vector<std::string>{"window-all-closed"}));
    EXPECT_EQ(core->stops.load(), 1);
    EXPECT_EQ(terminals->kills.load(), 0);
    runtime->shutdown();
}

TEST(OrderedShutdown, BeforeTheGatewayStartsTheCoreIsReportedAsNotStarted) {
    auto runtime = std::move(rpc::RpcRuntime::create()).value();
    auto gateway = rpc::SidecarGateway::create(runtime);
    auto terminals = std::make_shared<NoTerminals>();
    ShutdownCoordinator coordinator(gateway, terminals, runtime, {});
    CapturedOutput errors(STDERR_FILENO);
    run_teardown_blocking(coordinator, *runtime, TeardownReason::WillQuit);
    EXPECT_EQ(errors.finish(),
              "[shutdown] the travik core has not started yet; tearing the terminals down from the shell\n");
    EXPECT_EQ(terminals->kills.load(), 1);
    runtime->shutdown();
}

}  // namespace
}  // namespace travik::app
