// The core's child process: started with posix_spawn, its standard input and output on new pipes (every
// descriptor the shell keeps is close-on-exec, so no other child inherits them), its standard error
// inherited. Its exit is awaited through a process descriptor (pidfd) that Asio watches, so no thread and
// no SIGCHLD handler are involved, and only this child is ever reaped.
//
// Thread safety: one owner at a time (the generation boot, then the supervisor's manager task). A child
// that is dropped while it still runs is killed with SIGKILL and reaped on the spot.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "travik/base/result.h"

namespace travik::rpc {

struct ChildLaunch {
    std::string program;
    std::vector<std::string> arguments;
    // Set over the inherited environment, in order; a later pair of the same name wins. Nothing inherited
    // is removed.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> working_directory;
};

class ChildProcess {
  public:
    // Starts the child; the error is the system's text for why it could not start.
    static Result<std::unique_ptr<ChildProcess>> spawn(asio::any_io_executor executor,
                                                       const ChildLaunch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The shell's ends of the child's standard input (to write) and output (to read).
    asio::posix::stream_descriptor& stdin_pipe() { return stdin_; }
    asio::posix::stream_descriptor& stdout_pipe() { return stdout_; }

    // True until the child has been reaped.
    bool running() const { return !status_.has_value(); }
    std::optional<int> exit_status() const { return status_; }

    // Sends a signal while the child has not been reaped; otherwise does nothing.
    void signal(int signo);

    // Waits for the child to end and reaps it; gives the raw wait status, or the system's error text.
    // Cancellable; a second wait after the child was reaped gives the status at once.
    asio::awaitable<Result<int>> wait();

    // Reaps the child if it has ended, without waiting.
    std::optional<int> try_wait();

  private:
    ChildProcess(asio::any_io_executor executor, pid_t pid, int stdin_fd, int stdout_fd, int pidfd);

    asio::any_io_executor executor_;
    pid_t pid_;
    asio::posix::stream_descriptor stdin_;
    asio::posix::stream_descriptor stdout_;
    std::optional<asio::posix::stream_descriptor> pidfd_;
    std::optional<int> status_;
};

// Sends SIGTERM, then SIGKILL when the child has not ended after `grace`; reaps it either way.
asio::awaitable<void> terminate_child(ChildProcess& child, std::chrono::steady_clock::duration grace);
// Waits up to `grace` for the child to end by itself, then SIGKILL; reaps it either way.
asio::awaitable<void> reap_child(ChildProcess& child, std::chrono::steady_clock::duration grace);

}  // namespace travik::rpc
