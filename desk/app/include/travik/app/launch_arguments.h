// The command line of travik-desk: the first argument after the program name that begins with "oxlen://"
// is the launch's deep link (a sign-in callback); every other argument is ignored.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace travik::app {

inline constexpr std::string_view kDeepLinkScheme = "oxlen://";

// Skips the program name and answers the first argument whose first eight bytes are exactly "oxlen://"
// (case-sensitive), as valid UTF-8 (invalid sequences replaced); none when there is no such argument.
std::optional<std::string> find_launch_deep_link(std::span<const char* const> arguments);

}  // namespace travik::app
