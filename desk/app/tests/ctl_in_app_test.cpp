// travik-ctl as an agent runs it: inside a terminal that the core opened in the running program, with only
// what the terminal gives it (the tool folder first on PATH, the control endpoint's port and the terminal's
// own token), against the stand-in core's control endpoint.
#include <signal.h>

#include <gtest/gtest.h>

#include "desk_process.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::end_the_program;

json spawn_step(const std::string& as, const std::string& role, const std::string& script) {
    return {{"request", "pty.spawn"},
            {"as", as},
            {"params",
             {{"request",
               {{"name", as},
                {"role", role},
                {"cliId", "sh-agent"},
                {"kickoffPrompt", ""},
                {"workstationId", "ws-ctl"},
                {"binaryPath", "/bin/sh"},
                {"extraLaunchArgs", {"-c", script}}}}}}};
}

json wait_for_status(const std::string& terminal, const std::string& status) {
    return {{"waitFor",
             {{"channel", "terminal.status"}, {"terminal", terminal}, {"match", {{"status", status}}}}}};
}

// What the core heard a terminal print at its start, joined.
std::string startup_output(const DeskEnvironment& environment, const std::string& id) {
    std::string text;
    for (const auto& entry : environment.record("terminal-event")) {
        if (entry.value("channel", "") == "terminal.startupOutput" && entry["payload"]["terminalId"] == id)
            text += entry["payload"]["data"].get<std::string>();
    }
    return text;
}

TEST(CtlInApplication, ATerminalOfTheRunningProgramReachesTheCoreWithItsOwnToken) {
    DeskEnvironment environment;
    json steps = json::array();
    steps.push_back(spawn_step("helper", "subagent", "exec sleep 600"));
    steps.push_back(
        {{"request", "pty.mark"}, {"params", {{"terminalId", "$helper"}, {"transition", "done"}}}});
    steps.push_back(wait_for_status("helper", "idle"));
    steps.push_back(spawn_step("lead", "orchestrator", "travik-ctl list"));
    steps.push_back(wait_for_status("lead", "exited"));
    environment.scenario({{"terminals", {{"after", "auth.restore"}, {"steps", steps}}}});
    DeskProcess desk(environment);

    ASSERT_TRUE(testing::eventually([&] {
        return !environment.record("terminals-done").empty() ||
               !environment.record("terminals-failed").empty();
    })) << desk.out()
        << desk.err();
    ASSERT_TRUE(environment.record("terminals-failed").empty())
        << environment.record("terminals-failed")[0].dump() << desk.err();

    // travik-ctl was found on the terminal's PATH, reached the endpoint and printed its answer.
    EXPECT_EQ(startup_output(environment, "terminal-2"),
              "helper  [subagent]  idle  (sh-agent)\r\n\r\nidle (awaiting acceptance or ready for a task): "
              "helper\r\n");
    const auto requests = environment.record("control-request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["terminalId"], "terminal-2");
    EXPECT_EQ(requests[0]["body"], (json{{"command", "list"}, {"from", "lead"}}));
    EXPECT_EQ(requests[0]["status"], 200);
    EXPECT_TRUE(environment.record("control-refused").empty());

    // The ordered teardown ends the waiting agent with the program.
    end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
