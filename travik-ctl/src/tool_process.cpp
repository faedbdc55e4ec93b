#include "travik/ctl/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "travik/base/system_error.h"
#include "travik/ctl/http_client.h"
#include "travik/ctl/unicode.h"

extern char** environ;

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
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return Error{os_error_text(errno)};
        if (::pipe2(err, O_CLOEXEC) != 0) {
            const int saved = errno;
            close_all({out[0], out[1]});
            return Error{os_error_text(saved)};
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        // The tool gets a process group of its own, so that a stop at the time limit reaches the command
        // that sh runs and everything it started, not just sh. It also starts with the default action for
        // SIGPIPE (this process ignores it) and no blocked signals.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::string command(command_line);
        char sh[] = "sh";
        char dash_c[] = "-c";
        char* argv[] = {sh, dash_c, command.data(), nullptr};
        // The signals passed on to the tool wait until its group is known, so none slips by in between.
        sigset_t passed_on, previous;
        sigemptyset(&passed_on);
        for (const int signal_number : kPassedOnSignals)
            sigaddset(&passed_on, signal_number);
        ::pthread_sigmask(SIG_BLOCK, &passed_on, &previous);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, "sh", &actions, &attributes, argv, environ);
        if (spawned == 0)
            running_tool_group = pid;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close_all({out[1], err[1]});
        if (spawned != 0) {
            close_all({out[0], err[0]});
            return Error{os_error_text(spawned)};
        }
        return StartedTool{pid, out[0], err[0]};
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

    static void close_all(std::initializer_list<int> fds) {
        for (const int fd : fds)
            ::close(fd);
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
