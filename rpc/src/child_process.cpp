#include "travik/rpc/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/system_error.h"

extern char** environ;

namespace travik::rpc {
namespace {

// Closes whatever descriptors it holds when the spawn fails half-way.
struct FdSet {
    std::vector<int> fds;
    ~FdSet() {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    void keep(int fd) {
        for (int& held : fds) {
            if (held == fd)
                held = -1;
        }
    }
};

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
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    FdSet fds{{in_pipe[0], in_pipe[1]}};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    fds.fds.push_back(out_pipe[0]);
    fds.fds.push_back(out_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    if (launch.working_directory)
        posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory->c_str());

    // The child starts with default signal handling and an empty mask, whatever the shell ignores (SIGPIPE)
    // or blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args;
    args.push_back(launch.program);
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = build_environment(launch.env);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int err = ::posix_spawn(&pid, launch.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return Error{os_error_text(err)};

    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    fds.keep(in_pipe[1]);
    fds.keep(out_pipe[0]);
    // The child's own ends close here (FdSet), so the shell sees the end of the output when the child ends.
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(std::move(executor), pid, in_pipe[1], out_pipe[0], pidfd));
}

ChildProcess::ChildProcess(asio::any_io_executor executor, pid_t pid, int stdin_fd, int stdout_fd, int pidfd)
    : executor_(executor), pid_(pid), stdin_(executor, stdin_fd), stdout_(executor, stdout_fd) {
    if (pidfd >= 0)
        pidfd_.emplace(executor, pidfd);
}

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
