// The core drives a terminal from start to end over the real link: it reports its control endpoint's port,
// opens a shell that prints its environment and switches on bracketed paste, sends it a message with a submit
// token, tries to message a terminal that has exited, and kills the first and waits for its teardown. The
// stand-in core runs the script and records what it got back.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include <fmt/format.h>

#include "terminal_harness.h"
#include "travik/pty/process_group.h"
#include "travik/testing/temporary_folder.h"

namespace travik::shell_methods {
namespace {

using nlohmann::json;
using terminals::testing::eventually;
using terminals::testing::TerminalHarness;

json spawn_step(const std::string& as, const std::string& name, const std::string& role,
                const std::string& script) {
    json request = TerminalHarness::shell_request(name, script, "ws-e2e", role);
    return json{{"request", "pty.spawn"}, {"as", as}, {"params", {{"request", request}}}};
}

json scenario(const std::string& pid_file, const std::string& typed_file) {
    json steps = json::array();
    // The port goes alone, before the spawn, rather than inside the spawn's envelope.
    steps.push_back({{"request", "pty.controlEnvironment"}, {"params", {{"port", "$controlPort"}}}});
    steps.push_back(
        spawn_step("agent", "agent", "orchestrator",
                   "echo $$ > " + pid_file + "; env; printf '\\033[?2004h'; exec cat > " + typed_file));
    steps.push_back({{"waitFor",
                      {{"channel", "terminal.status"},
                       {"terminal", "agent"},
                       {"match", {{"ready", true}, {"status", "running"}}}}}});
    steps.push_back(
        {{"waitFor",
          {{"channel", "terminal.startupOutput"}, {"terminal", "agent"}, {"contains", "TRAVIK_CTL_PORT="}}}});
    steps.push_back(
        {{"request", "pty.writeMessage"},
         {"params", {{"terminalId", "$agent"}, {"message", "hello agent"}, {"submitToken", "tok-1"}}}});
    steps.push_back(
        {{"waitFor", {{"channel", "terminal.messageSubmitted"}, {"match", {{"submitToken", "tok-1"}}}}}});
    steps.push_back(spawn_step("quick", "quick", "subagent", "exit 3"));
    steps.push_back({{"waitFor",
                      {{"channel", "terminal.status"},
                       {"terminal", "quick"},
                       {"match", {{"status", "exited"}, {"exitCode", 3}}}}}});
    steps.push_back(
        {{"request", "pty.writeMessage"},
         {"params", {{"terminalId", "$quick"}, {"message", "too late"}, {"submitToken", "tok-2"}}}});
    steps.push_back({{"request", "pty.kill"}, {"params", {{"terminalId", "$agent"}}}});
    steps.push_back({{"request", "pty.whenTerminationsSettle"}});
    steps.push_back(
        {{"waitFor", {{"channel", "terminal.removed"}, {"terminal", "agent"}, {"since", "script"}}}});
    return json{{"control", {{"announce", "never"}}}, {"terminals", {{"steps", steps}}}};
}

// The answers of the script's request steps, by step index.
std::map<int, json> step_answers(const TerminalHarness& harness) {
    std::map<int, json> out;
    for (auto& entry : harness.record("terminals-step"))
        out[entry["index"].get<int>()] = entry;
    return out;
}

TEST(EndToEnd, TheCoreDrivesATerminalFromSpawnToTeardown) {
    travik::testing::TemporaryFolder scratch{"travik-terminals"};
    const std::string pid_file = scratch.file("agent.pid");
    const std::string typed_file = scratch.file("typed.txt");
    TerminalHarness harness(scenario(pid_file, typed_file));

    ASSERT_TRUE(eventually([&] {
        return !harness.record("terminals-done").empty() || !harness.record("terminals-failed").empty();
    }));
    ASSERT_TRUE(harness.record("terminals-failed").empty()) << harness.record("terminals-failed")[0].dump();
    auto answers = step_answers(harness);

    // The port is stored, and the spawn answers the new terminal's descriptor.
    EXPECT_EQ(answers[0]["ok"], true);
    EXPECT_EQ(answers[0]["result"], nullptr);
    ASSERT_EQ(answers[1]["ok"], true) << answers[1].dump();
    const json descriptor = answers[1]["result"];
    EXPECT_EQ(descriptor, (json{{"id", "terminal-1"},
                                {"name", "agent"},
                                {"role", "orchestrator"},
                                {"cliId", "sh-agent"},
                                {"status", "starting"},
                                {"workstationId", "ws-e2e"},
                                {"workingDirectory", harness.dir.path().string()},
                                {"autonomousMode", false},
                                {"ready", false},
                                {"awaitingHuman", false}}));

    // The core saw the terminal's first output: the environment the shell built for it.
    std::string startup;
    for (const auto& event : harness.core_events("terminal.startupOutput")) {
        if (event["terminalId"] == "terminal-1")
            startup += event["data"].get<std::string>();
    }
    const auto endpoint = harness.record("control-endpoint");
    ASSERT_EQ(endpoint.size(), 1u);
    EXPECT_NE(startup.find(fmt::format("TRAVIK_CTL_PORT={}\r\n", endpoint[0]["port"].get<int>())),
              std::string::npos)
        << startup;
    EXPECT_TRUE(std::regex_search(startup, std::regex("TRAVIK_CTL_TOKEN=[0-9a-f]{32}\r?\n"))) << startup;
    EXPECT_NE(startup.find("TERM=xterm-256color"), std::string::npos) << startup;
    EXPECT_NE(startup.find("TRAVIK_TERMINAL_NAME=agent"), std::string::npos) << startup;
    EXPECT_NE(startup.find("PATH=" + harness.dir.file("bin") + ":/usr/bin:/bin"), std::string::npos)
        << startup;
    // The token came from the core, asked for this terminal.
    bool token_asked = false;
    for (const auto& received : harness.record("received")) {
        if (received.value("method", "") == "control.issueTerminalToken")
            token_asked = token_asked || received["params"] == json{{"terminalId", "terminal-1"}};
    }
    EXPECT_TRUE(token_asked);

    // The message was queued, typed (the terminal echoed it) and reported as submitted, once.
    EXPECT_EQ(answers[4]["result"], "queued");
    EXPECT_EQ(harness.core_events("terminal.messageSubmitted"),
              (std::vector<json>{{{"submitToken", "tok-1"}}}));
    // The program read it as one bracketed paste and one Enter (the terminal turned the carriage return
    // into a line feed).
    EXPECT_EQ(terminals::testing::read_file(typed_file), "\x1b[200~hello agent\x1b[201~\n");

    // A terminal that has exited refuses messages.
    ASSERT_EQ(answers[6]["ok"], true) << answers[6].dump();
    EXPECT_EQ(answers[6]["result"]["id"], "terminal-2");
    EXPECT_EQ(answers[8]["result"], "rejected");

    // The kill and the wait answered null; the terminal went through closing to exited and left.
    EXPECT_EQ(answers[9]["result"], nullptr);
    EXPECT_EQ(answers[10]["ok"], true);
    EXPECT_EQ(answers[10]["result"], nullptr);
    std::vector<std::string> statuses;
    for (const auto& event : harness.core_events("terminal.status")) {
        if (event["descriptor"]["id"] == "terminal-1")
            statuses.push_back(event["descriptor"]["status"]);
    }
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], "closing");
    EXPECT_EQ(statuses.back(), "exited");
    const auto removed = harness.core_events("terminal.removed");
    EXPECT_NE(std::find(removed.begin(), removed.end(),
                        json{{"terminalId", "terminal-1"}, {"workstationId", "ws-e2e"}}),
              removed.end());

    // No process of the terminal is left.
    const pid_t pid = std::stoi(terminals::testing::read_file(pid_file));
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }));
    EXPECT_FALSE(pty::process_group_has_live_member(pid));
}

// A core that calls back into the shell while it answers a spawn's questions must not starve the link: the
// spawn waits for the core on a blocking thread and never while it holds the terminal manager's lock, so
// the methods that take that lock answer on the workers that also carry the core's answers.
TEST(EndToEnd, CallsFromTheCoreDuringASpawnDoNotStarveTheLink) {
    json scenario{{"methods", {{"cli.cleanEnvironment", {{"delayMs", 300}}}}},
                  {"cues",
                   {{{"after", "cli.ensureFolderTrusted"},
                     {"flood", {{"method", "pty.list"}, {"params", json::object()}, {"count", 16}}}}}}};
    TerminalHarness harness(scenario);
    const json descriptor = harness.spawn(TerminalHarness::shell_request("busy-core", "exec cat"));
    ASSERT_TRUE(descriptor.is_object());
    EXPECT_EQ(descriptor["id"], "terminal-1");
    ASSERT_TRUE(eventually([&] {
        std::size_t answered = 0;
        for (const auto& answer : harness.record("answer"))
            answered += answer["method"] == "pty.list" && answer["ok"] == true ? 1 : 0;
        return answered == 16;
    }));
}

}  // namespace
}  // namespace travik::shell_methods
