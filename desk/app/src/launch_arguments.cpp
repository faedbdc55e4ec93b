/*
 * Finds the first command-line argument that starts with the deep-link scheme, decoded as UTF-8
 * with invalid bytes replaced.
 */
#include "travik/app/launch_arguments.h"

#include "travik/base/utf8.h"

namespace travik::app {

std::optional<std::string> find_launch_deep_link(std::span<const char* const> arguments) {
    // Index 0, the program itself, is skipped, and null entries are ignored.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == nullptr)
            continue;
        const std::string_view argument(arguments[i]);
        if (argument.substr(0, kDeepLinkScheme.size()) == kDeepLinkScheme)
            return decode_utf8_lossy(argument);
    }
    return std::nullopt;
}

}  // namespace travik::app
