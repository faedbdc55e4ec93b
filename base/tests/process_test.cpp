/*
 * Checks start_process by starting real programs (/bin/sh, /bin/cat, /bin/true) and watching what
 * the child gets: its three streams, exactly the given environment, a PATH search only when asked,
 * the working directory, its process group and session, and its blocked and ignored signals.
 * Helpers read a pipe to its end, reap a child, and read the kernel's signal masks from /proc.
 * Tests that start cat close its input first, so cat ends and waitpid can collect it with status
 * 0.
 */
#include "travik/base/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "travik/testing/temporary_folder.h"

namespace travik {
namespace {

// Returns on end of file or on any error other than EINTR, which is retried; end of file comes
// only once every writer of the pipe has closed it, normally when the child exits.
std::string read_all(const UniqueFd& fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Retries waitpid after EINTR and returns the raw status, so 0 means a normal exit with code 0.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One mask line ("SigIgn", "SigBlk") of /proc/<pid>/status, as bits.
std::uint64_t signal_mask(pid_t pid, const std::string& name) {
    // A line reads like "SigBlk:" followed by hex digits; stoull skips the white space after the
    // colon and reads base 16. When no such line exists the test fails and 0 is returned.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":"))
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    }
    ADD_FAILURE() << "no " << name << " in the status of " << pid;
    return 0;
}

// The /proc masks put signal n at bit n-1: SIGHUP (1) is bit 0, SIGPIPE (13) is 1 << 12.
std::uint64_t bit(int signal_number) {
    return std::uint64_t{1} << (signal_number - 1);
}

TEST(StartProcess, RoutesTheStreamsAndGivesExactlyTheEnvironment) {
    // The environment list replaces the whole environment, so HOME is unset and "${HOME-unset}"
    // prints "unset"; the output expected below holds the echo, then what cat copied, with stderr
    // kept apart on its own pipe.
    auto started = start_process({.program = "/bin/sh",
                                  .arguments = {"-c", "echo \"$ONLY\" \"${HOME-unset}\"; cat; echo oops >&2"},
                                  .environment = std::vector<std::string>{"ONLY=one"},
                                  .standard_input = ChildStream::pipe(),
                                  .standard_output = ChildStream::pipe(),
                                  .standard_error = ChildStream::pipe()});
    ASSERT_TRUE(started.ok()) << started.error().text();
    ASSERT_EQ(::write(started->standard_input.get(), "typed\n", 6), 6);
    // Closing the write end lets cat see end of file; otherwise read_all on stdout would block for
    // good.
    started->standard_input.reset();
    EXPECT_EQ(read_all(started->standard_output), "one unset\ntyped\n");
    EXPECT_EQ(read_all(started->standard_error), "oops\n");
    EXPECT_EQ(wait_for(started->pid), 0);
}

TEST(StartProcess, FindsNamesOnPathOnlyWhenAskedAndEntersTheWorkingDirectory) {
    testing::TemporaryFolder folder;
    auto started = start_process({.program = "sh",
                                  .search_path = true,
                                  .arguments = {"-c", "pwd"},
                                  .working_directory = folder.path().string(),
                                  .standard_output = ChildStream::pipe()});
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_EQ(read_all(started->standard_output), folder.path().string() + "\n");
    EXPECT_EQ(wait_for(started->pid), 0);

    // Without the search "sh" is a path relative to the working directory, where there is none.
    auto unsearched = start_process({.program = "sh", .working_directory = folder.path().string()});
    ASSERT_FALSE(unsearched.ok());
    EXPECT_EQ(unsearched.error(), SystemError{ENOENT});
    EXPECT_EQ(unsearched.error().text(), "No such file or directory");
    EXPECT_EQ(unsearched.error().os_text(), "No such file or directory (os error 2)");

    // A working directory that does not exist also fails the start with ENOENT.
    auto nowhere =
        start_process({.program = "/bin/true", .working_directory = (folder.path() / "gone").string()});
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), SystemError{ENOENT});
}

TEST(StartProcess, PlacesTheChildInItsOwnGroupOrSession) {
    // Same keeps the parent's group and session; OwnGroup makes the child's pid its group id but
    // keeps the session; OwnSession makes it both group and session leader.
    for (const ChildGroup group : {ChildGroup::Same, ChildGroup::OwnGroup, ChildGroup::OwnSession}) {
        // The child waits on its input, so that its group and session can be read while it runs.
        auto started =
            start_process({.program = "/bin/cat", .standard_input = ChildStream::pipe(), .group = group});
        ASSERT_TRUE(started.ok()) << started.error().text();
        const pid_t pid = started->pid;
        EXPECT_EQ(::getpgid(pid), group == ChildGroup::Same ? ::getpgid(0) : pid);
        EXPECT_EQ(::getsid(pid), group == ChildGroup::OwnSession ? pid : ::getsid(0));
        started->standard_input.reset();
        EXPECT_EQ(wait_for(pid), 0);
    }
}

TEST(StartProcess, StartsWithNoBlockedSignalsAndKeepsIgnoredOnesOnlyWhenAsked) {
    // This thread blocks SIGUSR1 and the process ignores SIGHUP and SIGPIPE, as the shell and a tool run
    // under nohup do.
    sigset_t usr1, previous_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // The previous mask and handlers are saved so the process can be restored after the loop.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask), 0);
    struct sigaction ignore {
    }, previous_hup{}, previous_pipe{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &previous_hup);
    ::sigaction(SIGPIPE, &ignore, &previous_pipe);

    for (const bool keep : {false, true}) {
        auto started = start_process(
            {.program = "/bin/cat", .standard_input = ChildStream::pipe(), .keep_ignored_signals = keep});
        ASSERT_TRUE(started.ok()) << started.error().text();
        // The blocked mask is empty in both runs, whatever the parent blocked.
        EXPECT_EQ(signal_mask(started->pid, "SigBlk"), 0u);
        const std::uint64_t ignored = signal_mask(started->pid, "SigIgn");
        EXPECT_EQ((ignored & bit(SIGHUP)) != 0, keep) << "keep_ignored_signals " << keep;
        // SIGPIPE is back to its default in the child even when ignored signals are kept, while
        // SIGHUP stays ignored only when keep is true.
        EXPECT_EQ(ignored & bit(SIGPIPE), 0u) << "keep_ignored_signals " << keep;
        started->standard_input.reset();
        EXPECT_EQ(wait_for(started->pid), 0);
    }

    ::sigaction(SIGHUP, &previous_hup, nullptr);
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace
}  // namespace travik
