#include "travik/ctl/tool_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "travik/base/process.h"
#include "travik/base/system_error.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// The process group of the tool that runs now, or 0. Read by the signal handler.
volatile sig_atomic_t running_tool_group = 0;

constexpr int kPassedOnSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Passes the signal on to the running tool's group, then lets it end travik-ctl as it would have without
// the handler (the handler was reset to the default action on entry).
void pass_on_to_tool(int signal_number) {
    const pid_t group = running_tool_group;
    if (group > 0)
        ::kill(-group, signal_number);
    ::raise(signal_number);
}

// Installs the handler for the signals that end travik-ctl by default; a signal the caller chose to
// ignore (nohup, for instance) stays ignored, and the tool inherits that as well.
void pass_signals_on_while_tools_run() {
    static const bool installed = [] {
        for (const int signal_number : kPassedOnSignals) {
            struct sigaction current {};
            if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = pass_on_to_tool;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            ::sigaction(signal_number, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

class RealToolProcesses final : public ToolProcesses {
  public:
    Result<StartedTool> start(std::string_view command_line) override {
        if (command_line.find('\0') != std::string_view::npos)
            return Error{"nul byte found in provided data"};
        pass_signals_on_while_tools_run();
        // The signals passed on to the tool wait until its group is known, so none slips by in between.
        sigset_t passed_on, previous;
        sigemptyset(&passed_on);
        for (const int signal_number : kPassedOnSignals)
            sigaddset(&passed_on, signal_number);
        ::pthread_sigmask(SIG_BLOCK, &passed_on, &previous);
        // The tool gets a process group of its own, so that a stop at the time limit reaches the command
        // that sh runs and everything it started, not just sh. A signal the caller chose to ignore stays
        // ignored for the tool too.
        auto started = start_process({.program = "sh",
                                      .search_path = true,
                                      .arguments = {"-c", std::string(command_line)},
                                      .standard_input = ChildStream::null(),
                                      .standard_output = ChildStream::pipe(),
                                      .standard_error = ChildStream::pipe(),
                                      .group = ChildGroup::OwnGroup,
                                      .keep_ignored_signals = true});
        if (started.ok())
            running_tool_group = started->pid;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (!started.ok())
            return Error{started.error().os_text()};
        return StartedTool{started->pid, started->standard_output.release(),
                           started->standard_error.release()};
    }

    Result<std::optional<ChildExit>> try_wait(pid_t pid) override {
        while (true) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == 0)
                return std::optional<ChildExit>();
            if (done == pid)
                return std::optional<ChildExit>(exit_of(status));
            if (errno != EINTR)
                return Error{os_error_text(errno)};
        }
    }

    void kill_group(pid_t pid) override { ::kill(-pid, SIGKILL); }

    void release(pid_t pid) override {
        if (running_tool_group == pid)
            running_tool_group = 0;
    }

    void wait(pid_t pid) override {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

  private:
    static ChildExit exit_of(int status) {
        if (WIFSIGNALED(status))
            return ChildExit{true, 0};
        return ChildExit{false, WEXITSTATUS(status)};
    }
};

}  // namespace

ToolProcesses& real_tool_processes() {
    static RealToolProcesses processes;
    return processes;
}

std::string drain_pipe(int fd, int stop_fd) {
    std::string bytes;
    if (fd < 0)
        return bytes;
    char buffer[65536];
    bool stopping = false;
    while (true) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = ::poll(watched, stop_fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        stopping = stopping || watched[1].revents != 0;
        // After a stop, one last read takes what the pipe already holds; it cannot block, as poll said
        // the pipe is readable.
        if (stopping && watched[0].revents == 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (stopping)
                break;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

std::string tool_report(std::string_view stderr_bytes) {
    const std::string text = decode_utf8_lossy(stderr_bytes);
    return truncate_code_points(trim_white_space_end(text), 4000, "… (output truncated)");
}

std::string tool_detail(std::string_view stderr_bytes) {
    const std::string report = tool_report(stderr_bytes);
    return report.empty() ? std::string("the tool printed nothing on stderr")
                          : "the tool reported: " + report;
}

}  // namespace travik::ctl
