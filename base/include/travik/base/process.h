// Starting a child process: the one process starter of the code base. The core, the login-shell probe, the
// short helper programs the platform library runs and travik-ctl's image tools all start here (posix_spawn);
// only the terminals' programs, which need a pseudo-terminal as their controlling terminal, start in pty/.
//
// The child always starts with an empty signal mask, whatever the starting thread blocks, and with the
// default handling of every signal this process ignores or handles, unless the launch keeps ignored signals
// (`keep_ignored_signals`). Every descriptor this process opens is close-on-exec, so the child receives only
// its three standard streams. Pipes are made here; the caller gets their other ends.
//
// Thread safety: each call is independent and may run on any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "travik/base/result.h"
#include "travik/base/system_error.h"
#include "travik/base/unique_fd.h"

namespace travik {

// Where one of the child's standard streams goes.
struct ChildStream {
    enum class Kind { Inherit, Null, Pipe, Descriptor };
    Kind kind = Kind::Inherit;
    int fd = -1;  // Descriptor: the caller's descriptor, which the child receives as the stream

    static ChildStream inherit() { return {Kind::Inherit}; }
    static ChildStream null() { return {Kind::Null}; }
    static ChildStream pipe() { return {Kind::Pipe}; }
    static ChildStream descriptor(int fd) { return {Kind::Descriptor, fd}; }
};

enum class ChildGroup {
    Same,        // this process's group and session
    OwnGroup,    // a group of its own (led by the child), so that one signal reaches all it starts
    OwnSession,  // a session of its own, so that it cannot take over this process's terminal
};

struct ProcessLaunch {
    // A path; with `search_path`, a name without "/" is looked up on this process's PATH.
    std::string program;
    bool search_path = false;
    // The arguments after argv[0], which is `program`.
    std::vector<std::string> arguments;
    // The child's whole environment as "NAME=value" entries; none: this process's own environment.
    std::optional<std::vector<std::string>> environment;
    std::optional<std::string> working_directory;
    ChildStream standard_input;
    ChildStream standard_output;
    ChildStream standard_error;
    ChildGroup group = ChildGroup::Same;
    // Signals this process ignores stay ignored in the child (a caller started under nohup passes that
    // on), except SIGPIPE, which this process ignores for itself.
    bool keep_ignored_signals = false;
};

struct StartedProcess {
    pid_t pid = -1;
    // This process's ends of the streams that were `ChildStream::pipe()`; empty otherwise.
    UniqueFd standard_input;   // to write
    UniqueFd standard_output;  // to read
    UniqueFd standard_error;   // to read
};

// Starts the child. Fails with what the system said when a pipe cannot be made or the program cannot be
// started (a missing program, a working directory that cannot be entered, ...); nothing is left running.
Result<StartedProcess, SystemError> start_process(const ProcessLaunch& launch);

}  // namespace travik
