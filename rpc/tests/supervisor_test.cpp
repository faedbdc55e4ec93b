// The supervisor end to end with the stand-in core: restart budget and its exact lifecycle lines, start
// failures, calls that wait for a core, and the stop that terminates the core.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "travik/rpc/child_process.h"
#include "travik/rpc/handshake.h"

namespace travik::rpc {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// The bool exists so that the leftover check is installed once during static initialisation,
// before any test runs.
const bool leftover_check = (testing::install_leftover_check(), true);

// Builds the expected warning line, for example "[sidecar] Died { generation: 1, reason: <quoted
// reason> }"; the doubled braces are fmt's escape for a literal brace.
std::string died(int generation, const std::string& reason) {
    return fmt::format("[sidecar] Died {{ generation: {}, reason: {} }}", generation, debug_quote(reason));
}

// The core crashes at start on every attempt; with a budget of 3 restarts there are 4 generations,
// which gives 4 Died lines and one Failed line, 5 warnings in all.
TEST(Supervisor, ACrashLoopGivesFourGenerationsThenFailed) {
    Harness h(R"({"crash":{"atStart":true,"exitCode":9}})");
    auto supervisor = h.start();
    // On a timeout the message shows the lines seen so far and the supervisor's state and
    // generation.
    ASSERT_TRUE(h.wait_for_warnings(5))
        << ::testing::PrintToString(h.warnings.get()) << " state "
        << static_cast<int>(supervisor->state().kind) << " gen " << supervisor->state().generation;
    // A core that dies at once closes its stream before sending hello, so each death is reported
    // as a handshake failure, not as an exit status.
    const std::string cause = "handshake failed: handshake protocol violation: stream closed before hello";
    const std::string last = "sidecar generation 4 failed to start: " + cause;
    // The Failed reason repeats the last death's reason in full.
    const std::string budget = "sidecar exhausted its restart budget (3 restarts); last death: " + last;
    EXPECT_EQ(h.warnings.get(), (std::vector<std::string>{
                                    died(1, "sidecar generation 1 failed to start: " + cause),
                                    died(2, "sidecar generation 2 failed to start: " + cause),
                                    died(3, "sidecar generation 3 failed to start: " + cause),
                                    died(4, last),
                                    "[sidecar] Failed { reason: " + debug_quote(budget) + " }",
                                }));
    EXPECT_EQ(supervisor->state().kind, SidecarState::Kind::Failed);
    // Once Failed, a call is refused at once with the budget reason instead of waiting for a core.
    EXPECT_EQ(h.call("app.boot").error().text(),
              "the travik core is unavailable: sidecar failed permanently: " + budget);
    // Each generation left a started record with its pid, and none of those processes may still
    // exist.
    auto started = h.record("started");
    ASSERT_EQ(started.size(), 4u);
    for (auto& s : started)
        EXPECT_FALSE(testing::process_exists(s["pid"].get<pid_t>()));
}

struct StartFailure {
    std::string name;
    std::string scenario;
    std::chrono::nanoseconds handshake_timeout;
    std::string cause;
    // gtest prints a parameter through this operator, so failures name the case.
    friend std::ostream& operator<<(std::ostream& out, const StartFailure& c) { return out << c.name; }
};

class SupervisorStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(SupervisorStartFailure, IsADeathWithItsReason) {
    Harness h(GetParam().scenario);
    // With no restarts allowed, the first death goes straight to Failed, giving exactly two
    // warnings.
    h.config.max_restarts = 0;
    // BadToken gets 30s so that a timeout cannot be its cause; Silent gets 300ms so that the
    // timeout fires quickly.
    h.config.handshake_timeout = GetParam().handshake_timeout;
    auto supervisor = h.start();
    ASSERT_TRUE(h.wait_for_warnings(2));
    const std::string reason = "sidecar generation 1 failed to start: " + GetParam().cause;
    EXPECT_EQ(
        h.warnings.get(),
        (std::vector<std::string>{
            died(1, reason),
            "[sidecar] Failed { reason: " +
                debug_quote("sidecar exhausted its restart budget (0 restarts); last death: " + reason) +
                " }"}));
    // A silent core may be killed before Node wrote its record; no child outlives the test either way.
    for (auto& s : h.record("started"))
        EXPECT_FALSE(testing::process_exists(s["pid"].get<pid_t>()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SupervisorStartFailure,
                         ::testing::ValuesIn(std::vector<StartFailure>{
                             {"BadToken", R"({"hello":{"tokenMode":"wrong"}})", 30s,
                              "handshake failed: peer presented a token that does not match this boot"},
                             {"Silent", R"({"hello":{"silent":true}})", 300ms,
                              "handshake failed: handshake timed out"},
                         }),
                         [](const auto& p) { return p.param.name; });

// The core delays its hello by 800ms. Asking for the peer right away fails with "still starting",
// but a call waits until the generation is live and then succeeds.
TEST(Supervisor, ACallMadeWhileTheCoreStartsWaitsForIt) {
    Harness h(R"({"hello":{"delayMs":800}})");
    auto supervisor = h.start();
    auto early = supervisor->current_peer();
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().text(), "sidecar generation 1 is still starting");
    auto booted = h.call("app.boot", Json{{"version", "3.14.2"}});
    ASSERT_TRUE(booted.ok()) << booted.error().text();
    EXPECT_EQ(booted.value(), (Json{{"booted", true}}));
    EXPECT_EQ(h.warnings.get(), std::vector<std::string>{"[sidecar] Started { generation: 1 }"});
}

TEST(Supervisor, TeardownAsksTheCoreThenTerminatesIt) {
    Harness h;
    auto supervisor = h.start();
    // tear_down sends the request to the live core, which records the trigger it was given.
    auto answer = testing::run_on(*h.runtime, h.gateway->tear_down("before-quit"));
    EXPECT_TRUE(answer.ok());
    auto requested = h.record("shutdown-requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]["trigger"], "before-quit");
    pid_t pid = h.record("started")[0]["pid"].get<pid_t>();

    // The stop ends the process and moves the state to ShutDown without a Died line.
    testing::run_on(*h.runtime, h.gateway->stop());
    EXPECT_EQ(supervisor->state().kind, SidecarState::Kind::ShutDown);
    EXPECT_FALSE(testing::process_exists(pid));
    EXPECT_EQ(h.warnings.get(), std::vector<std::string>{"[sidecar] Started { generation: 1 }"})
        << "a stop on request is no death";
    EXPECT_EQ(h.call("app.boot").error().text(), "the travik core is unavailable: supervisor was shut down");
    // The second stop must return without hanging, since the core is already gone.
    testing::run_on(*h.runtime, h.gateway->stop());  // a second stop finds nothing to wait for
}

// Start-up starts the first core while the window host loads; the first boot speaks to that process, and
// a restart starts a fresh one with a fresh token.
TEST(Supervisor, TheFirstBootTakesTheCoreStartedAheadAndARestartStartsAnother) {
    Harness h;
    // A core is started outside the supervisor and handed over through config.started_core; the
    // first boot must talk to that pid and not start another.
    auto ahead = start_core(h.config.sidecar_command, h.config.token_variable, h.runtime->executor());
    ASSERT_TRUE(ahead.ok()) << ahead.error().text();
    const pid_t first = ahead.value().child->pid();
    h.config.started_core = std::make_shared<StartedCore>(std::move(ahead).value());
    auto supervisor = h.start();
    ASSERT_TRUE(h.call("app.boot").ok());
    ASSERT_EQ(h.record("started").size(), 1u);
    EXPECT_EQ(h.record("started")[0]["pid"].get<pid_t>(), first);

    ::kill(first, SIGKILL);
    ASSERT_TRUE(testing::eventually([&] { return supervisor->state().generation == 2; }));
    ASSERT_TRUE(h.call("app.boot").ok());
    auto started = h.record("started");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[1]["pid"].get<pid_t>(), first);
    EXPECT_NE(started[1]["tokenSha256"], started[0]["tokenSha256"]);
}

TEST(Supervisor, ACoreStartedAheadButNeverBootedIsKilled) {
    Harness h;
    pid_t pid = 0;
    {
        auto ahead = start_core(h.config.sidecar_command, h.config.token_variable, h.runtime->executor());
        ASSERT_TRUE(ahead.ok()) << ahead.error().text();
        pid = ahead.value().child->pid();
    }
    EXPECT_FALSE(testing::process_exists(pid));
}

TEST(Supervisor, ACoreThatIgnoresSigtermIsKilledAfterTheGrace) {
    // The core neither obeys SIGTERM nor exits when its input ends, so only the kill after
    // kill_grace (200ms) can end it.
    Harness h(R"({"ignoreSigterm":true,"exitOnInputEnd":false})");
    h.config.kill_grace = 200ms;
    auto supervisor = h.start();
    ASSERT_TRUE(h.call("app.boot").ok());
    pid_t pid = h.record("started")[0]["pid"].get<pid_t>();
    testing::run_on(*h.runtime, h.gateway->stop());
    EXPECT_FALSE(testing::process_exists(pid));
    // Exactly one sigterm record shows that the stop asked politely before it killed; on failure
    // the whole log is printed.
    EXPECT_EQ(h.record("sigterm").size(), 1u) << "the core was asked first\n"
                                              << ::testing::PrintToString(testing::read_record(h.log()));
}

TEST(Supervisor, ACallDuringARestartGoesToTheNextGeneration) {
    // A generation dies when it is asked to, not on a timer a loaded machine could outrun before the core
    // has answered; with a budget of 1 there are two.
    Harness h(R"({"methods":{"test.crash":{"crash":true,"exitCode":4}}})");
    // A budget of 1 allows two generations; the 200ms delay leaves time to observe the Restarting
    // state.
    h.config.max_restarts = 1;
    h.config.restart_delay = 200ms;
    auto supervisor = h.start();
    ASSERT_TRUE(h.call("auth.restore").ok());
    // The call fails because the core crashes while handling it.
    EXPECT_FALSE(h.call("test.crash").ok());
    ASSERT_TRUE(
        testing::eventually([&] { return supervisor->state().kind == SidecarState::Kind::Restarting; }));
    // A call made during the restart waits for generation 2 and is answered there.
    auto during = h.call("auth.restore");
    ASSERT_TRUE(during.ok()) << during.error().text();
    EXPECT_EQ(during.value(), (Json{{"state", "entitled"}}));
    EXPECT_FALSE(h.call("test.crash").ok());
    ASSERT_TRUE(h.wait_for_warnings(5));
    auto lines = h.warnings.get();
    EXPECT_EQ(lines[0], "[sidecar] Started { generation: 1 }");
    // Whether the exit or the closed stream is noticed first is a race, so both reasons are
    // accepted.
    EXPECT_THAT(
        lines[1],
        ::testing::MatchesRegex(
            R"re(\[sidecar\] Died \{ generation: 1, reason: "(sidecar exited: exit status: 4|peer closed the stream)" \})re"));
    EXPECT_EQ(lines[2], "[sidecar] Started { generation: 2 }");
    EXPECT_THAT(lines[4],
                ::testing::StartsWith(
                    "[sidecar] Failed { reason: \"sidecar exhausted its restart budget (1 restarts)"));
}

TEST(Supervisor, AGenerationThatStayedUpLongEnoughResetsTheBudget) {
    // Each core crashes after 100ms. With stable_after at 0ns every generation counts as stable,
    // so with a budget of 1, reaching 4 starts without Failed shows the budget was reset.
    Harness h(R"({"crash":{"afterMs":100,"exitCode":4}})");
    h.config.max_restarts = 1;
    h.config.stable_after = 0ns;
    auto supervisor = h.start();
    ASSERT_TRUE(testing::eventually([&] { return h.record("started").size() >= 4; }));
    EXPECT_NE(supervisor->state().kind, SidecarState::Kind::Failed);
    testing::run_on(*h.runtime, h.gateway->stop());
    for (auto& line : h.warnings.get())
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("Failed")));
}

TEST(Supervisor, AStopDuringTheRestartDelayEndsWithoutAnotherBoot) {
    // The crash at start is followed by a 60s restart delay; a stop during that delay must leave
    // one start and one Died line, and no second boot.
    Harness h(R"({"crash":{"atStart":true}})");
    h.config.restart_delay = 60s;
    auto supervisor = h.start();
    ASSERT_TRUE(h.wait_for_warnings(1));
    testing::run_on(*h.runtime, h.gateway->stop());
    EXPECT_EQ(supervisor->state().kind, SidecarState::Kind::ShutDown);
    EXPECT_EQ(h.record("started").size(), 1u);
    EXPECT_EQ(h.warnings.get().size(), 1u);
}

TEST(Supervisor, AStopDuringABootLetsTheGenerationGoLiveThenEndsIt) {
    // The stop arrives while hello is still delayed; the generation still reports Started, then
    // ends without a Died line and without a live process.
    Harness h(R"({"hello":{"delayMs":500}})");
    auto supervisor = h.start();
    ASSERT_TRUE(testing::eventually([&] { return h.record("started").size() == 1; }));
    testing::run_on(*h.runtime, h.gateway->stop());
    EXPECT_EQ(supervisor->state().kind, SidecarState::Kind::ShutDown);
    EXPECT_EQ(h.warnings.get(), std::vector<std::string>{"[sidecar] Started { generation: 1 }"});
    EXPECT_FALSE(testing::process_exists(h.record("started")[0]["pid"].get<pid_t>()));
}

TEST(SupervisorTexts, LifecycleLinesEscapeTheirReasons) {
    EXPECT_EQ((SidecarLifecycle{SidecarLifecycle::Kind::Died, 2, "a \"b\"\\\n\t\r\x01"}).debug_text(),
              R"(Died { generation: 2, reason: "a \"b\"\\\n\t\r\u{1}" })");
    EXPECT_EQ((SidecarLifecycle{SidecarLifecycle::Kind::Started, 7, ""}).debug_text(),
              "Started { generation: 7 }");
}

}  // namespace
}  // namespace travik::rpc
