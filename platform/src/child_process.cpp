/*
 * Runs a helper under a deadline and collects its two output streams. run_and_capture starts the
 * program with both outputs on pipes. It then polls the pipes until each reaches end of file, the
 * deadline passes or a read fails, and in the last two cases it kills the process group. In every
 * case after the start it reaps the child before returning.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "travik/base/process.h"
#include "travik/base/system_error.h"

namespace travik::platform::detail {
namespace {

// Appends stop once a stream holds this many bytes, but the last append may add up to one buffer
// beyond it: a stream at cap minus 1 that receives 8192 bytes ends at 1 MiB plus 8191.
constexpr std::size_t kOutputCap = 1024 * 1024;

}  // namespace

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment,
                                    std::chrono::milliseconds timeout) {
    // In a group of its own, so that a time-out can end everything it started.
    auto started = start_process({.program = program,
                                  .arguments = arguments,
                                  .environment = environment,
                                  .standard_input = ChildStream::null(),
                                  .standard_output = ChildStream::pipe(),
                                  .standard_error = ChildStream::pipe(),
                                  .group = ChildGroup::OwnGroup});
    if (!started.ok())
        return Error{started.error().text()};
    const pid_t pid = started->pid;
    const UniqueFd& out_read = started->standard_output;
    const UniqueFd& err_read = started->standard_error;

    CapturedRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool out_open = true, err_open = true, timed_out = false;
    std::string read_error;
    char buffer[8192];
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        // poll ignores an entry whose descriptor is negative, so a stream that has ended stays in
        // the array as -1 without being watched.
        pollfd fds[2] = {{out_open ? out_read.get() : -1, POLLIN, 0},
                         {err_open ? err_read.get() : -1, POLLIN, 0}};
        // Each wait lasts at most one second, so the deadline is checked again at least that
        // often; the remaining time is clamped before the cast to int.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            read_error = system_error_text(errno);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // A helper that prints without end must not fill the memory; its version fits in far less.
                auto& kept = i == 0 ? run.standard_output : run.standard_error;
                if (kept.size() < kOutputCap)
                    kept.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                if (n < 0)
                    read_error = system_error_text(errno);
                (i == 0 ? out_open : err_open) = false;
            }
        }
        if (!read_error.empty())
            break;
    }

    if (timed_out || !read_error.empty())
        ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error{system_error_text(errno)};
    }
    if (timed_out)
        return make_error("it did not finish within {} ms", timeout.count());
    if (!read_error.empty())
        return Error{read_error};
    run.wait_status = status;
    return run;
}

}  // namespace travik::platform::detail
