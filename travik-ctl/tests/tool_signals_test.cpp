// A local image tool runs in a process group of its own, so what the terminal sends to travik-ctl (Ctrl-C,
// the hang-up when it closes, a termination) must be passed on to it, or the tool would outlive the run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/endpoint.h"
#include "support/processes.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::ctl::testing {
namespace {

using travik::testing::read_file;
using travik::testing::TemporaryFolder;

class ToolSignals : public ::testing::TestWithParam<int> {};

TEST_P(ToolSignals, ReachTheRunningTool) {
    become_child_subreaper();
    const TemporaryFolder folder;
    const std::string pid_file = folder.file("tool.pid");
    const StandInEndpoint endpoint(
        R"({"replies":{"image/plan":[{"json":{"ok":true,"outputPath":")" + folder.file("out.png") +
            R"(","attempts":[{"timeoutMs":600000,"kind":"command","imageCliId":"grok-imagine","toolName":"G","model":"g","commandLine":"echo $$ > )" +
            pid_file + R"(.tmp; mv )" + pid_file + R"(.tmp )" + pid_file + R"(; exec sleep 30"}]}}]}})",
        "tok", folder.path());

    std::vector<std::string> strings = {TRAVIK_CTL_BINARY, "image", "--prompt", "p"};
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + folder.path().string(),
                                            "TRAVIK_CTL_PORT=" + std::to_string(endpoint.port()),
                                            "TRAVIK_CTL_TOKEN=tok", "TRAVIK_TERMINAL_NAME=agent-1"};
    std::vector<char*> argv, envp;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : environment)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t ctl = -1;
    ASSERT_EQ(::posix_spawn(&ctl, TRAVIK_CTL_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait, with a generous bound, until the tool is the sleep itself: a signal that reaches sh before its
    // exec could be handled by sh in its own way.
    pid_t tool = -1;
    for (int i = 0; i < 3000; ++i) {
        if (tool < 0 && std::filesystem::exists(pid_file))
            tool = std::stoi(read_file(pid_file));
        if (tool > 0 && read_file("/proc/" + std::to_string(tool) + "/comm") == "sleep\n")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(tool, 0);
    ASSERT_EQ(read_file("/proc/" + std::to_string(tool) + "/comm"), "sleep\n");

    ASSERT_EQ(::kill(ctl, GetParam()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ctl, &status, 0), ctl);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam())
        << "travik-ctl did not end by the signal";
    // The tool was travik-ctl's child; it is this process's now, and it ended by the same signal.
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "the tool did not get the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolSignals, ::testing::Values(SIGINT, SIGHUP, SIGTERM, SIGQUIT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
}  // namespace travik::ctl::testing
