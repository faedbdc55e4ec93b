// travik-ctl run inside a terminal that the core opened, as an agent runs it: the shell puts the
// application's tool folder first on the terminal's PATH and gives it the port of the core's control
// endpoint and a control token of its own; travik-ctl posts to that endpoint and prints the answer into the
// terminal. The tool folder is the one the program itself uses (the build tree's own), where the build
// placed travik-ctl.
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal_harness.h"
#include "travik/platform/runtime_target.h"

namespace travik::shell_methods {
namespace {

using nlohmann::json;
using terminals::testing::eventually;
using terminals::testing::TerminalHarness;

std::filesystem::path tool_folder() {
    return platform::application_layout(platform::current_executable_path()).tool_directory;
}

json spawn_step(const std::string& as, const std::string& role, const std::string& script) {
    return json{{"request", "pty.spawn"},
                {"as", as},
                {"params", {{"request", TerminalHarness::shell_request(as, script, "ws-ctl", role)}}}};
}

json exited(const std::string& terminal) {
    return json{
        {"waitFor",
         {{"channel", "terminal.status"}, {"terminal", terminal}, {"match", {{"status", "exited"}}}}}};
}

// The output the core heard from one terminal, joined.
std::string output_of(const TerminalHarness& harness, const std::string& id) {
    std::string text;
    for (const auto& event : harness.core_events("terminal.startupOutput")) {
        if (event["terminalId"] == id)
            text += event["data"].get<std::string>();
    }
    return text;
}

std::optional<std::int64_t> exit_code_of(const TerminalHarness& harness, const std::string& id) {
    for (const auto& event : harness.core_events("terminal.status")) {
        if (event["descriptor"]["id"] == id && event["descriptor"].contains("exitCode"))
            return event["descriptor"]["exitCode"].get<std::int64_t>();
    }
    return std::nullopt;
}

TEST(CtlInTerminal, AnswersFromTheCoresControlEndpointWithTheTerminalsOwnToken) {
    ASSERT_TRUE(std::filesystem::exists(tool_folder() / "travik-ctl"))
        << "the build places travik-ctl in " << tool_folder();
    // A subagent that waits idle, an orchestrator that lists its workstation with travik-ctl, and a
    // terminal that tries the endpoint with a token of its own making.
    json steps = json::array();
    steps.push_back(spawn_step("helper", "subagent", "exec sleep 600"));
    steps.push_back(
        {{"request", "pty.mark"}, {"params", {{"terminalId", "$helper"}, {"transition", "done"}}}});
    steps.push_back(
        {{"waitFor",
          {{"channel", "terminal.status"}, {"terminal", "helper"}, {"match", {{"status", "idle"}}}}}});
    steps.push_back(spawn_step("lead", "orchestrator", "travik-ctl list"));
    steps.push_back(exited("lead"));
    steps.push_back(spawn_step("intruder", "subagent", "TRAVIK_CTL_TOKEN=0123456789abcdef travik-ctl list"));
    steps.push_back(exited("intruder"));
    TerminalHarness harness(TerminalHarness::Options{.scenario = json{{"terminals", {{"steps", steps}}}},
                                                     .adjust = [](terminals::TerminalRuntimeConfig& config) {
                                                         config.bin_directory = tool_folder().string();
                                                     }});

    ASSERT_TRUE(eventually([&] {
        return !harness.record("terminals-done").empty() || !harness.record("terminals-failed").empty();
    }));
    ASSERT_TRUE(harness.record("terminals-failed").empty()) << harness.record("terminals-failed")[0].dump();

    // travik-ctl found the endpoint and printed its answer, exactly, as the terminal shows it.
    EXPECT_EQ(output_of(harness, "terminal-2"),
              "helper  [subagent]  idle  (sh-agent)\r\n\r\nidle (awaiting acceptance or ready for a task): "
              "helper\r\n");
    EXPECT_EQ(exit_code_of(harness, "terminal-2"), 0);
    // The endpoint took the request with the token issued to that terminal, and only that one.
    const auto requests = harness.record("control-request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["terminalId"], "terminal-2");
    EXPECT_EQ(requests[0]["body"], (json{{"command", "list"}, {"from", "lead"}}));
    EXPECT_EQ(requests[0]["status"], 200);

    // A token the core never issued is refused.
    EXPECT_EQ(output_of(harness, "terminal-3"), "travik-ctl: bad token\r\n");
    EXPECT_EQ(exit_code_of(harness, "terminal-3"), 1);
    EXPECT_EQ(harness.record("control-refused").size(), 1u);
}

}  // namespace
}  // namespace travik::shell_methods
