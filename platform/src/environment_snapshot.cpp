/*
 * Copies the process environment into a snapshot keyed by variable name, with names and values
 * made valid UTF-8, and looks single variables up in it.
 */
#include "travik/platform/environment_snapshot.h"

#include <cstring>

#include "travik/base/utf8.h"

extern char** environ;

namespace travik::platform {

EnvironmentSnapshot take_environment_snapshot() {
    EnvironmentSnapshot snapshot;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // Entries without '=' are skipped. The value is everything after the first '=', so "A=b=c"
        // gives A with value "b=c".
        if (equals == std::string_view::npos)
            continue;
        snapshot.emplace(decode_utf8_lossy(text.substr(0, equals)),
                         decode_utf8_lossy(text.substr(equals + 1)));
    }
    return snapshot;
}

std::optional<std::string_view> variable(const EnvironmentSnapshot& snapshot, std::string_view name) {
    const auto found = snapshot.find(name);
    if (found == snapshot.end())
        return std::nullopt;
    return std::string_view(found->second);
}

}  // namespace travik::platform
