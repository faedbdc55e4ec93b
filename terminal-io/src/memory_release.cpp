#include "travik/terminal_io/memory_release.h"

#include <malloc.h>

#include <utility>

namespace travik::terminal_io {

void release_free_heap() {
    ::malloc_trim(0);
}

void keep_large_blocks_returnable() {
    // Setting a limit explicitly is what stops the allocator from adjusting them; both are set, as either
    // may have moved already.
    constexpr int kDefaultLimit = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kDefaultLimit);
    ::mallopt(M_TRIM_THRESHOLD, kDefaultLimit);
}

FloodMemoryRelease::FloodMemoryRelease(MemoryReleaseSettings settings, std::uint64_t quiet_read_bytes)
    : settings_(std::move(settings)), quiet_read_bytes_(quiet_read_bytes) {}

bool FloodMemoryRelease::after_read(std::uint64_t data_bytes) {
    const std::uint64_t total = since_release_.fetch_add(data_bytes) + data_bytes;
    if (data_bytes >= quiet_read_bytes_ || total < settings_.flood_bytes)
        return false;
    // Of reads that end the same flood at once, the one that takes the count releases.
    if (since_release_.exchange(0) < settings_.flood_bytes)
        return false;
    if (settings_.release)
        settings_.release();
    return true;
}

}  // namespace travik::terminal_io
