// The terminal methods against real terminals (shells in pseudo-terminals) and the stand-in core: the
// marks in every status, the spawn refusals, the control port, what the core reports about terminals,
// messages and teardown.
#include <gtest/gtest.h>
#include <signal.h>

#include "terminal_harness.h"

namespace travik::shell_methods {
namespace {

using nlohmann::json;
using pty::TerminalStatus;
using terminals::testing::eventually;
using terminals::testing::TerminalHarness;

// A program that prints nothing (so its terminal stays starting), outlives SIGTERM (so a killed one stays
// closing), and writes its process id where the test can end it.
std::string quiet_program(const std::string& pid_file) {
    // The shell writes its own pid and then `exec` replaces it with `sleep`, so the pid in the
    // file is the sleeping program's. An ignored signal stays ignored across exec, so the trap
    // still holds for `sleep`. Nothing is printed, which keeps the terminal starting.
    return "trap '' TERM; echo $$ > " + pid_file + "; exec sleep 600";
}

// A harness in which a killed terminal whose program outlives SIGTERM stays closing for as long as a test
// needs it: the teardown's SIGKILL comes only after a grace no test waits out, so the test ends the program
// itself (`QuietProgramEnd`), rather than racing the application's 2 s grace.
TerminalHarness::Options keeping_closing_terminals() {
    TerminalHarness::Options options;
    // Only the grace is raised, to ten minutes, so a killed terminal whose program ignores SIGTERM
    // stays closing until the test's own SIGKILL ends it.
    options.adjust = [](terminals::TerminalRuntimeConfig& config) {
        config.terminate_grace = std::chrono::minutes(10);
    };
    return options;
}

// Ends, when the test leaves, the process group of the quiet program whose pid file it names, so that a test
// stopped early never leaves its harness's teardown waiting out the long grace.
struct QuietProgramEnd {
    // Path of the file the quiet program writes its pid to; it is still empty if the program never
    // started.
    std::string pid_file;
    ~QuietProgramEnd() {
        // An empty read means no pid was written, and nothing is killed. `stoi` stops at the
        // trailing newline the shell's `echo` adds. The pid is used as a process group id, and
        // SIGKILL cannot be trapped, so the whole group ends.
        if (const std::string pid = terminals::testing::read_file(pid_file); !pid.empty())
            ::killpg(std::stoi(pid), SIGKILL);
    }
};

// Waits until the last status event delivered for the terminal shows its current record, so that every
// event of what came before has been seen.
void settle(const TerminalHarness& harness, const std::string& id) {
    // The check fails while no event has arrived yet, so a terminal that has not been announced at
    // all is waited on as well.
    ASSERT_TRUE(eventually([&] {
        const auto events = harness.statuses_of(id);
        return !events.empty() && events.back() == harness.find(id);
    }));
}

// Sends `pty.mark` and returns the descriptor the method answers, or null for an unknown terminal.
json mark(TerminalHarness& harness, const std::string& id, const json& transition,
          std::optional<std::string> reason = std::nullopt) {
    json params{{"terminalId", id}, {"transition", transition}};
    // `failureReason` goes out only when a reason is given, which lets tests cover both a spawn
    // failure with no reason and one with a reason.
    if (reason)
        params["failureReason"] = *reason;
    auto answer = harness.call("pty.mark", params);
    // A failed call is recorded as a test failure, and the helper returns null json instead of an
    // answer.
    EXPECT_TRUE(answer.ok()) << answer.error().message;
    return answer.ok() ? answer.value() : json();
}

// ---- Every mark in every status --------------------------------------------------------------------

struct MarkCase {
    // Used as the test name and as the case's printed form.
    std::string name;
    // Status the terminal is brought into before the mark.
    TerminalStatus from;
    std::string transition;
    TerminalStatus status;  // after the mark
    // Expected `ready` flag in the mark's answer and in its event.
    bool ready;
    // Whether the mark must produce exactly one status event (true) or none (false).
    bool event;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const MarkCase& c) {
    return out << c.name;
}

// Each row of the table below runs once against a fresh harness.
class MarkMatrix : public ::testing::TestWithParam<MarkCase> {};

// Brings a fresh terminal into `status` through the methods themselves.
std::string terminal_in(TerminalHarness& harness, TerminalStatus status, const std::string& pid_file) {
    // Only a terminal that is to stay closing needs a program that outlives SIGTERM.
    const std::string script = status == TerminalStatus::Exited    ? "exit 0"
                               : status == TerminalStatus::Closing ? quiet_program(pid_file)
                                                                   : "exec sleep 600";
    // The exit-0 shell reaches Exited by itself. The others sleep, so only the marks and the kill
    // move them.
    const json descriptor = harness.spawn(TerminalHarness::shell_request("t", script));
    const std::string id = descriptor.value("id", "");
    // Each target status is reached through the same marks a core would send. For example, Idle
    // needs busy (Starting to Running) and then done (Running to Idle).
    switch (status) {
        case TerminalStatus::Starting:
            break;
        case TerminalStatus::Running:
            mark(harness, id, "busy");
            break;
        case TerminalStatus::Idle:
            mark(harness, id, "busy");
            mark(harness, id, "done");
            break;
        case TerminalStatus::Standby:
            mark(harness, id, "busy");
            mark(harness, id, "standby");
            break;
        case TerminalStatus::Closing:
            // The kill waits until the pid file is written, which happens only after `trap` has
            // run. A SIGTERM sent earlier could end the shell, and the terminal would reach Exited
            // instead of staying closing.
            EXPECT_TRUE(eventually([&] { return !terminals::testing::read_file(pid_file).empty(); }));
            EXPECT_TRUE(harness.call("pty.kill", json{{"terminalId", id}}).ok());
            break;
        case TerminalStatus::Exited:
            EXPECT_TRUE(harness.wait_for_status(id, TerminalStatus::Exited));
            break;
    }
    // Confirms the setup really reached the status the case starts from, so that a failure points
    // at the setup and not at the mark.
    EXPECT_EQ(harness.find(id)->status, status);
    return id;
}

TEST_P(MarkMatrix, ChangesWhatTheTableSaysAndAnnouncesOnlyChanges) {
    const auto& c = GetParam();
    // The long grace keeps a terminal in Closing for the rest of the test.
    TerminalHarness harness(keeping_closing_terminals());
    const std::string pid_file = harness.dir.file("agent.pid");
    // Declared after the harness, so it is destroyed first. The program is killed before the
    // harness's teardown could wait on its grace.
    const QuietProgramEnd quiet_program_end{pid_file};
    const std::string id = terminal_in(harness, c.from, pid_file);
    // Settling first means `before` counts every event the setup produced, so later events belong
    // to the mark alone.
    settle(harness, id);
    const std::size_t before = harness.statuses_of(id).size();

    // Every mark carries the reason "boom". Only a spawn-failed mark may keep it, as the checks
    // below require.
    const json answer = mark(harness, id, c.transition, "boom");
    EXPECT_EQ(answer["status"], pty::status_text(c.status));
    EXPECT_EQ(answer["ready"], c.ready);
    if (c.transition == "spawn-failed") {
        EXPECT_EQ(answer["failureReason"], "boom");
    } else {
        EXPECT_FALSE(answer.contains("failureReason"));
    }

    // A mark that always changes something comes next; events arrive in order, so once its event is seen
    // every event of the mark under test has been seen too.
    mark(harness, id, "spawn-failed", "barrier");
    ASSERT_TRUE(eventually([&] {
        const auto events = harness.statuses_of(id);
        return !events.empty() && events.back().failure_reason == "barrier";
    }));
    const auto events = harness.statuses_of(id);
    // The barrier's own event is subtracted. For example, with 3 events before and 5 after, 5 - 3
    // - 1 = 1 event came from the mark.
    const std::size_t announced = events.size() - before - 1;
    EXPECT_EQ(announced, c.event ? 1u : 0u);
    // Reading `events[before]` only when exactly one event arrived keeps the index in range when
    // the count is wrong.
    if (c.event && announced == 1) {
        EXPECT_EQ(events[before].status, c.status);
        EXPECT_EQ(events[before].ready, c.ready);
    }
}

// One-letter aliases keep each table row on one line.
constexpr auto S = TerminalStatus::Starting;
constexpr auto R = TerminalStatus::Running;
constexpr auto I = TerminalStatus::Idle;
constexpr auto B = TerminalStatus::Standby;
constexpr auto C = TerminalStatus::Closing;
constexpr auto X = TerminalStatus::Exited;

// Rows to note: a mark on a closing or exited terminal never changes its status. Resume leaves
// standby for running (the terminal entered standby from running in setup). Ready sets the flag
// everywhere but on an exited terminal. Spawn-failed is announced in every status, because its
// reason is new each time.
INSTANTIATE_TEST_SUITE_P(Marks, MarkMatrix,
                         ::testing::ValuesIn(std::vector<MarkCase>{
                             {"DoneStarting", S, "done", I, false, true},
                             {"DoneRunning", R, "done", I, false, true},
                             {"DoneIdle", I, "done", I, false, false},
                             {"DoneStandby", B, "done", B, false, false},
                             {"DoneClosing", C, "done", C, false, false},
                             {"DoneExited", X, "done", X, false, false},
                             {"StandbyStarting", S, "standby", B, false, true},
                             {"StandbyRunning", R, "standby", B, false, true},
                             {"StandbyIdle", I, "standby", B, false, true},
                             {"StandbyStandby", B, "standby", B, false, false},
                             {"StandbyClosing", C, "standby", C, false, false},
                             {"StandbyExited", X, "standby", X, false, false},
                             {"ResumeStarting", S, "resume", S, false, false},
                             {"ResumeRunning", R, "resume", R, false, false},
                             {"ResumeIdle", I, "resume", I, false, false},
                             {"ResumeStandby", B, "resume", R, false, true},
                             {"ResumeClosing", C, "resume", C, false, false},
                             {"ResumeExited", X, "resume", X, false, false},
                             {"BusyStarting", S, "busy", R, false, true},
                             {"BusyRunning", R, "busy", R, false, false},
                             {"BusyIdle", I, "busy", R, false, true},
                             {"BusyStandby", B, "busy", R, false, true},
                             {"BusyClosing", C, "busy", C, false, false},
                             {"BusyExited", X, "busy", X, false, false},
                             {"ReadyStarting", S, "ready", R, true, true},
                             {"ReadyRunning", R, "ready", R, true, true},
                             {"ReadyIdle", I, "ready", I, true, true},
                             {"ReadyStandby", B, "ready", B, true, true},
                             {"ReadyClosing", C, "ready", C, true, true},
                             {"ReadyExited", X, "ready", X, false, false},
                             {"SpawnFailedStarting", S, "spawn-failed", S, false, true},
                             {"SpawnFailedRunning", R, "spawn-failed", R, false, true},
                             {"SpawnFailedIdle", I, "spawn-failed", I, false, true},
                             {"SpawnFailedStandby", B, "spawn-failed", B, false, true},
                             {"SpawnFailedClosing", C, "spawn-failed", C, false, true},
                             {"SpawnFailedExited", X, "spawn-failed", X, false, true},
                         }),
                         [](const auto& tested) { return tested.param.name; });

// ---- Marks in a row: what standby remembers ---------------------------------------------------------

struct MarkSequence {
    // Used as the test name and as the printed form.
    std::string name;
    std::vector<json> transitions;  // applied to a terminal that is starting
    // Status expected after the last transition.
    TerminalStatus status;
    // One entry per transition, so `events[i]` belongs to `transitions[i]`.
    std::vector<bool> events;  // whether each mark was announced
};

std::ostream& operator<<(std::ostream& out, const MarkSequence& c) {
    return out << c.name;
}

class MarkSequences : public ::testing::TestWithParam<MarkSequence> {};

// Each transition is followed by a barrier, and the event count is checked per mark, not only at
// the end.
TEST_P(MarkSequences, EndInTheRememberedStatus) {
    const auto& c = GetParam();
    TerminalHarness harness;
    // The terminal sleeps without output, so it starts in Starting and only the marks move it.
    const std::string id = harness.spawn(TerminalHarness::shell_request("t", "exec sleep 600"))["id"];
    settle(harness, id);
    for (std::size_t i = 0; i < c.transitions.size(); ++i) {
        const std::size_t before = harness.statuses_of(id).size();
        mark(harness, id, c.transitions[i]);
        // A distinct reason per step makes every barrier a change, so each is announced. The wait
        // then matches only this step's barrier, never an earlier one.
        mark(harness, id, "spawn-failed", fmt::format("barrier-{}", i));
        ASSERT_TRUE(eventually([&] {
            const auto events = harness.statuses_of(id);
            return !events.empty() && events.back().failure_reason == fmt::format("barrier-{}", i);
        }));
        // One event is subtracted for the barrier. The rest belong to mark `i`.
        EXPECT_EQ(harness.statuses_of(id).size() - before - 1, c.events[i] ? 1u : 0u) << "mark " << i;
    }
    // Checked on the table's current record, not on the last event.
    EXPECT_EQ(harness.find(id)->status, c.status);
}

// Standby remembers the status it left. In DoneWhileInStandbyIsRemembered, busy, done and standby
// give Running, Idle and Standby. Done in standby is silent but is remembered, so resume returns
// to Idle. In SingleKeyObjectIsTheMark, standby from Starting resumes to Starting, and a one-key
// object names the mark as a string would.
INSTANTIATE_TEST_SUITE_P(
    Marks, MarkSequences,
    ::testing::ValuesIn(std::vector<MarkSequence>{
        {"StandbyThenResumeRunsAgain", {"busy", "standby", "resume"}, R, {true, true, true}},
        {"DoneWhileInStandbyIsRemembered",
         {"busy", "done", "standby", "done", "resume"},
         I,
         {true, true, true, false, true}},
        {"BusyEndsStandbyAndForgetsIt", {"busy", "standby", "busy", "resume"}, R, {true, true, true, false}},
        {"ReadyInStandbyRemembersRunning", {"standby", "ready", "resume"}, R, {true, true, true}},
        {"ReadyTwiceAnnouncesOnce", {"ready", "ready"}, R, {true, false}},
        {"SingleKeyObjectIsTheMark",
         {json{{"standby", nullptr}}, json{{"resume", nullptr}}},
         S,
         {true, true}},
    }),
    [](const auto& tested) { return tested.param.name; });

// Starts from a settled terminal so the two events counted below come only from the marks.
TEST(PtyMethods, SpawnFailedWithoutReasonIsTheEmptyTextAndRepeatsQuietly) {
    TerminalHarness harness;
    const std::string id = harness.spawn(TerminalHarness::shell_request("t", "exec sleep 600"))["id"];
    settle(harness, id);
    const std::size_t before = harness.statuses_of(id).size();
    // With no reason given, the answer carries an empty reason rather than leaving the field out.
    EXPECT_EQ(mark(harness, id, "spawn-failed")["failureReason"], "");
    // Repeating the same empty reason changes nothing and is not announced.
    EXPECT_EQ(mark(harness, id, "spawn-failed")["failureReason"], "");
    EXPECT_EQ(mark(harness, id, "spawn-failed", "other")["failureReason"], "other");
    settle(harness, id);
    // Two events: the first empty reason and the change to "other". The repeat adds none, and the
    // status stays Starting.
    EXPECT_EQ(harness.statuses_of(id).size() - before, 2u);
    EXPECT_EQ(harness.find(id)->status, TerminalStatus::Starting);
}

TEST(PtyMethods, MarksOfAnUnknownTerminalAnswerNull) {
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    for (const char* transition : {"done", "standby", "resume", "busy", "ready", "spawn-failed"})
        EXPECT_EQ(mark(harness, "terminal-9", transition), nullptr) << transition;
    // A mark on an unknown terminal announces nothing.
    EXPECT_TRUE(harness.statuses.get().empty());
}

// ---- Spawn refusals ---------------------------------------------------------------------------------

struct RefusalCase {
    std::string name;
    // Spawn request sent first; it is expected to succeed.
    json first;           // spawned first
    // When true, the second spawn is sent only after the first has reached Exited.
    bool first_exits;     // wait until the first has exited
    json second;          // then this one
    // Exact error message expected for the second spawn, or empty when it must be accepted.
    std::string refusal;  // empty: accepted
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class SpawnRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The first spawn always succeeds. The second is either accepted as terminal-2 or refused with the
// case's exact text.
TEST_P(SpawnRefusals, OneLiveNameAndOneLiveOrchestratorPerWorkstation) {
    const auto& c = GetParam();
    TerminalHarness harness;
    const std::string first = harness.spawn(c.first)["id"];
    if (c.first_exits) {
        // Waiting for Exited covers the rule that only live terminals count against names and
        // orchestrators.
        ASSERT_TRUE(harness.wait_for_status(first, TerminalStatus::Exited));
    }
    const auto answer = harness.call("pty.spawn", json{{"request", c.second}});
    if (c.refusal.empty()) {
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // The id is terminal-2 even when the first has exited, so an exited terminal's number is
        // not reused.
        EXPECT_EQ(answer.value()["id"], "terminal-2");
    } else {
        ASSERT_FALSE(answer.ok());
        // A refusal comes back as a handler failure carrying the runtime's own text.
        EXPECT_EQ(answer.error().code, "handler-failed");
        EXPECT_EQ(answer.error().message, c.refusal);
        // A refused spawn registers nothing; only the first terminal is listed.
        EXPECT_EQ(harness.runtime->list_terminals(std::nullopt).size(), 1u);
    }
}

// Builds a spawn request that, by default, is a sleeping subagent, so the terminal stays live
// until killed.
json shell(const std::string& name, const std::string& workstation, const std::string& role = "subagent",
           const std::string& script = "exec sleep 600") {
    return TerminalHarness::shell_request(name, script, workstation, role);
}

// Names are unique per workstation among live terminals and compared with case. A workstation
// holds at most one live orchestrator. Exited terminals and other workstations do not count, and a
// subagent may sit beside an orchestrator.
INSTANTIATE_TEST_SUITE_P(
    Spawn, SpawnRefusals,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"SameNameSameWorkstation", shell("a", "w1"), false, shell("a", "w1"),
         "Já existe um terminal ativo com o nome \"a\"."},
        {"SameNameOtherWorkstation", shell("a", "w1"), false, shell("a", "w2"), ""},
        {"SameNameAfterExit", shell("a", "w1", "subagent", "exit 0"), true, shell("a", "w1"), ""},
        {"NamesAreCaseSensitive", shell("a", "w1"), false, shell("A", "w1"), ""},
        {"SecondOrchestrator", shell("o1", "w1", "orchestrator"), false, shell("o2", "w1", "orchestrator"),
         "Já existe um orquestrador ativo nesta workstation."},
        {"OrchestratorAfterExit", shell("o1", "w1", "orchestrator", "exit 0"), true,
         shell("o2", "w1", "orchestrator"), ""},
        {"OrchestratorOtherWorkstation", shell("o1", "w1", "orchestrator"), false,
         shell("o2", "w2", "orchestrator"), ""},
        {"SubagentBesideOrchestrator", shell("o1", "w1", "orchestrator"), false, shell("s1", "w1"), ""},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(PtyMethods, AnUntrustedFolderFailsTheSpawnWithTheCoresText) {
    TerminalHarness harness(json{{"cli", {{"untrustedFolders", {"/srv/untrusted"}}}}});
    json request = shell("a", "w1");
    request["workingDirectory"] = "/srv/untrusted";
    const auto answer = harness.call("pty.spawn", json{{"request", request}});
    ASSERT_FALSE(answer.ok());
    // The core's refusal text reaches the caller unchanged, and no terminal is registered.
    EXPECT_EQ(answer.error().message, "untrusted: the folder /srv/untrusted is not trusted");
    EXPECT_TRUE(harness.runtime->list_terminals(std::nullopt).empty());
}

// ---- The control port -------------------------------------------------------------------------------

std::string port_script() {
    // The `;` ends the number, so a search for "port=4;" cannot match the output "port=4711;". The
    // `\\n` reaches printf as its own `\n` escape.
    return "printf 'port=%s;\\n' \"$TRAVIK_CTL_PORT\"; exec sleep 600";
}

// Polls the terminal's recorded output until the port line shows up or `eventually` gives up.
bool shows_port(TerminalHarness& harness, const std::string& id, const std::string& port) {
    return eventually(
        [&] { return harness.runtime->backlog(id).data.find("port=" + port + ";") != std::string::npos; });
}

TEST(PtyMethods, TerminalsGetThePortReportedBeforeTheyStart) {
    TerminalHarness harness;
    // Before the core reports a port, terminals get 0.
    const std::string first = harness.spawn(shell("p0", "w", "subagent", port_script()))["id"];
    // With no port reported yet, the variable is set to 0 rather than left out.
    EXPECT_TRUE(shows_port(harness, first, "0"));

    // The object form of the report.
    ASSERT_TRUE(harness.call("pty.controlEnvironment", json{{"port", 4711}}).ok());
    const std::string second = harness.spawn(shell("p1", "w", "subagent", port_script()))["id"];
    EXPECT_TRUE(shows_port(harness, second, "4711"));

    // The array form, and a later report replaces the port for later terminals only.
    ASSERT_TRUE(harness.call("pty.controlEnvironment", json::array({4712})).ok());
    const std::string third = harness.spawn(shell("p2", "w", "subagent", port_script()))["id"];
    EXPECT_TRUE(shows_port(harness, third, "4712"));
    // The second terminal never shows 4712, so the port is read only when a terminal starts.
    EXPECT_EQ(harness.runtime->backlog(second).data.find("port=4712;"), std::string::npos);

    // A spawn may carry the port itself; 0 is a port like any other.
    const std::string fourth = harness.spawn(shell("p3", "w", "subagent", port_script()), 0)["id"];
    EXPECT_TRUE(shows_port(harness, fourth, "0"));
    // A port carried by a spawn also replaces the stored port, even when that port is 0.
    EXPECT_EQ(harness.runtime->control_port(), 0);
}

TEST(PtyMethods, ASpawnRefusedForShutdownStillStoresItsPort) {
    TerminalHarness harness;
    // Once shutdown has begun, spawns are refused.
    ASSERT_TRUE(harness.call("pty.beginShutdown", nullptr).ok());
    // The refused spawn still carries a port, which is stored first.
    const auto answer = harness.call("pty.spawn", json{{"request", shell("x", "w")}, {"controlPort", 5000}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "o aplicativo está sendo encerrado; o terminal \"x\" não foi aberto");
    EXPECT_EQ(harness.runtime->control_port(), 5000);
    // Every other method keeps working.
    EXPECT_EQ(harness.call("pty.list", json::object()).value(), json::array());
    // `pty.backlog` for an id that was never opened answers empty data at offset 0, not an error.
    EXPECT_EQ(harness.call("pty.backlog", json{{"terminalId", "terminal-1"}}).value(),
              (json{{"data", ""}, {"endOffset", 0}}));
}

// ---- What the core reports about terminals ----------------------------------------------------------

class Reports : public ::testing::Test {
  protected:
    Reports() {
        // Records every event sent to the web UI so `expect_published` can search it.
        harness.runtime->install_ui_emitter([this](const std::string& name, json payload) {
            ui.add(terminals::testing::UiEvent{name, std::move(payload)});
        });
    }

    // The descriptor published to the web UI and to the core after the answer, which must equal both.
    void expect_published(const json& answer) {
        // The test first waits for the core to receive the answer's exact descriptor as
        // `{"descriptor": D}`. The web UI check below does not wait, since by then the same
        // descriptor is expected to have been emitted to the UI as well.
        ASSERT_TRUE(eventually([&] {
            for (const auto& event : harness.core_events("terminal.status")) {
                if (event == json{{"descriptor", answer}})
                    return true;
            }
            return false;
        })) << "the core never received "
            << answer.dump();
        bool shown = false;
        for (const auto& event : ui.get())
            shown =
                shown || (event.name == "terminal:status" && event.payload == json{{"descriptor", answer}});
        EXPECT_TRUE(shown);
    }

    // Declared first so that it outlives the harness, whose teardown still announces statuses.
    terminals::testing::Recorded<terminals::testing::UiEvent> ui;
    // The long grace lets `UsageStaysForAClosingTerminalAndLeavesWithItsProcess` keep a terminal
    // closing.
    TerminalHarness harness{keeping_closing_terminals()};
};

TEST_F(Reports, UsageIsStoredPublishedAndAnswered) {
    const std::string id = harness.spawn(shell("u", "w"))["id"];
    // The usage gives only an input cost, so the answer must show how missing costs come back.
    const auto answer = harness.call("pty.setUsage", json{{"terminalId", id},
                                                          {"usage",
                                                           {{"inputTokens", 10},
                                                            {"outputTokens", 20},
                                                            {"cachedInputTokens", 3},
                                                            {"reasoningOutputTokens", 4},
                                                            {"totalTokens", 37},
                                                            {"inputCostUsd", 3}}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The two costs that were not given come back as explicit nulls, not as missing keys.
    EXPECT_EQ(answer.value()["usage"], (json{{"inputTokens", 10},
                                             {"outputTokens", 20},
                                             {"cachedInputTokens", 3},
                                             {"reasoningOutputTokens", 4},
                                             {"totalTokens", 37},
                                             {"inputCostUsd", 3.0},
                                             {"outputCostUsd", nullptr},
                                             {"totalCostUsd", nullptr}}));
    expect_published(answer.value());
    // Every later descriptor of the terminal carries it.
    EXPECT_EQ(harness.call("pty.list", json::object()).value()[0]["usage"], answer.value()["usage"]);
}

TEST_F(Reports, UsageOfUnknownAndExitedTerminalsIsIgnored) {
    const json usage{{"inputTokens", 1},
                     {"outputTokens", 1},
                     {"cachedInputTokens", 1},
                     {"reasoningOutputTokens", 1},
                     {"totalTokens", 4}};
    // Usage for an id that does not exist answers null.
    EXPECT_EQ(harness.call("pty.setUsage", json{{"terminalId", "terminal-7"}, {"usage", usage}}).value(),
              nullptr);
    const std::string id = harness.spawn(shell("gone", "w", "subagent", "exit 0"))["id"];
    ASSERT_TRUE(harness.wait_for_status(id, TerminalStatus::Exited));
    // The positional array form, `[id, usage]`, for an exited terminal is also ignored and answers
    // null.
    EXPECT_EQ(harness.call("pty.setUsage", json::array({id, usage})).value(), nullptr);
    // The exited terminal still appears in the list, but without any usage.
    EXPECT_FALSE(harness.call("pty.list", json::object()).value()[0].contains("usage"));
}

TEST_F(Reports, UsageStaysForAClosingTerminalAndLeavesWithItsProcess) {
    const std::string pid_file = harness.dir.file("closing.pid");
    const QuietProgramEnd quiet_program_end{pid_file};
    const std::string id = harness.spawn(shell("c", "w", "subagent", quiet_program(pid_file)))["id"];
    // The kill waits for the pid file so that the trap is in place and the terminal stays closing
    // instead of exiting.
    ASSERT_TRUE(eventually([&] { return !terminals::testing::read_file(pid_file).empty(); }));
    ASSERT_TRUE(harness.call("pty.kill", json{{"terminalId", id}}).ok());
    const json usage{{"inputTokens", 1},
                     {"outputTokens", 1},
                     {"cachedInputTokens", 1},
                     {"reasoningOutputTokens", 1},
                     {"totalTokens", 4}};
    const auto answer = harness.call("pty.setUsage", json{{"terminalId", id}, {"usage", usage}});
    ASSERT_TRUE(answer.ok());
    // A closing terminal still takes usage.
    EXPECT_EQ(answer.value()["status"], "closing");
    EXPECT_TRUE(answer.value().contains("usage"));
    ::killpg(std::stoi(terminals::testing::read_file(pid_file)), SIGKILL);
    // The removal is announced only once the program's process group is gone.
    ASSERT_TRUE(eventually([&] { return !harness.core_events("terminal.removed").empty(); }));
    // The record is still listed, now exited, but its usage left with its process.
    EXPECT_FALSE(harness.call("pty.list", json::object()).value()[0].contains("usage"));
}

TEST_F(Reports, ResolvedDefaultsOnlyForTerminalsStartedOnTheDefault) {
    json with_model = shell("m", "w");
    // An explicit effort means this terminal did not start on the default runtime, so the reports
    // that follow are ignored.
    with_model["effort"] = "high";
    const std::string explicit_id = harness.spawn(with_model)["id"];
    EXPECT_EQ(harness.call("pty.setResolvedDefaultRuntime", json{{"terminalId", explicit_id}, {"model", "x"}})
                  .value(),
              nullptr);

    const std::string id = harness.spawn(shell("d", "w"))["id"];
    // A report whose model is null changes nothing and answers null.
    EXPECT_EQ(
        harness.call("pty.setResolvedDefaultRuntime", json{{"terminalId", id}, {"model", nullptr}}).value(),
        nullptr);
    const auto model =
        harness.call("pty.setResolvedDefaultRuntime", json{{"terminalId", id}, {"model", "gpt-x"}});
    EXPECT_EQ(model.value()["resolvedDefaultModel"], "gpt-x");
    expect_published(model.value());
    // A later report replaces the record whole: an effort alone leaves no model.
    const auto effort =
        harness.call("pty.setResolvedDefaultRuntime", json{{"terminalId", id}, {"effort", "low"}});
    EXPECT_EQ(effort.value()["resolvedDefaultEffort"], "low");
    EXPECT_FALSE(effort.value().contains("resolvedDefaultModel"));
    // The resolved model never appears under the plain `model` key either.
    EXPECT_FALSE(effort.value().contains("model"));
}

TEST_F(Reports, TheCoreHearsEveryStatusInOneShape) {
    // Four status changes follow: the spawn, a busy mark, a usage report and a resolved-default
    // report.
    const std::string id = harness.spawn(shell("s", "w"))["id"];
    ASSERT_TRUE(harness.call("pty.mark", json{{"terminalId", id}, {"transition", "busy"}}).ok());
    const json usage{{"inputTokens", 1},
                     {"outputTokens", 1},
                     {"cachedInputTokens", 1},
                     {"reasoningOutputTokens", 1},
                     {"totalTokens", 4}};
    const auto reported = harness.call("pty.setUsage", json{{"terminalId", id}, {"usage", usage}});
    ASSERT_TRUE(reported.ok());
    const auto resolved =
        harness.call("pty.setResolvedDefaultRuntime", json{{"terminalId", id}, {"model", "m"}});
    ASSERT_TRUE(resolved.ok());
    expect_published(resolved.value());
    // The spawn, the mark and both reports, each as {"descriptor": D} and nothing else.
    const auto statuses = harness.core_events("terminal.status");
    // At least one event for each of the four changes.
    ASSERT_GE(statuses.size(), 4u);
    for (const auto& event : statuses) {
        ASSERT_TRUE(event.is_object()) << event.dump();
        // Exactly one key per event, so nothing sits beside the descriptor.
        EXPECT_EQ(event.size(), 1u) << event.dump();
        EXPECT_TRUE(event.contains("descriptor")) << event.dump();
    }
}

// ---- Messages, writes and teardown ------------------------------------------------------------------

TEST(PtyMethods, MessagesAreRejectedForTerminalsThatCannotTakeThem) {
    TerminalHarness harness;
    // An unknown terminal rejects the message rather than failing the call.
    EXPECT_EQ(harness.call("pty.writeMessage", json{{"terminalId", "terminal-5"}, {"message", "hi"}}).value(),
              "rejected");
    const std::string id = harness.spawn(shell("m", "w", "subagent", "exec cat"))["id"];
    // An empty message is rejected even for a live terminal.
    EXPECT_EQ(harness.call("pty.writeMessage", json{{"terminalId", id}, {"message", ""}}).value(),
              "rejected");
    // The array form: the id, the text, and a null submit token. A message that is only a newline
    // is accepted.
    EXPECT_EQ(harness.call("pty.writeMessage", json::array({id, "\n", nullptr})).value(), "queued");
    ASSERT_TRUE(harness.call("pty.kill", json{{"terminalId", id}}).ok());
    // Once killed, the terminal rejects messages even when they carry a submit token.
    EXPECT_EQ(
        harness.call("pty.writeMessage", json{{"terminalId", id}, {"message", "late"}, {"submitToken", "t"}})
            .value(),
        "rejected");
}

TEST(PtyMethods, WritesGoToTheTerminalByteForByte) {
    TerminalHarness harness;
    const std::string typed = harness.dir.file("typed.txt");
    const std::string id =
        harness.spawn(shell("w", "w", "subagent", "stty raw -echo; echo raw; exec cat > " + typed))["id"];
    ASSERT_TRUE(
        eventually([&] { return harness.runtime->backlog(id).data.find("raw") != std::string::npos; }));
    // The array form writes as the object form does.
    EXPECT_EQ(harness.call("pty.write", json::array({id, "a\x01ü"})).value(), nullptr);
    // Empty data is accepted and writes nothing.
    EXPECT_EQ(harness.call("pty.write", json{{"terminalId", id}, {"data", ""}}).value(), nullptr);
    // A write to an unknown terminal is dropped and answers null, not an error.
    EXPECT_EQ(harness.call("pty.write", json{{"terminalId", "terminal-9"}, {"data", "x"}}).value(), nullptr);
    // The file matches exactly, so no byte was added, dropped or translated on the way.
    EXPECT_TRUE(eventually([&] { return terminals::testing::read_file(typed) == "a\x01ü"; }))
        << terminals::testing::read_file(typed);
}

TEST(PtyMethods, KillWorkstationEndsOnlyThatWorkstationInSpawnOrder) {
    TerminalHarness harness;
    const std::string a = harness.spawn(shell("a", "w1"))["id"];
    const std::string b = harness.spawn(shell("b", "w2"))["id"];
    const std::string c = harness.spawn(shell("c", "w1"))["id"];
    // The kill answers at once. Closing happens afterwards, and the exits are awaited below.
    EXPECT_EQ(harness.call("pty.killWorkstation", json{{"workstationId", "w1"}}).value(), nullptr);
    // An unknown workstation is accepted as a positional array and ends nothing.
    EXPECT_EQ(harness.call("pty.killWorkstation", json::array({"nobody"})).value(), nullptr);
    // Waiting for terminations ignores its params, here a plain string.
    EXPECT_EQ(harness.call("pty.whenTerminationsSettle", "anything").value(), nullptr);
    EXPECT_TRUE(harness.wait_for_status(a, TerminalStatus::Exited));
    EXPECT_TRUE(harness.wait_for_status(c, TerminalStatus::Exited));
    EXPECT_EQ(harness.find(b)->status, TerminalStatus::Starting);
    std::vector<std::string> closing;
    // `statuses` holds every descriptor announced so far, so the Closing entries appear in the
    // order the kill reached them.
    for (const auto& descriptor : harness.statuses.get()) {
        if (descriptor.status == TerminalStatus::Closing)
            closing.push_back(descriptor.id);
    }
    // Only w1's terminals closed, in the order they were spawned.
    EXPECT_EQ(closing, (std::vector<std::string>{a, c}));
    // A closed workstation's terminals stay listed as exited for the rest of the process, in registration
    // order; the list filters by workstation.
    const json listed = harness.call("pty.list", json{{"workstationId", "w1"}}).value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], a);
    EXPECT_EQ(listed[1]["id"], c);
    EXPECT_EQ(listed[0]["status"], "exited");
    EXPECT_EQ(listed[1]["status"], "exited");
    EXPECT_EQ(harness.call("pty.list", json{{"workstationId", "none"}}).value(), json::array());
    // A null filter in the positional form lists every terminal of every workstation.
    EXPECT_EQ(harness.call("pty.list", json::array({nullptr})).value().size(), 3u);
}

TEST(PtyMethods, MethodsWithoutParamsAcceptAnything) {
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    // Each kind of params, null, number, array and object, is accepted by every method, each time.
    for (const json& params : {json(nullptr), json(5), json::array({1, 2}), json{{"x", 1}}}) {
        EXPECT_EQ(harness.call("pty.killAll", params).value(), nullptr);
        EXPECT_EQ(harness.call("pty.whenTerminationsSettle", params).value(), nullptr);
        EXPECT_EQ(harness.call("pty.beginShutdown", params).value(), nullptr);
    }
    // Repeated shutdown calls leave the runtime shutting down, with no error.
    EXPECT_TRUE(harness.runtime->is_shutting_down());
}

TEST(MethodTable, HoldsEveryMethodOnce) {
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    // The 21 methods the table must hold, in both the pty and the desktop shell groups.
    const std::vector<std::string> table = {"pty.spawn",
                                            "pty.list",
                                            "pty.write",
                                            "pty.writeMessage",
                                            "pty.resize",
                                            "pty.mark",
                                            "pty.kill",
                                            "pty.killWorkstation",
                                            "pty.killAll",
                                            "pty.whenTerminationsSettle",
                                            "pty.beginShutdown",
                                            "pty.setUsage",
                                            "pty.setResolvedDefaultRuntime",
                                            "pty.backlog",
                                            "pty.controlEnvironment",
                                            "ui.broadcast",
                                            "window.applyAuthGate",
                                            "tray.applyQuota",
                                            "tray.setVisible",
                                            "notification.announceUpdate",
                                            "dialog.pickDirectory"};
    // Equal sizes together with each lookup succeeding mean the table holds these names and no
    // others.
    EXPECT_EQ(harness.handlers.size(), table.size());
    for (const auto& method : table)
        EXPECT_NE(harness.handlers.find(method), nullptr) << method;
    // Lookups match case exactly, so a name that differs only in case finds no handler.
    EXPECT_EQ(harness.handlers.find("pty.Spawn"), nullptr);
    EXPECT_EQ(harness.handlers.find("window.applyauthgate"), nullptr);
}

}  // namespace
}  // namespace travik::shell_methods
