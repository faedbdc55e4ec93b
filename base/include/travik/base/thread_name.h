// Names the calling thread for debuggers, `ps -L` and `top -H`.
//
// Linux allows 15 bytes: a longer name is cut at the last whole UTF-8 character that fits, so pick names
// that stay distinct in their first 15 bytes ("travik-" and a short rest).
#pragma once

#include <string>
#include <string_view>

namespace travik {

void set_current_thread_name(std::string_view name) noexcept;

// The name as the kernel keeps it (at most 15 bytes); empty when it cannot be read.
std::string current_thread_name();

}  // namespace travik
