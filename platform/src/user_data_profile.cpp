/*
 * Picks the profile directory name from TRAVIK_USER_DATA_DIR when, after trimming, it is one plain
 * ASCII directory name. Otherwise it uses the default for the app environment. When the variable
 * is set but rejected, the result also carries a warning that quotes the raw value and gives the
 * reason. The source field records which of the two paths produced the name.
 */
#include "travik/platform/user_data_profile.h"

#include <fmt/format.h>

#include <algorithm>

#include "travik/base/utf8.h"

namespace travik::platform {
namespace {

// ASCII only; every byte of 0x80 or above fails, so any non-ASCII name is rejected.
bool is_plain_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Why the trimmed value cannot name a profile, or nothing when it can.
std::optional<std::string_view> rejection_reason(std::string_view name) {
    if (name.empty())
        return "is empty";
    // "." and ".." pass the character test and so must be checked first; "..." and names with a
    // leading dot are accepted.
    if (name == "." || name == "..")
        return "is a relative directory reference";
    if (!std::all_of(name.begin(), name.end(), is_plain_name_character))
        return "is not a plain directory name (a path separator, \"..\", a space or a control character)";
    return std::nullopt;
}

}  // namespace

std::string_view name(UserDataProfileSource source) {
    return source == UserDataProfileSource::Environment ? "Environment" : "AppEnvironment";
}

std::string_view default_profile_name(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::Development:
            return "travik-oru-dev";
        case AppEnvironment::Release:
            return "travik-oru-release";
        case AppEnvironment::Production:
            return "travik-oru";
    }
    // Used only for a value outside the listed enumerators.
    return "travik-oru";
}

UserDataProfile resolve_profile(const EnvironmentSnapshot& snapshot, AppEnvironment environment) {
    const auto raw = variable(snapshot, "TRAVIK_USER_DATA_DIR");
    // Only an unset variable falls back silently; a set but empty value is rejected with "is
    // empty".
    if (!raw)
        return {std::string(default_profile_name(environment)), UserDataProfileSource::AppEnvironment, {}};

    const std::string_view trimmed = trim_white_space(*raw);
    const auto reason = rejection_reason(trimmed);
    if (!reason)
        return {std::string(trimmed), UserDataProfileSource::Environment, std::nullopt};
    // The warning quotes the untrimmed value, so " .. " appears with its spaces.
    return {
        std::string(default_profile_name(environment)), UserDataProfileSource::AppEnvironment,
        fmt::format("TRAVIK_USER_DATA_DIR=\"{}\" {}; using the default profile instead. It must be a single "
                    "directory name matching /^[A-Za-z0-9._-]+$/, never a path.",
                    *raw, *reason)};
}

}  // namespace travik::platform
