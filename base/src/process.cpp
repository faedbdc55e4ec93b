/*
 * Starts a child process with posix_spawn and answers its pid with this process's ends of any
 * pipes. Each standard stream is inherited, opened on /dev/null, duplicated from a given
 * descriptor or joined to a new pipe. Working directory, signal mask and dispositions and process
 * group or session are set before the spawn, which gets either this process's environment or the
 * one given.
 */
#include "travik/base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace travik {
namespace {

// Builds the null-terminated pointer array that spawn takes; the pointers point into texts, which
// must outlive the spawn call.
std::vector<char*> as_pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The spawn's file actions and attributes, released however the start ends.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Sets up one standard stream of the child. For a pipe, `ours` receives this process's end and `theirs`
// the child's, which the caller closes once the child has started.
Result<void, SystemError> route_stream(SpawnSettings& settings, const ChildStream& stream, int target,
                                       UniqueFd& ours, UniqueFd& theirs) {
    switch (stream.kind) {
        case ChildStream::Kind::Inherit:
            return {};
        case ChildStream::Kind::Null:
            // Standard input is opened for reading, standard output and error for writing.
            posix_spawn_file_actions_addopen(&settings.actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
            return {};
        case ChildStream::Kind::Descriptor:
            posix_spawn_file_actions_adddup2(&settings.actions, stream.fd, target);
            return {};
        case ChildStream::Kind::Pipe: {
            int ends[2];
            // O_CLOEXEC closes both pipe ends in the child at exec; the dup2 copy on the target
            // lacks that flag, so only the standard stream stays open there.
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return SystemError::last();
            // Standard input is the pipe's read end in the child; the others are its write end.
            const bool child_reads = target == 0;
            ours.reset(child_reads ? ends[1] : ends[0]);
            theirs.reset(child_reads ? ends[0] : ends[1]);
            posix_spawn_file_actions_adddup2(&settings.actions, theirs.get(), target);
            return {};
        }
    }
    return {};
}

}  // namespace

Result<StartedProcess, SystemError> start_process(const ProcessLaunch& launch) {
    SpawnSettings settings;
    StartedProcess started;
    // Holds the child's pipe ends until the spawn has duplicated them; they go out of scope when
    // this function returns.
    UniqueFd child_ends[3];
    const ChildStream* streams[3] = {&launch.standard_input, &launch.standard_output, &launch.standard_error};
    UniqueFd* ours[3] = {&started.standard_input, &started.standard_output, &started.standard_error};
    for (int target = 0; target < 3; ++target)
        TRAVIK_TRY(route_stream(settings, *streams[target], target, *ours[target], child_ends[target]));
    if (launch.working_directory)
        posix_spawn_file_actions_addchdir_np(&settings.actions, launch.working_directory->c_str());

    // SETSIGMASK with an empty set starts the child with no signal blocked, whatever this thread
    // blocks; SETSIGDEF resets the signals in defaults to their default action.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t empty, defaults;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&settings.attributes, &empty);
    // With keep_ignored_signals only SIGPIPE is reset, so other signals this process ignores stay
    // ignored in the child; otherwise every signal is reset.
    if (launch.keep_ignored_signals) {
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
    } else {
        sigfillset(&defaults);
    }
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    if (launch.group == ChildGroup::OwnGroup) {
        // Group 0 makes the child the leader of a new group whose id is its own pid.
        posix_spawnattr_setpgroup(&settings.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (launch.group == ChildGroup::OwnSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&settings.attributes, flags);

    std::vector<std::string> argument_texts{launch.program};
    argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
    const auto argv = as_pointers(argument_texts);
    std::vector<char*> own_environment;
    char* const* envp = environ;
    if (launch.environment) {
        own_environment = as_pointers(*launch.environment);
        envp = own_environment.data();
    }
    // posix_spawnp looks the program up in PATH when it has no slash; posix_spawn takes it as a
    // path.
    const auto spawn = launch.search_path ? ::posix_spawnp : ::posix_spawn;
    const int failed = spawn(&started.pid, launch.program.c_str(), &settings.actions, &settings.attributes,
                             argv.data(), envp);
    // The spawn functions answer an error number rather than setting errno.
    if (failed != 0)
        return SystemError{failed};
    return started;
}

}  // namespace travik
