// Diagnostic lines: the process's only log. Callers pass a finished line that begins with a bracketed tag
// and a space ("[startup] ..."); nothing is added but the line feed.
//
// `warn` writes to standard error (unbuffered), `note` to standard output and flushes. Each line is written
// under the stream's lock in one piece, so lines from different threads never mix. Write errors are
// ignored: with a closed stream the line is lost and the caller goes on.
//
// Thread safety: callable from any thread at any time.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace travik {

void warn(std::string_view line) noexcept;
void note(std::string_view line) noexcept;

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        warn(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    } catch (...) {
    }
}

template <typename... Args>
void note(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        note(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    } catch (...) {
    }
}

}  // namespace travik
