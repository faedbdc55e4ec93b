/*
 * Names the calling thread through pthreads, cutting the name to at most 15 bytes without
 * splitting a UTF-8 character, and reads the current name back, giving an empty text when that
 * read fails.
 */
#include "travik/base/thread_name.h"

#include <pthread.h>

#include <string>

namespace travik {

void set_current_thread_name(std::string_view name) noexcept {
    constexpr std::size_t kLimit = 15;
    std::size_t length = name.size();
    if (length > kLimit) {
        length = kLimit;
        // Never cut inside a UTF-8 sequence: step back over continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    // Zero-filled and one byte longer than the limit, so the copied name always ends with a zero.
    char buffer[kLimit + 1] = {};
    name.copy(buffer, length);
    (void)pthread_setname_np(pthread_self(), buffer);
}

std::string current_thread_name() {
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

}  // namespace travik
