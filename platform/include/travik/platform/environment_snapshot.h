// The process environment, read once at start. Every boot step reads this map and never the live
// environment, so that all of them see the same values even if something changes the environment later.
//
// Thread safety: `take_environment_snapshot` reads the process environment and must not race with a
// thread that changes it (setenv, putenv); the map itself is a plain value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace travik::platform {

// Variable name to value, in byte order of the names.
using EnvironmentSnapshot = std::map<std::string, std::string, std::less<>>;

// Every variable of the process environment. Names and values that are not valid UTF-8 are converted with
// U+FFFD in place of the invalid bytes; an entry without "=" is skipped; of two entries with the same name
// the first one counts, as for getenv.
EnvironmentSnapshot take_environment_snapshot();

// The variable's value, or nothing when the snapshot does not hold it (an empty value is a value).
std::optional<std::string_view> variable(const EnvironmentSnapshot& snapshot, std::string_view name);

}  // namespace travik::platform
