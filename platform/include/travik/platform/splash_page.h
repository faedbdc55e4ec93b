// The splash page that the splash window shows while the shell starts: a fixed, script-free HTML document
// served on the custom scheme "travik-splash". The window host serves it; this module only says what every
// request on that scheme is answered with, whatever its path, query, method or headers.
//
// Thread safety: pure functions over constant data.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace travik::platform {

inline constexpr std::string_view kSplashScheme = "travik-splash";
inline constexpr std::string_view kSplashUrl = "travik-splash://localhost";

struct SplashResponse {
    int status;
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // in the order they are sent
    std::string_view body;                                               // UTF-8 HTML
};

SplashResponse splash_page_response();

}  // namespace travik::platform
