/*
 * Works out where the profile's data lives and how to report that choice. resolve_paths fills the
 * path set from the layout and the data home. It tries to create the profile folder under the data
 * home and, failing that, under a folder in the home directory, and records the choice as primary,
 * fallback or unavailable. data_directory_warning_line and data_directory_refusal_text turn the
 * fallback and unavailable cases into text for the caller, and each returns nullopt for any other
 * choice.
 */
#include "travik/platform/data_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "travik/base/system_error.h"
#include "travik/base/utf8.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    return decode_utf8_lossy(path.native());
}

bool is_existing_directory(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string home_directory(const EnvironmentSnapshot& snapshot) {
    // An unset HOME gives an empty string.
    return std::string(variable(snapshot, "HOME").value_or(""));
}

fs::path application_data_directory(const EnvironmentSnapshot& snapshot, const fs::path& home) {
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base-directory convention asks.
    if (const auto data_home = variable(snapshot, "XDG_DATA_HOME")) {
        // For example XDG_DATA_HOME=/x/data gives /x/data, while "data" or an unset variable gives
        // <home>/.local/share.
        fs::path folder{std::string(*data_home)};
        if (folder.is_absolute())
            return folder;
    }
    return home / ".local" / "share";
}

// Creates the folder with mode 0700, and on ENOENT creates the missing parents the same way by
// recursion. A folder that already exists, made earlier or by someone else meanwhile, counts as
// success and keeps its mode. Otherwise the error of the last mkdir is returned.
Result<void> create_private_directories(const fs::path& folder) {
    if (folder.empty())
        return {};
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    int error = errno;
    // The parent_path comparison stops the recursion at the root, whose parent is itself.
    if (error == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        TRAVIK_TRY(create_private_directories(folder.parent_path()));
        if (::mkdir(folder.c_str(), 0700) == 0)
            return {};
        error = errno;
    }
    if (is_existing_directory(folder))
        return {};
    return Error{system_error_text(error)};
}

ResolvedPaths resolve_paths(const EnvironmentSnapshot& snapshot, std::string_view profile_name,
                            const fs::path& home, const ApplicationLayout& layout, std::string version) {
    ResolvedPaths resolved;
    auto& paths = resolved.paths;
    paths.application_data_directory = application_data_directory(snapshot, home);
    paths.application_root = layout.root;
    paths.resources_directory = layout.root;
    paths.tool_directory = layout.tool_directory;
    paths.version = std::move(version);

    // Both candidates end in the profile name. When both fail, user_data_directory still holds the
    // primary path, and only the choice shows that it is unusable.
    const fs::path primary = paths.application_data_directory / std::string(profile_name);
    const fs::path fallback = home / ".travik-oru" / std::string(profile_name);
    auto primary_created = create_private_directories(primary);
    if (primary_created) {
        paths.user_data_directory = primary;
        resolved.choice = PrimaryDataDirectory{primary};
        return resolved;
    }
    auto fallback_created = create_private_directories(fallback);
    if (fallback_created) {
        paths.user_data_directory = fallback;
        // The fallback keeps the primary's error so that the warning line can say why the primary
        // was not used.
        resolved.choice = FallbackDataDirectory{fallback, primary, primary_created.error().message};
        return resolved;
    }
    paths.user_data_directory = primary;
    resolved.choice = UnavailableDataDirectory{primary, primary_created.error().message, fallback,
                                               fallback_created.error().message};
    return resolved;
}

std::optional<std::string> data_directory_warning_line(const UserDataDirectoryChoice& choice) {
    const auto* fallback = std::get_if<FallbackDataDirectory>(&choice);
    if (fallback == nullptr)
        return std::nullopt;
    return fmt::format("[storage] {} could not be created ({}); this session's data lives in {} instead",
                       text_of(fallback->primary_directory), fallback->primary_error,
                       text_of(fallback->directory));
}

std::optional<std::string> data_directory_refusal_text(const UserDataDirectoryChoice& choice) {
    const auto* none = std::get_if<UnavailableDataDirectory>(&choice);
    if (none == nullptr)
        return std::nullopt;
    return fmt::format(
        "Oxlen has nowhere to keep its data, and its core cannot start without a data directory.\n\n"
        "{} could not be created: {}\n"
        "{} could not be created either: {}\n\n"
        "Fix the permissions on one of those directories, or point {} at a profile that lives somewhere "
        "writable.",
        text_of(none->primary_directory), none->primary_error, text_of(none->fallback_directory),
        none->fallback_error, "TRAVIK_USER_DATA_DIR");
}

// packaged is written as true or false, and paths go through lossy UTF-8 decoding, so every field
// of the line is valid text.
std::string startup_summary_line(const AppEnvironmentResolution& environment, const UserDataProfile& profile,
                                 const fs::path& user_data_directory, const ApplicationLayout& layout) {
    return fmt::format(
        "[startup] environment={} environmentSource={} profile={} source={} userData={} packaged={} root={}",
        name(environment.environment), name(environment.source), profile.name, name(profile.source),
        text_of(user_data_directory), layout.packaged ? "true" : "false", text_of(layout.root));
}

}  // namespace travik::platform
