/*
 * Opens a pseudo-terminal pair and starts a program on its slave side in a new session, through
 * three calls the caller makes in order: open_pty_pair, prepare_exec, then start_child with the
 * slave descriptor. prepare_exec does every lookup and allocation up front and turns the
 * environment, working directory and program name into an ExecPlan whose argv and envp point into
 * its own strings. start_child forks, and the child runs exec_child, which reports any failure as
 * a raw errno over a close-on-exec pipe, so the parent reads end-of-file when the exec succeeded.
 * UniqueFd closes descriptors on every early return, and StartedChild kills and reaps a child the
 * caller never released.
 */
#include "child_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"

#ifndef TIOCGPTPEER
// Defined here when the system headers lack it, so the code still builds; a kernel that rejects
// the request makes the ioctl fail, and open_pty_pair then opens the slave by name.
#define TIOCGPTPEER _IO('T', 0x41)
#endif

namespace travik::pty::detail {
namespace {

// The user's login shell and home folder from the user database; empty when unknown.
struct UserRecord {
    std::string shell;
    std::string home;
};

// Looks up the real user id; a failed lookup or a missing entry leaves both fields empty. When
// sysconf gives no limit (-1) the buffer falls back to 16384 bytes.
UserRecord current_user() {
    UserRecord record;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (found->pw_shell != nullptr)
            record.shell = found->pw_shell;
        if (found->pw_dir != nullptr)
            record.home = found->pw_dir;
    }
    return record;
}

// An empty path is rejected before stat is called, so an unset cwd or home never counts as a
// directory.
bool is_directory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// stat follows symlinks; the target must be a regular file that access finds executable for the
// real user.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Examples: ("", "ls") gives "ls", ("/bin/", "ls") gives "/bin/ls", ("/bin", "ls") gives
// "/bin/ls".
std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A name that can stand before "=" in an environment entry.
bool usable_variable(const EnvPair& pair) {
    // The string_view has an explicit length of 2 so that the NUL is part of the search set; a
    // plain "=\0" literal would end at the NUL and leave only "=".
    return !pair.first.empty() && pair.first.find_first_of(std::string_view("=\0", 2)) == std::string::npos &&
           pair.second.find('\0') == std::string::npos;
}

// Upper end for the close-one-by-one fallback in exec_child: the soft open-file limit when it is
// finite and below 1<<20 (1048576), otherwise 65536.
std::size_t highest_descriptor_bound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1u << 20) {
        return static_cast<std::size_t>(limit.rlim_cur);
    }
    return 1u << 16;
}

// The child's side of the fork. Only async-signal-safe calls: no allocation, no locks.
[[noreturn]] void exec_child(const ExecPlan& plan, int slave, int report, std::size_t descriptor_bound,
                             const struct sigaction& default_action, const sigset_t& empty_mask) {
    // Writes errno as a raw int into the report pipe and exits with 127; the parent treats any
    // bytes at all as a failed start.
    auto fail = [report](int error) {
        (void)::write(report, &error, sizeof error);
        ::_exit(127);
    };
    // Keep our two descriptors away from 0..2, which are about to be replaced.
    if (slave < 3) {
        // F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 3, so the dup2 calls below
        // cannot overwrite it.
        slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
        if (slave < 0)
            fail(errno);
    }
    if (report < 3) {
        const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            fail(errno);
        report = moved;
    }
    // The new session has no controlling terminal, which TIOCSCTTY requires before it makes the
    // slave the controlling terminal.
    if (::setsid() < 0)
        fail(errno);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0)
        fail(errno);
    for (int stream = 0; stream < 3; ++stream) {
        // dup2 clears close-on-exec on the copy, so 0..2 survive the exec while every other copy
        // of the slave is closed.
        if (::dup2(slave, stream) < 0)
            fail(errno);
    }
    // Dispositions set to "ignore" and blocked signals survive exec; the agent must start clean.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        // These two dispositions cannot be changed, so they are skipped.
        if (signal_number == SIGKILL || signal_number == SIGSTOP)
            continue;
        (void)::sigaction(signal_number, &default_action, nullptr);
    }
    (void)::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
    // Close every descriptor but the standard streams and the report pipe (close-on-exec, so the parent
    // learns of a successful exec by its closing).
    const auto close_between = [](unsigned first, unsigned last) {
        if (first > last)
            return;
        // close_range is tried first; when it fails, for instance with ENOSYS, each descriptor is
        // closed in turn.
        if (::syscall(SYS_close_range, first, last, 0) == 0)
            return;
        for (unsigned fd = first; fd <= last; ++fd)
            (void)::close(static_cast<int>(fd));
    };
    const unsigned bound = static_cast<unsigned>(descriptor_bound);
    // Closes everything below the report pipe. With report 5 this closes 3..4; with report 3 the
    // range 3..2 is empty and nothing is closed.
    close_between(3, static_cast<unsigned>(report) - 1);
    // ~0u is the highest possible descriptor number, so one call closes everything above the
    // report pipe; only the fallback stops at the bound.
    if (::syscall(SYS_close_range, static_cast<unsigned>(report) + 1, ~0u, 0) != 0) {
        close_between(static_cast<unsigned>(report) + 1, bound);
    }
    // A chdir failure reaches the parent the same way an exec failure does.
    if (::chdir(plan.cwd.c_str()) < 0)
        fail(errno);
    ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    // execve returns only on failure.
    fail(errno);
    ::_exit(127);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    // Closes the held descriptor before taking the new one; reset() with no argument only closes.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Result<PtyPair> open_pty_pair(std::uint16_t columns, std::uint16_t rows) {
    // O_NOCTTY keeps the master from becoming this process's controlling terminal.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        return make_error("failed to open a pseudo-terminal: {}", system_error_text(errno));
    // The slave cannot be opened until it is granted and unlocked.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return make_error("failed to unlock the pseudo-terminal: {}", system_error_text(errno));
    }
    // A failed ioctl returns -1, which leaves slave empty and selects the fallback below.
    UniqueFd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        // Kernels before 4.13 lack TIOCGPTPEER; open the slave by name instead.
        char name[128];
        if (::ptsname_r(master.get(), name, sizeof name) != 0) {
            return make_error("failed to name the pseudo-terminal's slave: {}", system_error_text(errno));
        }
        slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave)
            return make_error("failed to open {}: {}", name, system_error_text(errno));
    }
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    // Sets the window size on the master. On every error return the UniqueFd destructors close
    // whatever was already open.
    if (::ioctl(master.get(), TIOCSWINSZ, &size) != 0) {
        return make_error("failed to size the pseudo-terminal: {}", system_error_text(errno));
    }
    return PtyPair{std::move(master), std::move(slave)};
}

Result<ExecPlan> prepare_exec(const PtySpawnCommand& command) {
    ExecPlan plan;

    // The environment: later pairs win, each name keeps the position of its first appearance.
    std::vector<EnvPair> env;
    // Maps each name to its index in env. For example [A=1, B=2, A=3] becomes [A=3, B=2].
    std::unordered_map<std::string, std::size_t> position;
    const auto set = [&](const std::string& name, const std::string& value) {
        if (const auto it = position.find(name); it != position.end()) {
            env[it->second].second = value;
        } else {
            position.emplace(name, env.size());
            env.emplace_back(name, value);
        }
    };
    for (const auto& pair : command.env) {
        if (!usable_variable(pair)) {
            warn("[terminals] skipped an environment variable that cannot be passed on: \"{}\"", pair.first);
            continue;
        }
        set(pair.first, pair.second);
    }
    const auto lookup = [&](const std::string& name) -> const std::string* {
        const auto it = position.find(name);
        return it == position.end() ? nullptr : &env[it->second].second;
    };
    const UserRecord user = current_user();
    // SHELL is added only when the caller passed none and the user database knows one; TERM always
    // replaces any caller value.
    if (lookup("SHELL") == nullptr && !user.shell.empty())
        set("SHELL", user.shell);
    set("TERM", std::string(kTerminalType));

    // The working directory, with the fallbacks a terminal user expects.
    if (is_directory(command.cwd)) {
        plan.cwd = command.cwd;
    } else if (const std::string* home = lookup("HOME"); home != nullptr && is_directory(*home)) {
        // HOME comes from the child's environment, so a HOME passed by the caller takes precedence
        // over the user database.
        plan.cwd = *home;
    } else if (is_directory(user.home)) {
        plan.cwd = user.home;
    } else {
        plan.cwd = "/";
    }

    // The program: a path as given (relative to the working directory), or a name on the child's PATH.
    if (command.program.empty())
        return make_error("failed to start the terminal: no program was named");
    if (command.program.find('/') != std::string::npos) {
        // A relative path is resolved against the child's working directory, not the parent's.
        // Only directories are rejected here; a missing or non-executable file is left for execve
        // to report through start_child.
        plan.path = command.program.front() == '/' ? command.program : join_path(plan.cwd, command.program);
        if (is_directory(plan.path))
            return make_error("failed to start \"{}\": it is a directory", command.program);
    } else {
        const std::string* path_value = lookup("PATH");
        // PATH comes from the child's environment, with a fixed default when it has none.
        const std::string search = path_value != nullptr ? *path_value : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        // start <= size handles a trailing or empty entry. With PATH "/bin::tools" and cwd
        // "/home/u" the folders tried are "/bin", "/home/u/." and "/home/u/tools". The first
        // executable match wins and ends the loop.
        while (plan.path.empty() && start <= search.size()) {
            std::size_t end = search.find(':', start);
            if (end == std::string::npos)
                end = search.size();
            std::string folder = search.substr(start, end - start);
            if (folder.empty())
                folder = ".";
            if (folder.front() != '/')
                folder = join_path(plan.cwd, folder);
            const std::string candidate = join_path(folder, command.program);
            if (is_executable_file(candidate))
                plan.path = candidate;
            start = end + 1;
        }
        if (plan.path.empty()) {
            return make_error("failed to start \"{}\": no such program on the terminal's PATH",
                              command.program);
        }
    }

    plan.argv_storage.reserve(command.args.size() + 1);
    // argv[0] is the program as the caller named it, not the resolved path.
    plan.argv_storage.push_back(command.program);
    plan.argv_storage.insert(plan.argv_storage.end(), command.args.begin(), command.args.end());
    plan.envp_storage.reserve(env.size());
    for (const auto& [name, value] : env)
        plan.envp_storage.push_back(name + "=" + value);
    // Pointers are taken only after each storage vector is complete, because a later push_back
    // could reallocate it and leave them dangling.
    for (auto& entry : plan.argv_storage)
        plan.argv.push_back(entry.data());
    plan.argv.push_back(nullptr);
    for (auto& entry : plan.envp_storage)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    return plan;
}

Result<pid_t> start_child(const ExecPlan& plan, int slave) {
    int report[2];
    // Close-on-exec on both ends, so the child's write end closes by itself when execve succeeds.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return make_error("failed to start \"{}\": {}", plan.argv_storage.front(), system_error_text(errno));
    }
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    // Built before the fork so that the child only reads them.
    const std::size_t descriptor_bound = highest_descriptor_bound();

    const pid_t pid = ::fork();
    if (pid < 0) {
        return make_error("failed to start \"{}\": {}", plan.argv_storage.front(), system_error_text(errno));
    }
    if (pid == 0)
        exec_child(plan, slave, report_write.get(), descriptor_bound, default_action, empty_mask);

    // The parent must close its own write end first; otherwise the read below would never see
    // end-of-file.
    report_write.reset();
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    // The pipe closes without a word when the exec succeeded.
    if (got == 0)
        return pid;
    // The child failed before or at exec and ends at once: reap it.
    int status = 0;
    // Retries on EINTR until the failed child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A short read of 1 to 3 bytes carries no usable errno, so it is reported as EIO.
    if (got != static_cast<ssize_t>(sizeof exec_error))
        exec_error = EIO;
    return make_error("failed to start \"{}\": {}", plan.argv_storage.front(), system_error_text(exec_error));
}

StartedChild::~StartedChild() {
    if (released_ || pid_ <= 0)
        return;
    (void)::kill(-pid_, SIGKILL);
    // The exit waiter reaps the child, so this destructor does not wait.
    if (waiter_reaps_)
        return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace travik::pty::detail
