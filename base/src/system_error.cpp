#include "travik/base/system_error.h"

#include <string.h>

#include <fmt/format.h>

namespace travik {

std::string system_error_text(int number) {
    // The GNU strerror_r: it answers a pointer to the text, which may or may not be the buffer.
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}

std::string os_error_text(int number) {
    return fmt::format("{} (os error {})", system_error_text(number), number);
}

}  // namespace travik
