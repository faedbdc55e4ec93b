#include "travik/platform/environment_snapshot.h"

#include <cstring>

#include "travik/platform/text.h"

extern char** environ;

namespace travik::platform {

EnvironmentSnapshot take_environment_snapshot() {
    EnvironmentSnapshot snapshot;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        snapshot.emplace(to_valid_utf8(text.substr(0, equals)), to_valid_utf8(text.substr(equals + 1)));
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
