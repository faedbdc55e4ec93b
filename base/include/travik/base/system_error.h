// Errors the operating system reports, by their errno value: the one way an error number becomes text. A
// module's texts have one of two forms and keep it: the system's description alone ("No such file or
// directory"), or followed by the number ("No such file or directory (os error 2)") where the number has
// always been part of the text (the core link and travik-ctl).
//
// Thread safety: pure functions (the description is read with strerror_r).
#pragma once

#include <cerrno>
#include <string>

namespace travik {

// The system's description of `number`.
std::string system_error_text(int number);
// "{description} (os error {number})".
std::string os_error_text(int number);

// An error number kept as a value, for results that fail with what the system said.
struct SystemError {
    int number = 0;

    // The error `errno` holds now.
    static SystemError last() noexcept { return {errno}; }

    std::string text() const { return system_error_text(number); }
    std::string os_text() const { return os_error_text(number); }

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

}  // namespace travik
