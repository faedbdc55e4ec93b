/*
 * Exercises the real PTY spawner end to end: each RealPty test starts the test agent through
 * RealPtySpawner with a Collector as the event sink, waits on the collector for output or exit,
 * then checks bytes, exit codes, environment, signal state, descriptors, window size and working
 * directory. TearDown kills every group it started, drops the handles and waits until
 * live_pty_threads() reaches zero, so a thread that outlives its child fails the test that made
 * it. SpawnFailure checks that failed spawns leave neither a child nor a thread. The last two
 * tests drive the detail spawn steps and the group signaller directly.
 */
#include "travik/pty/pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "test_support.h"
#include "travik/pty/process_group.h"
#include "travik/testing/eventually.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::pty {
namespace {

using testing_support::PrintTo;

using namespace std::chrono_literals;
using testing_support::kPatience;
using testing_support::test_agent;
using travik::testing::eventually;
using travik::testing::TemporaryFolder;

// Mixes multi-byte UTF-8 characters with ASCII; the first test expects 2000 copies back byte for
// byte, so any lost, reordered or altered byte shows up as a mismatch.
const std::string kPattern = "travik pattern: ütf-8 ✓ 🎉 and some ascii padding 0123456789abcdef\n";

// Collects one child's output and exit.
class Collector final : public PtyEvents {
  public:
    // data_after_exit_ is set under the same lock as exit_code_, so it records whether this chunk
    // came after on_exit had already run.
    void on_data(std::string bytes) override {
        {
            std::lock_guard lock(mutex_);
            if (exit_code_)
                data_after_exit_ = true;
            data_ += bytes;
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once;
        // waiters recheck their predicate, so spurious wakeups change nothing.
        changed_.notify_all();
    }
    void on_exit(std::int64_t code) override {
        {
            std::lock_guard lock(mutex_);
            // exits_ counts every call while exit_code_ keeps only the last one, so a test can
            // tell one exit report from several.
            ++exits_;
            exit_code_ = code;
        }
        changed_.notify_all();
    }
    bool wait_for_output(std::string_view needle) {
        std::unique_lock lock(mutex_);
        // Searches everything collected so far, so a needle split across two on_data chunks is
        // still found; returns false if kPatience passes first.
        return changed_.wait_for(lock, kPatience, [&] { return data_.find(needle) != std::string::npos; });
    }
    bool wait_for_exit() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return exit_code_.has_value(); });
    }
    std::string data() {
        std::lock_guard lock(mutex_);
        return data_;
    }
    std::optional<std::int64_t> exit_code() {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }
    int exits() {
        std::lock_guard lock(mutex_);
        return exits_;
    }
    bool data_after_exit() {
        std::lock_guard lock(mutex_);
        return data_after_exit_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string data_;
    std::optional<std::int64_t> exit_code_;
    int exits_ = 0;
    bool data_after_exit_ = false;
};

// Starts the test agent in a real pseudo-terminal; at the end makes sure nothing of it is left.
class RealPty : public ::testing::Test {
  protected:
    // A negative pid signals the whole process group, so members left behind by an exited leader
    // die too; the result is ignored because the group may already be gone. Clearing handles_
    // afterwards lets their destruction end the threads that the expectation then waits for.
    void TearDown() override {
        for (const auto pid : pids_)
            (void)::kill(-static_cast<pid_t>(pid), SIGKILL);
        handles_.clear();
        EXPECT_TRUE(eventually([] { return live_pty_threads() == 0; })) << "a PTY thread outlived its child";
    }

    PtyProcessHandle& start(std::vector<std::string> args, std::vector<EnvPair> env = {},
                            std::uint16_t columns = 80, std::uint16_t rows = 24) {
        PtySpawnCommand command;
        command.program = test_agent();
        command.args = std::move(args);
        command.cwd = home_.path().string();
        // An empty list is replaced by HOME set to the temporary folder plus a fixed PATH, so
        // tests that do not care about the environment still give the agent a home and a search
        // path.
        command.env = env.empty()
                          ? std::vector<EnvPair>{{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}}
                          : std::move(env);
        command.columns = columns;
        command.rows = rows;
        auto handle = spawner_.spawn(std::move(command), collector_);
        // Aborts instead of returning, because there is no handle to return a reference to.
        if (!handle) {
            ADD_FAILURE() << handle.error().message;
            std::abort();
        }
        // The pid is read before the move, while handle still owns the value.
        pids_.push_back(handle.value()->pid());
        handles_.push_back(std::move(handle).value());
        return *handles_.back();
    }

    TemporaryFolder home_;
    RealPtySpawner spawner_;
    // Shared by every spawn in a test, so a test that started two children would see their output
    // mixed in one collector.
    std::shared_ptr<Collector> collector_ = std::make_shared<Collector>();
    std::vector<std::unique_ptr<PtyProcessHandle>> handles_;
    std::vector<std::uint32_t> pids_;
};

TEST_F(RealPty, OutputOfAProgramThatExitsAtOnceArrivesBeforeItsExit) {
    start({"--raw", "--pattern", "2000", "--exit", "7"});
    // Output is read right after the exit is reported, so all 2000 copies must have been delivered
    // before on_exit ran.
    ASSERT_TRUE(collector_->wait_for_exit());
    std::string expected;
    for (int i = 0; i < 2000; ++i)
        expected += kPattern;
    EXPECT_EQ(collector_->data(), expected);
    EXPECT_EQ(collector_->exit_code(), 7);
}

TEST_F(RealPty, OutputAfterTheExitStillArrives) {
    PtyProcessHandle& handle = start({"--late-writer", "--exit", "0"});
    ASSERT_TRUE(collector_->wait_for_exit());
    EXPECT_EQ(collector_->exit_code(), 0);
    // The member left behind in the group answers our input (a whole line: the terminal is in line
    // mode) after its leader has gone.
    ASSERT_TRUE(handle.write("go\r").ok());
    ASSERT_TRUE(collector_->wait_for_output("late"));
    // exits() stays 1: output still arriving after the leader's exit does not produce a second
    // exit report.
    EXPECT_TRUE(collector_->data_after_exit());
    EXPECT_EQ(collector_->exits(), 1);
}

TEST_F(RealPty, ShutdownWhileRunningDrainsAndReportsNoExit) {
    PtyProcessHandle& handle = start({"--print", "ready\\n"});
    ASSERT_TRUE(collector_->wait_for_output("ready"));
    // After shutdown, write and resize fail with the same message while pid() still answers.
    handle.shutdown_io();
    handle.shutdown_io();  // idempotent
    EXPECT_EQ(handle.write("x").error().message, "the PTY is already closed");
    EXPECT_EQ(handle.resize(100, 30).error().message, "the PTY is already closed");
    EXPECT_GT(handle.pid(), 0u);
    // Once the reader and the writer have ended only the exit waiter is left, and the exit that follows
    // reaches nobody. The reader's end closes the last master descriptor, so the child may hang up and the
    // exit waiter end before this looks: at most one thread is what is promised.
    ASSERT_TRUE(eventually([] { return live_pty_threads() <= 1; }));
    (void)::kill(-static_cast<pid_t>(handle.pid()), SIGKILL);
    ASSERT_TRUE(eventually([] { return live_pty_threads() == 0; }));
    // Zero: an exit that happens after shutdown_io is never delivered to the collector.
    EXPECT_EQ(collector_->exits(), 0);
}

TEST_F(RealPty, AChildEndedBySignalExitsWithOne) {
    PtyProcessHandle& handle = start({"--print", "ready\\n"});
    ASSERT_TRUE(collector_->wait_for_output("ready"));
    // Signals only the leader, by positive pid; the test expects exit code 1 rather than the
    // signal number.
    ASSERT_EQ(::kill(static_cast<pid_t>(handle.pid()), SIGKILL), 0);
    ASSERT_TRUE(collector_->wait_for_exit());
    EXPECT_EQ(collector_->exit_code(), 1);
}

// Checks the environment rules together: the last of two duplicate names wins, TERM is
// overwritten, a name containing '=' is dropped, and SHELL is filled in when absent.
TEST_F(RealPty, EnvironmentIsExactlyThePairsWithTermForced) {
    start({"--raw", "--print-env", "--exit", "0"},
          {{"HOME", home_.path().string()},
           {"TERM", "dumb"},
           {"TRAVIK_X", "first"},
           {"PATH=/elsewhere", "x"},  // a name that would set another variable is not passed on
           {"TRAVIK_X", "second"}});
    ASSERT_TRUE(collector_->wait_for_exit());
    const std::string env = collector_->data();
    EXPECT_NE(env.find("TERM=xterm-256color\r\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("TERM=dumb"), std::string::npos);
    EXPECT_NE(env.find("TRAVIK_X=second\r\n"), std::string::npos);
    EXPECT_EQ(env.find("TRAVIK_X=first"), std::string::npos);
    EXPECT_NE(env.find("SHELL="), std::string::npos) << "SHELL comes from the user database when missing";
    // PATH appears only through the dropped pair, so its absence shows that pair was discarded
    // instead of being split at '='.
    EXPECT_EQ(env.find("PATH="), std::string::npos);
    EXPECT_EQ(testing_support::count_of(env, "\r\n"), 4u) << env;  // HOME, TERM, TRAVIK_X, SHELL
}

TEST_F(RealPty, ChildStartsWithDefaultSignalsAndOnlyItsStandardStreams) {
    // What this process has set up must not reach the agent: an ignored signal, a blocked one and an
    // inheritable descriptor.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t previous_mask;
    // Blocks in this thread's mask; the spawn below runs on this thread, which is the state a
    // child could inherit.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);

    start({"--raw", "--print-process", "--exit", "0"});
    ASSERT_TRUE(collector_->wait_for_exit());

    ::close(inheritable);
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    const std::string report = collector_->data();
    // SigBlk and SigIgn follow the Linux /proc status format; all-zero masks mean the agent blocks
    // and ignores nothing.
    EXPECT_NE(report.find("SigBlk:\t0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("SigIgn:\t0000000000000000"), std::string::npos) << report;
    // Only the three standard descriptors are open, so the /dev/null descriptor opened above did
    // not reach the child.
    EXPECT_NE(report.find("fds: 0 1 2\n"), std::string::npos) << report;
}

TEST_F(RealPty, WritesArriveInCallOrderEvenAfterALargeBlock) {
    const std::string log = home_.file("input.log");
    PtyProcessHandle& handle = start({"--raw", "--log", log, "--print", "ready"});
    ASSERT_TRUE(collector_->wait_for_output("ready"));
    std::string large;
    // About 200,000 bytes of numbered blocks, large enough that one write cannot finish at once;
    // the short "END" written next must still land after all of it.
    for (int i = 0; large.size() < 200'000; ++i)
        large += "block " + std::to_string(i) + ";";
    ASSERT_TRUE(handle.write(large).ok());
    ASSERT_TRUE(handle.write("END").ok());
    // Waits for the exact length, large plus the 3 bytes of "END", before comparing content, so a
    // partial log is never compared.
    ASSERT_TRUE(eventually([&] { return travik::testing::read_file(log).size() == large.size() + 3; }));
    EXPECT_EQ(travik::testing::read_file(log), large + "END");
}

TEST_F(RealPty, StartsWithTheRequestedSizeAndFollowsResizes) {
    // The agent answers each '?' with its current size, so each check reads the size the PTY has
    // at that moment.
    PtyProcessHandle& handle = start({"--raw", "--echo", "size"}, {}, 120, 40);
    ASSERT_TRUE(handle.write("?").ok());
    ASSERT_TRUE(collector_->wait_for_output("size 120x40"));
    ASSERT_TRUE(handle.resize(100, 30).ok());
    ASSERT_TRUE(handle.write("?").ok());
    ASSERT_TRUE(collector_->wait_for_output("size 100x30"));
}

TEST_F(RealPty, MissingWorkingDirectoryFallsBackToHome) {
    PtySpawnCommand command;
    command.program = test_agent();
    command.args = {"--raw", "--print-cwd", "--exit", "0"};
    // A folder that does not exist: the child is expected to start in HOME from its own
    // environment instead of failing.
    command.cwd = home_.file("does-not-exist");
    command.env = {{"HOME", home_.path().string()}};
    auto handle = spawner_.spawn(std::move(command), collector_);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    ASSERT_TRUE(collector_->wait_for_exit());
    EXPECT_NE(collector_->data().find("cwd=" + home_.path().string() + "\r\n"), std::string::npos);
}

TEST_F(RealPty, ProgramNamesAreLookedUpOnTheChildsPathRelativeToItsFolder) {
    std::filesystem::create_directory(home_.path() / "tools");
    std::filesystem::create_symlink(test_agent(), home_.path() / "tools" / "my-agent");
    PtySpawnCommand command;
    command.program = "my-agent";
    command.args = {"--raw", "--print", "found", "--exit", "0"};
    command.cwd = home_.path().string();
    // "tools" is relative and resolves against cwd; the missing directory placed first shows that
    // lookup goes on past it.
    command.env = {{"PATH", "/nonexistent:tools"}};
    auto handle = spawner_.spawn(std::move(command), collector_);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    ASSERT_TRUE(collector_->wait_for_exit());
    // Equality, not search, shows that nothing besides the printed word reached the output.
    EXPECT_EQ(collector_->data(), "found");
}

struct FailureCase {
    std::string name;
    std::string program;
    std::string message_part;
};

class SpawnFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SpawnFailure, ReportsWhatFailedAndLeavesNoChild) {
    TemporaryFolder folder;
    const std::string not_executable = folder.file("plain.txt");
    std::ofstream(not_executable) << "not a program";
    std::string program = GetParam().program;
    // Placeholders stand for paths that exist only inside this test's folder.
    if (program == "<folder>")
        program = folder.path().string();
    if (program == "<plain file>")
        program = not_executable;
    PtySpawnCommand command;
    command.program = program;
    command.cwd = folder.path().string();
    // A PATH holding only a missing directory makes the bare unknown name fail lookup.
    command.env = {{"PATH", "/nonexistent"}};
    RealPtySpawner spawner;
    auto handle = spawner.spawn(std::move(command), std::make_shared<Collector>());
    ASSERT_FALSE(handle.ok());
    EXPECT_NE(handle.error().message.find(GetParam().message_part), std::string::npos)
        << handle.error().message;
    siginfo_t info{};
    // WNOHANG with WNOWAIT probes without reaping; -1 with ECHILD means this process has no child
    // at all.
    ASSERT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1) << "a child was left behind";
    EXPECT_EQ(errno, ECHILD);
    // Checked immediately, not eventually: the threads must already be gone when spawn returns a
    // failure.
    EXPECT_EQ(live_pty_threads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpawnFailure,
                         ::testing::ValuesIn(std::vector<FailureCase>{
                             {"unknown_name", "no-such-agent-program",
                              "no such program on the terminal's PATH"},
                             {"missing_path", "/nonexistent/agent", "No such file or directory"},
                             {"folder", "<folder>", "it is a directory"},
                             {"not_executable", "<plain file>", "Permission denied"},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(StartedChild, KillsAndReapsTheGroupUnlessReleased) {
    TemporaryFolder folder;
    const std::string linger_file = folder.file("linger.pid");
    PtySpawnCommand command;
    command.program = test_agent();
    command.args = {"--linger", linger_file};
    command.cwd = folder.path().string();
    // Runs the spawn steps one at a time (exec plan, PTY pair, child start) so the test can stop
    // between them.
    auto plan = detail::prepare_exec(command);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    auto pair = detail::open_pty_pair(80, 24);
    ASSERT_TRUE(pair.ok()) << pair.error().message;
    auto pid = detail::start_child(*plan, pair->slave.get());
    ASSERT_TRUE(pid.ok()) << pid.error().message;
    // The linger file appears once the agent is running and has left its extra group member
    // behind.
    ASSERT_TRUE(eventually([&] { return !travik::testing::read_file(linger_file).empty(); }));
    { detail::StartedChild child(*pid); }  // a later spawn step failed
    siginfo_t info{};
    // -1 here means the pid is no longer a child of this process, so the destructor has reaped it.
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOHANG), -1)
        << "the child was not reaped";
    EXPECT_TRUE(eventually([&] { return !process_group_has_live_member(*pid); }))
        << "the group member it left behind still runs";
}

TEST(ProcessGroupProbe, TreatsAGroupOfZombiesAsGone) {
    const pid_t child = ::fork();
    // The child moves to its own group and exits, leaving a group whose only member is a zombie.
    if (child == 0) {
        ::setpgid(0, 0);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    siginfo_t info{};
    // WNOWAIT collects the exit without reaping, so the child stays a zombie.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // a zombie now
    EXPECT_EQ(::kill(-child, 0), 0) << "the kernel still counts the zombie as a member";
    RealProcessGroupSignaller signaller;
    // Probe reports ESRCH while kill(-child, 0) still succeeds, and again after the zombie is
    // reaped.
    EXPECT_EQ(signaller.signal(child, ProcessGroupSignal::Probe).value(), ESRCH);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(signaller.signal(child, ProcessGroupSignal::Probe).value(), ESRCH);
}

}  // namespace
}  // namespace travik::pty
