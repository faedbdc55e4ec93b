/*
 * Implements the helpers declared in test_support.h. A global test environment makes the test
 * program a child subreaper, so orphaned processes left by the tests' shells become its children
 * and can be killed and reaped. `CapturedStream` points a standard descriptor at a pipe, and a
 * reader thread collects the text until `finish` restores the descriptor. The file also provides
 * script writing, permission-bit lookup and pid-file reading.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "travik/testing/files.h"

namespace travik::platform::testing_support {
namespace fs = std::filesystem;
using travik::testing::read_file;
using travik::testing::write_file;

namespace {

// Orphans of the shells that the tests start are reparented to the test program, so that a test can end
// and reap them; anything left when the program ends is ended with it.
class ReapOrphans : public ::testing::Environment {
  public:
    // A child subreaper takes in any orphaned descendant, so `kill_and_reap` can wait for
    // processes that a test's shell started.
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override {
        // WNOHANG collects only children that have already exited; the loop ends at the first call
        // that reaps none.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};
[[maybe_unused]] const auto* const kReaper = ::testing::AddGlobalTestEnvironment(new ReapOrphans);

}  // namespace

void write_script(const fs::path& path, std::string_view body) {
    write_file(path, body, 0755);
}

unsigned file_mode(const fs::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0xFFFFFFFF;
    return info.st_mode & 07777;
}

CapturedStream::CapturedStream(int fd) : fd_(fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Buffered stdio output written before the capture is flushed first, so it does not end up in
    // the captured text.
    fflush(fd == STDOUT_FILENO ? stdout : stderr);
    saved_ = dup(fd_);
    // From here on, `fd_` is the write end that the code still holds, so restoring `fd_` in
    // `finish` lets the reader see end of file.
    dup2(ends[1], fd_);
    close(ends[1]);
    read_end_ = ends[0];
    reader_ = std::thread([this] {
        char buffer[4096];
        ssize_t n;
        // The loop retries reads interrupted by a signal and stops at end of file or any other
        // error.
        while ((n = read(read_end_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0)
                continue;
            std::lock_guard lock(mutex_);
            text_.append(buffer, static_cast<size_t>(n));
        }
    });
}

CapturedStream::~CapturedStream() {
    if (!finished_)
        finish();
}

std::string CapturedStream::finish() {
    finished_ = true;
    fflush(fd_ == STDOUT_FILENO ? stdout : stderr);
    // Restoring the saved descriptor closes the pipe's write end at `fd_`. The reader can then
    // reach end of file, and the join that follows can return.
    dup2(saved_, fd_);
    close(saved_);
    reader_.join();
    close(read_end_);
    std::lock_guard lock(mutex_);
    return text_;
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

pid_t read_pid_file(const fs::path& path) {
    std::string text = read_file(path);
    // An empty file gives -1. Text that `std::stol` cannot parse throws.
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

}  // namespace travik::platform::testing_support
