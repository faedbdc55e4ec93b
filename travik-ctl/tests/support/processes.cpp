/*
 * Runs a program with exactly the given environment. Its standard input comes from /dev/null, its
 * standard error goes to a pipe, and its standard output goes wherever `OutputSink` chooses. Both
 * pipes are read with poll until they close or the time limit passes, and the child is killed on
 * timeout. The child is then reaped to fill `RunResult`. `become_child_subreaper` has orphaned
 * descendants reparented to this process, and `unused_port` asks the kernel for a free loopback
 * port.
 */
#include "support/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace travik::ctl::testing {

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, std::chrono::seconds limit,
                      OutputSink output) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, a program that reads it gets end-of-file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (output) {
        case OutputSink::pipe:
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
            break;
        case OutputSink::full_device:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case OutputSink::broken_pipe:
            // Nobody reads this pipe any more: the reader went away before the program wrote.
            ::close(out_pipe[0]);
            out_pipe[0] = -1;
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
            break;
        case OutputSink::closed:
            // Descriptor 1 is closed in the child, so the program's writes to standard output fail
            // with a bad descriptor.
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
    }
    // Standard error always goes to the pipe, whatever the output sink.
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    // Only the map's entries reach the child, in sorted name order; nothing is inherited from this
    // process's own environment.
    for (const auto& [name, value] : environment)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0)
        throw std::runtime_error("could not start " + program);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    // For every sink other than `pipe`, the read end of the output pipe is closed here (for
    // `broken_pipe` it is already -1), leaving only standard error to watch.
    if (output != OutputSink::pipe) {
        // Nothing of the program's standard output comes through here.
        if (fds[0].fd >= 0)
            ::close(fds[0].fd);
        fds[0].fd = -1;
        --open_pipes;
    }
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On timeout the child gets SIGKILL and the loop ends without draining the pipes, so the
        // output may be cut short.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents, so the read that follows returns 0 and the stream is
            // counted as closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit status 3 gives status 3 and signal 0. A timed-out run keeps status -1 and reports
    // SIGKILL in `signal`.
    if (!result.timed_out && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

void become_child_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace travik::ctl::testing
