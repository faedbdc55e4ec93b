// The profile this process serves: a single directory name under the user data folder. Each profile has its
// own data, lock, credential key and web storage.
//
// TRAVIK_USER_DATA_DIR names the profile; a value that is not a plain directory name falls back to the
// environment kind's default with a warning, so that an override can never point the data somewhere else.
//
// Thread safety: pure functions over the environment snapshot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "travik/platform/app_environment.h"
#include "travik/platform/environment_snapshot.h"

namespace travik::platform {

enum class UserDataProfileSource { Environment, AppEnvironment };

// "Environment", "AppEnvironment".
std::string_view name(UserDataProfileSource source);

struct UserDataProfile {
    std::string name;
    UserDataProfileSource source;
    std::optional<std::string> warning;  // the caller writes it as "[storage] {}"

    friend bool operator==(const UserDataProfile&, const UserDataProfile&) = default;
};

// "travik-oru-dev", "travik-oru-release", "travik-oru".
std::string_view default_profile_name(AppEnvironment environment);

UserDataProfile resolve_profile(const EnvironmentSnapshot& snapshot, AppEnvironment environment);

}  // namespace travik::platform
