// Running one local image tool: the child process seam, and the report made of its standard error.
//
// The real runner starts "sh -c <command line>" (sh looked up on the PATH), standard input from the null
// device, standard output and standard error on two pipes, the environment and working directory
// inherited, SIGPIPE at its default action, and the child in a process group of its own: Debian's sh does
// not replace itself with the command it runs, so only a signal to the whole group reaches the tool.
// Being in another group, the tool no longer receives what the terminal sends to travik-ctl's group
// (Ctrl-C, Ctrl-\, the hang-up when the terminal closes); while a tool runs, travik-ctl passes SIGINT,
// SIGQUIT, SIGHUP and SIGTERM on to the tool's group before it ends by the same signal.
//
// Thread safety: a ToolProcesses object is used by one thread, the one that runs the attempt.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "travik/base/result.h"

namespace travik::ctl {

// How a child ended.
struct ChildExit {
    bool signalled = false;  // ended by a signal
    int code = 0;            // the exit status, when not signalled
};

struct StartedTool {
    pid_t pid = -1;      // also the id of the tool's process group
    int stdout_fd = -1;  // read ends, owned by the caller from here on
    int stderr_fd = -1;
};

class ToolProcesses {
  public:
    virtual ~ToolProcesses() = default;
    // Starts the tool. The error is the system's error text ("... (os error N)"), or "nul byte found in
    // provided data" for a command line holding a NUL character.
    virtual Result<StartedTool> start(std::string_view command_line) = 0;
    // Asks without blocking whether the child ended; nothing while it runs. The error is the system's.
    virtual Result<std::optional<ChildExit>> try_wait(pid_t pid) = 0;
    // Sends SIGKILL to the child's whole process group; failures are ignored.
    virtual void kill_group(pid_t pid) = 0;
    // Waits for the child to end (interrupted waits are repeated, other failures ignored).
    virtual void wait(pid_t pid) = 0;
    // The attempt is done with the tool's group: no signal is passed on to it any more.
    virtual void release(pid_t pid) { (void)pid; }
};

ToolProcesses& real_tool_processes();

// Reads the pipe to its end and closes it. A read error ends the reading and keeps what was read. With no
// pipe (-1) the result is empty. When `stop_fd` (the reading end of another pipe, or -1 for none) becomes
// readable, the reading stops early: what the pipe holds at that moment is taken, and the pipe is closed
// whether or not its writers are gone.
std::string drain_pipe(int fd, int stop_fd = -1);

// The tool's standard error as it is quoted in a failure: decoded leniently, trailing white space removed,
// cut to 4000 characters with "… (output truncated)".
std::string tool_report(std::string_view stderr_bytes);

// "the tool reported: {report}", or "the tool printed nothing on stderr".
std::string tool_detail(std::string_view stderr_bytes);

}  // namespace travik::ctl
