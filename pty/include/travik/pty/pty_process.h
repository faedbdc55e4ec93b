// Agent programs in pseudo-terminals of their own: the seam between the terminal manager and the
// operating system.
//
// `SpawnPtyProcess::spawn` starts a program on the slave side of a new pseudo-terminal, as the leader of a
// new session and process group, and keeps three threads for it: an exit waiter ("travik-e<pid>"), a
// reader ("travik-r<pid>") and a writer ("travik-w<pid>"). The manager sees only these interfaces, so
// tests can put fakes in place of the operating system.
//
// Promises of `RealPtySpawner`:
// - The child gets the slave as standard input, output and error and as its controlling terminal, every
//   signal at its default disposition with none blocked, and no other descriptor of this process.
// - Its environment is exactly `env` (a later pair wins), then SHELL from the user database when `env`
//   has none, then TERM = "xterm-256color" over any value.
// - A program name without a slash is looked up on the PATH of `env`, relative to `cwd`. When `cwd` is
//   not an existing directory the child starts in the HOME of `env`, else the user's home, else "/".
// - When any step fails after the child started, its process group is killed and the child reaped:
//   a failed spawn leaves nothing running.
//
// Delivery: `on_data` gets every read (1 to 16,384 bytes) in order, then `on_exit` at most once, both on
// the reader thread with no lock of this module held. The exit is looked at only after 100 ms without
// output or at the end of the output, so output written before the exit arrives before it; output written
// after it (by descendants) still arrives. After `shutdown_io` the reader drains what is readable and ends;
// a child that had not exited by then gets no `on_exit`.
//
// Thread safety: `spawn` and every handle operation may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "travik/base/result.h"

namespace travik::pty {

using EnvPair = std::pair<std::string, std::string>;

// The value every terminal's TERM ends up with.
inline constexpr std::string_view kTerminalType = "xterm-256color";

struct PtySpawnCommand {
    std::string program;            // absolute, relative to `cwd`, or a name looked up on PATH
    std::vector<std::string> args;  // after the program name, in order
    std::string cwd;                // requested working directory
    std::vector<EnvPair> env;       // the child's whole environment, in order
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
};

// Receives one child's output and exit.
class PtyEvents {
  public:
    virtual ~PtyEvents() = default;
    virtual void on_data(std::string bytes) = 0;
    // The exit status when the child exited normally, 1 when a signal ended it, -1 when waiting failed.
    virtual void on_exit(std::int64_t code) = 0;
};

class PtyProcessHandle {
  public:
    virtual ~PtyProcessHandle() = default;
    // The child's process id, which also names its process group and session; 0 when there is none.
    virtual std::uint32_t pid() const = 0;
    // Queues the bytes for the writer thread and returns before they are written; blocks are written in
    // the order of the calls. Fails with "the PTY is already closed" after `shutdown_io` and "the PTY
    // writer is gone" once the writer ended.
    virtual Result<void> write(std::string_view bytes) = 0;
    // Sets the window size; the child receives SIGWINCH from the system.
    virtual Result<void> resize(std::uint16_t columns, std::uint16_t rows) = 0;
    // Stops the reader (after a drain), ends the writer once its queue is empty and closes the master.
    // Idempotent.
    virtual void shutdown_io() = 0;
};

class SpawnPtyProcess {
  public:
    virtual ~SpawnPtyProcess() = default;
    // Starts the command; the error text says what failed. `events` is held as long as the reader runs.
    virtual Result<std::unique_ptr<PtyProcessHandle>> spawn(PtySpawnCommand command,
                                                            std::shared_ptr<PtyEvents> events) = 0;
};

class RealPtySpawner final : public SpawnPtyProcess {
  public:
    Result<std::unique_ptr<PtyProcessHandle>> spawn(PtySpawnCommand command,
                                                    std::shared_ptr<PtyEvents> events) override;
};

// Threads of this module (readers, writers, exit waiters) that have not ended yet. Tests wait for it to
// reach zero so that nothing of theirs outlives them.
std::size_t live_pty_threads();

}  // namespace travik::pty
