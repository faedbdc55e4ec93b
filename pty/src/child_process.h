// Starting a child on the slave side of a pseudo-terminal with our own fork and exec. Internal to the pty
// library; the tests include it to check the guard that keeps a failed spawn from leaving a child behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "travik/base/result.h"
#include "travik/pty/pty_process.h"

namespace travik::pty::detail {

// Owns one descriptor and closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
};

// Opens a master/slave pair with the given window size. Both descriptors are close-on-exec from the
// start, so children started concurrently by other threads never inherit them.
Result<PtyPair> open_pty_pair(std::uint16_t columns, std::uint16_t rows);

// Everything the child needs, built before the fork so that nothing allocates between fork and exec.
struct ExecPlan {
    std::string path;  // the file to execute
    std::string cwd;   // an existing directory
    std::vector<std::string> argv_storage;
    std::vector<std::string> envp_storage;
    std::vector<char*> argv;  // null-terminated views of the storage
    std::vector<char*> envp;
};

// Resolves the program, the working directory and the environment as pty_process.h promises.
Result<ExecPlan> prepare_exec(const PtySpawnCommand& command);

// Forks and execs the plan with `slave` as the child's controlling terminal and standard streams, in a
// new session. Answers once the exec succeeded; when it failed the child is reaped and the error is the
// exec's.
Result<pid_t> start_child(const ExecPlan& plan, int slave);

// Holds a started child until its threads have taken it over. Unless released, destroying the guard
// kills the child's process group and, when no exit waiter was handed the child, reaps it.
class StartedChild {
  public:
    explicit StartedChild(pid_t pid) : pid_(pid) {}
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;
    ~StartedChild();

    pid_t pid() const { return pid_; }
    // The exit waiter now reaps the child; a failure still kills the group.
    void hand_reaping_to_waiter() { waiter_reaps_ = true; }
    // The spawn succeeded: the guard does nothing more.
    void release() { released_ = true; }

  private:
    pid_t pid_;
    bool waiter_reaps_ = false;
    bool released_ = false;
};

}  // namespace travik::pty::detail
