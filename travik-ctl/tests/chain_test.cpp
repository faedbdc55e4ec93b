// The generation chains in process, with the time replaced: the clock moves only when the chain sleeps,
// so time limits, 2 s polls and the 30 s and 60 s graces are checked without waiting. The endpoint and the
// local tools are real.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/endpoint.h"
#include "support/processes.h"
#include "travik/ctl/image.h"
#include "travik/ctl/video.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::ctl::testing {
namespace {

using travik::testing::read_file;
using travik::testing::TemporaryFolder;

class FakeTime final : public Clock, public Sleeper {
  public:
    Instant now() override { return now_; }
    void sleep(Duration duration) override {
        // The clock stands still until the test's gate opens (a tool has reached the point the test
        // needs), with a generous upper bound in real time.
        for (int i = 0; gate_ && !gate_() && i < 30'000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sleeps_.push_back(duration);
        now_ = saturating_deadline(now_, duration);
    }

    std::vector<Duration> sleeps_;
    std::function<bool()> gate_;

  private:
    Instant now_{1'000'000'000};
};

class CapturingConsole final : public Console {
  public:
    void error_line(std::string_view text) override { err_.push_back(std::string(text)); }
    Result<void> output_line(std::string_view text) override {
        out_.push_back(std::string(text));
        return {};
    }
    std::vector<std::string> err_;
    std::vector<std::string> out_;
};

// A process runner that starts real tools but reports that it cannot wait for them.
class UnwaitableProcesses final : public ToolProcesses {
  public:
    Result<StartedTool> start(std::string_view command_line) override {
        return real_tool_processes().start(command_line);
    }
    Result<std::optional<ChildExit>> try_wait(pid_t pid) override {
        started_ = pid;
        return Error{"No child processes (os error 10)"};
    }
    void kill_group(pid_t pid) override { real_tool_processes().kill_group(pid); }
    void wait(pid_t pid) override { real_tool_processes().wait(pid); }
    void release(pid_t pid) override { real_tool_processes().release(pid); }
    pid_t started_ = -1;
};

class GenerationChain : public ::testing::Test {
  protected:
    void SetUp() override { become_child_subreaper(); }

    void serve(const std::string& replies) {
        endpoint_.reset();
        std::filesystem::remove(folder_.file("requests.jsonl"));
        endpoint_ =
            std::make_unique<StandInEndpoint>(R"({"replies":)" + replies + "}", "tok", folder_.path());
        connection_ = ControlConnection{std::to_string(endpoint_->port()), "tok", "agent-1",
                                        static_cast<std::uint16_t>(endpoint_->port())};
    }

    ChainEnvironment environment(ToolProcesses& processes = real_tool_processes()) {
        return ChainEnvironment{console_, time_, time_, processes};
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& r : endpoint_->requests())
            out.push_back(r.body);
        return out;
    }

    std::string path(const std::string& name) const { return folder_.file(name); }

    TemporaryFolder folder_;
    std::unique_ptr<StandInEndpoint> endpoint_;
    ControlConnection connection_;
    FakeTime time_;
    CapturingConsole console_;
};

ImageAttempt local_tool(std::string command_line, std::uint64_t timeout_ms) {
    return ImageAttempt{ImageAttempt::Kind::local_tool,         std::move(command_line), "tool:t", "T", "m",
                        Duration::from_milliseconds(timeout_ms)};
}

TEST_F(GenerationChain, ToolPastItsLimitIsStoppedWithEverythingItStarted) {
    serve("{}");
    const std::string pid_file = path("grandchild.pid");
    // sh stays between the attempt and the sleep, as Debian's sh does for a compound command.
    const ImageAttempt attempt = local_tool("echo working >&2; sleep 30 & echo $! > " + pid_file +
                                                ".tmp && mv " + pid_file + ".tmp " + pid_file + "; wait",
                                            1'000);
    time_.gate_ = [&] { return std::filesystem::exists(pid_file); };

    const auto outcome = run_image_attempt(connection_, attempt, "p", path("out.png"), environment());

    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(*outcome, "did not finish within 1 minute(s) and was stopped; the tool reported: working");
    // The sleep was killed with its group. Either sh collected it while dying (it was waiting for it), or
    // it came to this process, the reaper of orphans; had it survived, it would have come here and ended
    // by itself 30 s later.
    const pid_t grandchild = std::stoi(read_file(pid_file));
    int status = 0;
    if (::waitpid(grandchild, &status, 0) == grandchild) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the tool's own child outlived the attempt";
    } else {
        EXPECT_EQ(errno, ECHILD);
    }
    // Polled every 100 ms until the deadline passed.
    ASSERT_FALSE(time_.sleeps_.empty());
    EXPECT_EQ(time_.sleeps_.front(), (Duration{0, 100'000'000}));
    EXPECT_EQ(time_.sleeps_.size(), 10u);
}

TEST_F(GenerationChain, ZeroLimitStopsARunningToolAtTheFirstCheck) {
    serve("{}");
    const std::string marker = path("started");
    const ImageAttempt attempt = local_tool("touch " + marker + "; sleep 30; true", 0);
    time_.gate_ = [&] { return std::filesystem::exists(marker); };
    const auto outcome = run_image_attempt(connection_, attempt, "p", path("out.png"), environment());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome,
              "did not finish within 1 minute(s) and was stopped; the tool printed nothing on stderr");
}

TEST_F(GenerationChain, ToolThatLeavesAChildHoldingItsPipesIsBoundedByItsLimit) {
    serve("{}");
    const std::string out = path("out.png");
    const std::string sh_pid = path("sh.pid"), child_pid = path("child.pid");
    const ImageAttempt attempt = local_tool("echo $$ > " + sh_pid + "; printf PNG > " + out +
                                                "; (sleep 30 >&2 & echo $! > " + child_pid + "); exit 0",
                                            5'000);
    // The clock moves once the tool's sh has ended (looked at without reaping it), so that the attempt sees
    // a tool that ended by itself and then waits on the child it left behind.
    bool sh_ended = false;
    time_.gate_ = [&] {
        if (sh_ended || !std::filesystem::exists(child_pid) || read_file(sh_pid).empty())
            return sh_ended;
        // Ended and not yet reaped, or already reaped by the attempt (ECHILD).
        siginfo_t info{};
        const int looked = ::waitid(P_PID, std::stoi(read_file(sh_pid)), &info, WEXITED | WNOHANG | WNOWAIT);
        sh_ended = (looked == 0 && info.si_pid != 0) || (looked != 0 && errno == ECHILD);
        return sh_ended;
    };

    const auto outcome = run_image_attempt(connection_, attempt, "p", out, environment());

    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, std::nullopt) << **outcome;
    const pid_t left_behind = std::stoi(read_file(child_pid));
    int status = 0;
    ASSERT_EQ(::waitpid(left_behind, &status, 0), left_behind);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The attempt sleeps 100 ms at a time, first while the tool runs, then while its pipes stay open,
    // until the 5 s limit.
    EXPECT_EQ(time_.sleeps_.size(), 50u);
}

// A descendant that left the tool's process group (setsid) is out of reach of the stop at the limit and
// keeps the tool's pipes open; the limit holds all the same.
TEST_F(GenerationChain, ADescendantOutsideTheGroupDoesNotHoldTheAttemptPastItsLimit) {
    struct Case {
        const char* name;
        bool tool_waits;  // the tool's sh waits for the descendant, else it ends at once
        const char* outcome;
    };
    const Case cases[] = {
        {"the tool is still running at the limit", true,
         "did not finish within 1 minute(s) and was stopped; the tool reported: working"},
        {"the tool ended by itself before the limit", false,
         "exited cleanly but wrote no file at {}; the tool reported: working"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve("{}");
        const std::string pid_file = path("escaped.pid"), sh_pid_file = path("sh.pid");
        std::filesystem::remove(pid_file);
        std::filesystem::remove(sh_pid_file);
        const ImageAttempt attempt = local_tool(
            fmt::format("echo $$ > {2}; echo working >&2; "
                        "setsid sh -c 'echo $$ > {0}.tmp && mv {0}.tmp {0} && exec sleep 20' & {1}",
                        pid_file, c.tool_waits ? "wait" : "exit 0", sh_pid_file),
            1'000);
        // The clock moves once the descendant runs in its own session (it writes its pid only after leaving
        // the tool's group, so the stop at the limit cannot reach it first) and, where the tool ends by
        // itself, once its sh has ended (looked at without reaping it).
        time_ = FakeTime();
        time_.gate_ = [&] {
            if (!std::filesystem::exists(pid_file))
                return false;
            if (c.tool_waits)
                return true;
            siginfo_t info{};
            const int looked =
                ::waitid(P_PID, std::stoi(read_file(sh_pid_file)), &info, WEXITED | WNOHANG | WNOWAIT);
            return (looked == 0 && info.si_pid != 0) || (looked != 0 && errno == ECHILD);
        };

        const auto outcome = run_image_attempt(connection_, attempt, "p", path("out.png"), environment());

        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(*outcome, fmt::format(fmt::runtime(c.outcome), path("out.png")));
        // The escaped sleep still runs: the attempt did not wait for it to let go of the pipes. It is this
        // process's child now (the reaper of orphans).
        const pid_t escaped = std::stoi(read_file(pid_file));
        int status = 0;
        EXPECT_EQ(::waitpid(escaped, &status, WNOHANG), 0) << "the attempt waited for the escaped descendant";
        ::kill(escaped, SIGKILL);
        ::waitpid(escaped, &status, 0);
    }
}

TEST_F(GenerationChain, ToolThatCannotBeWaitedForEndsTheRun) {
    serve("{}");
    UnwaitableProcesses processes;
    const auto outcome = run_image_attempt(connection_, local_tool("sleep 30; true", 60'000), "p",
                                           path("out.png"), environment(processes));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "could not wait for the image tool: No child processes (os error 10)");
    processes.kill_group(processes.started_);
    processes.wait(processes.started_);
}

TEST_F(GenerationChain, ImageApiJobGivesUpThirtySecondsAfterItsLimit) {
    serve(
        R"({"image/api-start":[{"json":{"ok":true,"jobId":"j1"}}],"image/api-poll":[{"json":{"ok":true,"status":"running"}}]})");
    const ImageAttempt attempt{ImageAttempt::Kind::api,
                               "or-flux",
                               "api:or-flux",
                               "FLUX",
                               "flux",
                               Duration::from_milliseconds(61'000)};

    const auto outcome = run_image_attempt(connection_, attempt, "a cat", path("out.png"), environment());

    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "was still running after 2 minute(s), so this caller stopped waiting");
    // 61 s + 30 s of grace, polled every 2 s: the 46th poll is the first at or past the deadline.
    EXPECT_EQ(time_.sleeps_.size(), 46u);
    for (const Duration& d : time_.sleeps_)
        EXPECT_EQ(d, (Duration{2, 0}));
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 47u);
    EXPECT_EQ(
        sent[0],
        R"({"command":"image","from":"agent-1","phase":"api-start","api":"or-flux","prompt":"a cat","path":")" +
            path("out.png") + R"("})");
    EXPECT_EQ(sent[1], R"({"command":"image","from":"agent-1","phase":"api-poll","jobId":"j1"})");
}

TEST_F(GenerationChain, ApiJobEndingAfterTheDeadlineIsStillHonoured) {
    // The core answers "running" until the deadline has passed, then "succeeded" and writes the file.
    serve(R"({"image/api-start":[{"json":{"ok":true,"jobId":"j1"}}],"image/api-poll":[
        {"json":{"ok":true,"status":"running"}},{"json":{"ok":true,"status":"succeeded"}}]})");
    const ImageAttempt attempt{ImageAttempt::Kind::api,       "a", "api:a", "A", "m",
                               Duration::from_milliseconds(0)};
    time_.gate_ = nullptr;
    // With a limit of 0 the deadline is 30 s away: the second poll, at 4 s, is before it; the answer there
    // ends the job whatever the time.
    const auto outcome = run_image_attempt(connection_, attempt, "p", path("out.png"), environment());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(read_file(path("out.png")), "stand-in output\n");
}

TEST_F(GenerationChain, ApiJobRefusalsAndFailures) {
    struct Case {
        const char* replies;
        const char* reason;
        std::size_t requests;
    };
    const Case cases[] = {
        {R"({"image/api-start":[{"json":{"ok":false,"error":""}}]})", "", 1},
        {R"({"image/api-start":[{"json":{"ok":false}}]})", "unknown travik error", 1},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":7}}]})", "the travik started no job for this API",
         1},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":""}}]})", "the travik started no job for this API",
         1},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":"j"}}],"image/api-poll":[{"json":{"ok":true,"status":"failed","detail":""}}]})",
         "refused the request; ", 2},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":"j"}}],"image/api-poll":[{"json":{"ok":true,"status":"failed"}}]})",
         "refused the request; the API gave no reason", 2},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":"j"}}],"image/api-poll":[{"json":{"ok":true,"status":"Succeeded"}},{"json":{"ok":false,"error":"job lost"}}]})",
         "job lost", 3},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":"j"}}],"image/api-poll":[{"json":{"ok":true,"status":"succeeded"},"writeOutput":false}]})",
         "reported success but wrote no file at {out}", 2},
        {R"({"image/api-start":[{"json":{"ok":true,"jobId":"j"}}],"image/api-poll":[{"json":{"ok":true,"status":"succeeded"},"output":""}]})",
         "reported success but wrote no file at {out}", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        serve(c.replies);
        const std::string out = path("out.png");
        const ImageAttempt attempt{
            ImageAttempt::Kind::api, "a", "api:a", "A", "m", Duration::from_milliseconds(60'000)};
        const auto outcome = run_image_attempt(connection_, attempt, "p", out, environment());
        ASSERT_TRUE(outcome.ok());
        std::string expected = c.reason;
        if (const auto at = expected.find("{out}"); at != std::string::npos)
            expected.replace(at, 5, out);
        EXPECT_EQ(*outcome, expected);
        EXPECT_EQ(bodies().size(), c.requests);
        endpoint_.reset();
        std::filesystem::remove(out);
    }
}

TEST_F(GenerationChain, VideoPollsAtThePlansIntervalWithASixtySecondGrace) {
    serve(R"({"video/plan":[{"json":{"ok":true,"outputPath":")" + path("clip.mp4") + R"(","attempts":[
        {"kind":"api","apiId":"a","apiName":"Alpha","timeoutMs":0,"pollIntervalMs":2500},
        {"kind":"api","apiId":"b","apiName":"Beta","model":"m","timeoutMs":60000,"pollIntervalMs":250}]}}],
      "video/api-start":[{"json":{"ok":true,"jobId":"j"}}],
      "video/api-poll":[{"json":{"ok":true,"status":"queued"}}],
      "video/failure":[{"json":{"ok":true}}]})");
    ParsedOptions options;
    options.options["prompt"] = "waves";

    const auto outcome = run_video_command(options, connection_, environment());

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(
        outcome.error().message,
        "no registered video API delivered a file for this prompt. What each one answered:\n"
        "  1. registered API Alpha, model default model: was still running after 1 minute(s), so this caller "
        "stopped waiting\n"
        "  2. registered API Beta, model m: was still running after 1 minute(s), so this caller stopped "
        "waiting\n"
        "Those are every video API registered and active in the app settings.\n"
        "Video has no local tool, so there is nothing else to fall back to: do not generate an image "
        "instead, and "
        "do not ask a coding CLI for frames. Read the reasons above, then either fix the API on the app "
        "settings "
        "page or report this as it is.");
    // Alpha: 0 s + 60 s of grace at 2.5 s a poll is 24 polls; Beta: 60 s + 60 s at the raised 1 s is 120.
    ASSERT_EQ(time_.sleeps_.size(), 24u + 120u);
    EXPECT_EQ(time_.sleeps_.front(), (Duration{2, 500'000'000}));
    EXPECT_EQ(time_.sleeps_.back(), (Duration{1, 0}));
    EXPECT_EQ(console_.err_[1],
              "travik-ctl: [1/2] generating with registered API Alpha, model default model, up to 1 min, "
              "checking every "
              "2s; writing " +
                  path("clip.mp4"));
    EXPECT_EQ(console_.err_[4],
              "travik-ctl: [2/2] generating with registered API Beta, model m, up to 1 min, checking every "
              "1s; writing " +
                  path("clip.mp4"));
}

}  // namespace
}  // namespace travik::ctl::testing
