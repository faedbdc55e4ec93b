/*
 * Launches the core as a child process with piped standard input and output and tracks it until it
 * is reaped. Where the kernel allows, spawn opens a process descriptor, and wait awaits it
 * becoming readable; without one, wait polls every 20 ms. try_wait caches the exit status once
 * collected, and signal and the destructor check that cache so a reaped pid is never signalled
 * again. reap_child and terminate_child add a grace period and a SIGKILL fallback on top of wait.
 */
#include "travik/rpc/child_process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/process.h"

extern char** environ;

namespace travik::rpc {
namespace {

// Copies the current environment, then applies each override. An entry matches only when the name
// is followed directly by '=', so the name PATH replaces PATH=/bin but leaves PATHEXT=x alone, and
// an unmatched override is appended. Overrides apply in order, so a later pair with the same name
// replaces an earlier one.
std::vector<std::string> build_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const auto& [name, value] : overrides) {
        std::string entry = name + "=" + value;
        bool replaced = false;
        for (auto& existing : env) {
            if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
                existing[name.size()] == '=') {
                existing = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            env.push_back(std::move(entry));
    }
    return env;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(asio::any_io_executor executor,
                                                          const ChildLaunch& launch) {
    // Standard error is inherited: what the core writes there reaches the shell's own standard error.
    auto started = start_process({.program = launch.program,
                                  .arguments = launch.arguments,
                                  .environment = build_environment(launch.env),
                                  .working_directory = launch.working_directory,
                                  .standard_input = ChildStream::pipe(),
                                  .standard_output = ChildStream::pipe()});
    if (!started.ok())
        return Error{started.error().os_text()};
    // A failed pidfd_open yields -1, which the constructor leaves unused, so wait falls back to
    // polling.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, started->pid, 0));
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(executor), started->pid,
                                                          started->standard_input.release(),
                                                          started->standard_output.release(), pidfd));
}

ChildProcess::ChildProcess(asio::any_io_executor executor, pid_t pid, int stdin_fd, int stdout_fd, int pidfd)
    : executor_(executor), pid_(pid), stdin_(executor, stdin_fd), stdout_(executor, stdout_fd) {
    if (pidfd >= 0)
        pidfd_.emplace(executor, pidfd);
}

// If the exit was never collected, the child is killed and reaped with a blocking waitpid, retried
// on EINTR, so no zombie outlives the object.
ChildProcess::~ChildProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::signal(int signo) {
    if (!status_)
        (void)::kill(pid_, signo);
}

std::optional<int> ChildProcess::try_wait() {
    if (status_)
        return status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // waitpid returns 0 while the child still runs. Only a return equal to the pid records the
    // status, after which the descriptor is no longer needed.
    if (r == pid_) {
        status_ = status;
        if (pidfd_) {
            asio::error_code ignored;
            pidfd_->close(ignored);
        }
    }
    return status_;
}

asio::awaitable<Result<int>> ChildProcess::wait() {
    using asio::experimental::as_tuple;
    for (;;) {
        if (auto s = try_wait())
            co_return *s;
        if (pidfd_) {
            auto [ec] = co_await pidfd_->async_wait(asio::posix::stream_descriptor::wait_read,
                                                    as_tuple(asio::use_awaitable));
            // A cancelled wait, as when reap_child's timer wins the race, is rethrown instead of
            // being reported as an Error.
            if (ec == asio::error::operation_aborted)
                throw asio::system_error(ec);
            if (ec)
                co_return Error{ec.message()};
        } else {
            // Without process descriptors (older kernels) the exit is polled.
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
            co_await timer.async_wait(asio::use_awaitable);
        }
    }
}

asio::awaitable<void> reap_child(ChildProcess& child, std::chrono::steady_clock::duration grace) {
    using namespace asio::experimental::awaitable_operators;
    if (!child.running())
        co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, grace);
    // Whichever finishes first cancels the other. Index 0 means the child exited within the grace
    // period; otherwise it is killed and then waited for without a deadline.
    auto first = co_await (child.wait() || timer.async_wait(asio::use_awaitable));
    if (first.index() == 0)
        co_return;
    child.signal(SIGKILL);
    (void)co_await child.wait();
}

asio::awaitable<void> terminate_child(ChildProcess& child, std::chrono::steady_clock::duration grace) {
    child.signal(SIGTERM);
    co_await reap_child(child, grace);
}

}  // namespace travik::rpc
