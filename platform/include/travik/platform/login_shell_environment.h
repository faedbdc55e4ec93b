// The user's environment as their login shell sets it up, with a PATH that reaches the usual install
// folders of command-line tools and Node version managers.
//
// A desktop application started from the desktop does not inherit what the shell start-up files export,
// yet the core and the agents in the terminals need it. So the shell runs the user's login shell once, as
// an interactive login shell in a session of its own (it never reaches for this process's terminal), and
// makes it print its whole environment between two markers. Anything the start-up files print around the
// markers is ignored. A probe that fails in any way leaves the process environment in place (source
// "fallback"); nothing here ever fails the start.
//
// The probe is bounded: the shell is killed after its time-out (5 s), the capture gives up one second
// later, its output is kept up to 4 MiB, and once the shell has exited the capture waits only until the
// output ends or stays quiet for 50 ms (a background job of the start-up files may keep the pipe open).
//
// Thread safety: the functions are independent and may run on any thread; `capture_login_shell_output_
// from_spawn` blocks its caller while the shell runs and leaves one detached reader thread
// ("travik-login-sh") that ends when the last holder of the shell's output closes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "travik/base/result.h"
#include "travik/platform/environment_snapshot.h"

namespace travik::platform {

inline constexpr std::string_view kLoginShellMarker = "__TRAVIK_LOGIN_SHELL_ENVIRONMENT__";
inline constexpr std::chrono::milliseconds kLoginShellTimeout{5000};
// The capture keeps appending while it holds fewer bytes than this; later output is read and dropped.
inline constexpr std::size_t kLoginShellOutputCap = 4 * 1024 * 1024;

enum class EnvironmentSource { LoginShell, Fallback, ProcessEnvironment };

// "login-shell", "fallback", "process-environment" (the last one is never produced on this platform).
std::string_view name(EnvironmentSource source);

struct LoginShellEnvironment {
    std::string path_value;                         // the assembled PATH
    EnvironmentSnapshot environment;                // its "PATH" always equals `path_value`
    std::vector<std::string> searched_directories;  // the entries of `path_value`, in order
    EnvironmentSource source = EnvironmentSource::Fallback;
};

struct LoginShellProbe {
    std::string shell;
    std::vector<std::string> arguments;
    EnvironmentSnapshot environment;
    std::chrono::milliseconds timeout = kLoginShellTimeout;
};

struct SubdirectoryEntry {
    std::uint64_t modified_ms = 0;  // since the Unix epoch; 0 when unknown or earlier
    std::string name;
};

using DirectoryTest = std::function<bool(const std::filesystem::path&)>;
using SubdirectoryListing =
    std::function<Result<std::vector<SubdirectoryEntry>>(const std::filesystem::path&)>;
using ProbeCapture = std::function<Result<std::string>(const LoginShellProbe&)>;

// What the resolution needs from the system; tests replace the whole set.
struct LoginShellEnvironmentDependencies {
    std::string home;
    EnvironmentSnapshot environment;  // the process environment snapshot
    std::string account_shell;        // the user's shell in the password database; empty when unknown
    DirectoryTest is_directory;       // follows links; false on any error
    SubdirectoryListing list_subdirectories;
    ProbeCapture capture;

    static LoginShellEnvironmentDependencies from_system(EnvironmentSnapshot environment, std::string home);
};

// Runs the probe and assembles the PATH. Never fails: every problem yields the source "fallback".
LoginShellEnvironment resolve_environment(const EnvironmentSnapshot& snapshot, const std::string& home);
LoginShellEnvironment resolve_environment(const LoginShellEnvironmentDependencies& dependencies);

// The environment with "PATH" set to the path value, as (name, value) pairs sorted by name in byte order.
std::vector<std::pair<std::string, std::string>> child_environment_pairs(
    const LoginShellEnvironment& environment);

// "[environment] source={} directories={}" (for standard output).
std::string environment_note_line(const LoginShellEnvironment& environment);

// Building blocks, each usable alone.

// SHELL trimmed when not blank, else the account's shell, else "/bin/sh".
std::string login_shell_program(const EnvironmentSnapshot& snapshot, std::string_view account_shell);
// The shell from the password database for this process's user; empty when there is none.
std::string account_shell();
// The shell with "-i", "-l", "-c" and the command printing the environment between two markers.
LoginShellProbe login_shell_probe(const EnvironmentSnapshot& snapshot, std::string_view account_shell);

// Runs the probe and returns its standard output (invalid UTF-8 replaced) when the shell exited with 0.
Result<std::string> capture_login_shell_output_from_spawn(const LoginShellProbe& probe);

// The variables printed between the first and the last marker ("name=value", each ended by NUL), or
// nothing when the markers are missing or no valid variable is there.
std::optional<EnvironmentSnapshot> parse_environment_dump(std::string_view output);

// Subfolders whose own type is a directory (links to directories do not count), with their modification
// times, in listing order; unreadable entries are skipped.
Result<std::vector<SubdirectoryEntry>> list_subdirectories_from_disk(const std::filesystem::path& folder);
// The names, newest first; equal times keep the listing order.
std::vector<std::string> subdirectory_names_by_recency(std::vector<SubdirectoryEntry> entries);

// The install folders worth putting on the PATH, whether or not they exist; `login_environment` is null
// when the probe delivered nothing.
std::vector<std::string> known_install_directories(const std::string& home,
                                                   const EnvironmentSnapshot& process_environment,
                                                   const EnvironmentSnapshot* login_environment,
                                                   const SubdirectoryListing& list_subdirectories);

// The PATH text split at ":", empty pieces dropped, nothing else changed.
std::vector<std::string> split_path_value(std::string_view path_value);

// The variable's trimmed value; nothing when it is missing or blank.
std::optional<std::string> non_empty(const EnvironmentSnapshot& environment, std::string_view name);
// The login-shell environment's value when it has the name (an empty value then counts as absent, without
// looking further), otherwise the process environment's; values are not trimmed.
std::optional<std::string> non_empty_variable(const EnvironmentSnapshot& process_environment,
                                              const EnvironmentSnapshot* login_environment,
                                              std::string_view name);

// The path as text, invalid UTF-8 replaced.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace travik::platform
