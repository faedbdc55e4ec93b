// The login-shell probe's capture of the shell's standard output, in two parts that the probe joins and
// tests can drive one by one. Internal to the platform library.
//
// `OutputCapture` is the pipe the shell writes to and the thread that reads it: the reader drains the pipe
// while the shell runs, so that a chatty start-up file never blocks on a full pipe, and keeps the first
// `kLoginShellOutputCap` bytes or so (later chunks are read and dropped). A background job of the start-up
// files may hold the pipe open long after the shell is gone, so the reader may outlive the probe: the
// capture is shared with it, never borrowed.
//
// `await_login_shell` waits for the shell to end and then for the end of its output (or for the output to
// stay quiet for 50 ms), kills the shell at its time-out and gives up a second later.
//
// Thread safety: the capture's methods may be called from any thread; its reader thread is detached.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "travik/base/result.h"
#include "travik/base/system_error.h"
#include "travik/base/unique_fd.h"

namespace travik::platform::detail {

class OutputCapture : public std::enable_shared_from_this<OutputCapture> {
  public:
    // Makes the pipe.
    static Result<std::shared_ptr<OutputCapture>, SystemError> open();

    // The end the shell writes to, until `close_write_end`.
    int write_end() const { return write_end_.get(); }
    void close_write_end() { write_end_.reset(); }

    // Starts the detached reader thread ("travik-login-sh"); the error is why the thread could not start.
    Result<void> start_reader();

    // How much output there is so far: what the reader took and what still waits in the pipe for it.
    std::size_t length();
    // True once the reader has seen the end of the output (or a read error).
    bool finished() const { return finished_.load(); }
    // The output so far, including what still waits in the pipe. Later output is read and dropped.
    std::string take();

  private:
    OutputCapture(int read_end, int write_end) : read_end_(read_end), write_end_(write_end) {}
    void read_until_end();
    // Reads one chunk from the pipe into the buffer (or drops it past the cap or after `take`): the bytes
    // read, 0 when nothing waits, -1 at the end of the output or on a read error.
    ssize_t read_chunk_locked();
    // The bytes waiting in the pipe.
    std::size_t waiting_locked() const;

    UniqueFd read_end_;  // non-blocking
    UniqueFd write_end_;
    std::mutex mutex_;
    std::string buffer_;
    bool taken_ = false;
    std::atomic<bool> finished_{false};
};

// Waits for the shell `pid` and then for its output, as the probe does with the `timeout` of its shell;
// answers the output (invalid UTF-8 replaced) when the shell exited with 0.
Result<std::string> await_login_shell(pid_t pid, OutputCapture& capture, std::chrono::milliseconds timeout);

}  // namespace travik::platform::detail
