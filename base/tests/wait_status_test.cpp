#include "travik/base/wait_status.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace travik {
namespace {

// The status a real child leaves when it runs `body` and is then waited for.
template <typename Body>
int status_of_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

TEST(WaitStatus, DescribesHowARealChildEnded) {
    EXPECT_EQ(describe_wait_status(status_of_child([] { _exit(3); })), "exit status: 3");
    EXPECT_EQ(describe_wait_status(status_of_child([] { raise(SIGKILL); })), "signal: 9 (SIGKILL)");
    EXPECT_EQ(describe_wait_status(status_of_child([] { raise(SIGTERM); })), "signal: 15 (SIGTERM)");

    const pid_t pid = fork();
    if (pid == 0) {
        raise(SIGSTOP);
        _exit(0);
    }
    int stopped = 0;
    ASSERT_EQ(waitpid(pid, &stopped, WUNTRACED), pid);
    EXPECT_EQ(describe_wait_status(stopped), "stopped (not terminated) by signal: 19 (SIGSTOP)");
    kill(pid, SIGKILL);
    int ended = 0;
    EXPECT_EQ(waitpid(pid, &ended, 0), pid);
}

TEST(WaitStatus, NamesWhatTheKernelCodesAsBits) {
    // A core dump sets one bit of the signal status; real dumps depend on the machine's limits.
    EXPECT_EQ(describe_wait_status(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
    EXPECT_EQ(describe_wait_status(0xffff), "continued (WIFCONTINUED)");
    // A signal number the system has no abbreviation for is given as a number alone.
    EXPECT_EQ(describe_wait_status(100), "signal: 100");
}

}  // namespace
}  // namespace travik
