// Where a profile keeps its data.
//
// The application data folder is the user's data folder ($XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share); a profile's data lives in a folder named after it there, or, when that cannot be created,
// in ~/.travik-oru/<profile>. New folders are created with mode 0700. When neither can be created start-up
// goes on and later refuses to start with the text of `data_directory_refusal_text`.
//
// Thread safety: plain functions; `resolve_paths` creates folders and is meant for the start-up thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "travik/base/result.h"
#include "travik/platform/app_environment.h"
#include "travik/platform/environment_snapshot.h"
#include "travik/platform/runtime_target.h"
#include "travik/platform/user_data_profile.h"

namespace travik::platform {

// HOME unchanged, or the empty text when it is absent (paths then are relative to the working folder).
std::string home_directory(const EnvironmentSnapshot& snapshot);

// $XDG_DATA_HOME when it is an absolute path, else home/.local/share.
std::filesystem::path application_data_directory(const EnvironmentSnapshot& snapshot,
                                                 const std::filesystem::path& home);

struct ApplicationPaths {
    std::filesystem::path user_data_directory;
    std::filesystem::path application_data_directory;
    std::filesystem::path application_root;
    std::filesystem::path resources_directory;  // always the application root
    std::filesystem::path tool_directory;       // the layout's: "bin" under a packaged root
    std::string version;
};

struct PrimaryDataDirectory {
    std::filesystem::path directory;
};
struct FallbackDataDirectory {
    std::filesystem::path directory;  // the fallback, which is used
    std::filesystem::path primary_directory;
    std::string primary_error;
};
struct UnavailableDataDirectory {
    std::filesystem::path primary_directory;
    std::string primary_error;
    std::filesystem::path fallback_directory;
    std::string fallback_error;
};
using UserDataDirectoryChoice =
    std::variant<PrimaryDataDirectory, FallbackDataDirectory, UnavailableDataDirectory>;

struct ResolvedPaths {
    ApplicationPaths paths;
    UserDataDirectoryChoice choice;
};

// Creates the profile's data folder (primary, else fallback) and fills the paths, the application root and
// tool folder from the layout. Never fails as a whole: with `UnavailableDataDirectory` the user data
// directory is the primary path, which does not exist.
ResolvedPaths resolve_paths(const EnvironmentSnapshot& snapshot, std::string_view profile_name,
                            const std::filesystem::path& home, const ApplicationLayout& layout,
                            std::string version);

// Creates the folder and its missing parents, each new one with mode 0700 (less the file-creation mask); an
// existing folder is fine and keeps its mode. The error is the system's description.
Result<void> create_private_directories(const std::filesystem::path& folder);

// The "[storage]" line for standard error when the fallback is in use; nothing otherwise.
std::optional<std::string> data_directory_warning_line(const UserDataDirectoryChoice& choice);
// The text the shell refuses to start with when no data folder could be created; nothing otherwise.
std::optional<std::string> data_directory_refusal_text(const UserDataDirectoryChoice& choice);

// "[startup] environment={} environmentSource={} profile={} source={} userData={} packaged={} root={}"
// (for standard output, after the profile was claimed).
std::string startup_summary_line(const AppEnvironmentResolution& environment, const UserDataProfile& profile,
                                 const std::filesystem::path& user_data_directory,
                                 const ApplicationLayout& layout);

}  // namespace travik::platform
