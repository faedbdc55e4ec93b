// Gives the memory a flood of terminal output used back to the system once the flood is over.
//
// A flood passes tens of megabytes through the shell in small pieces: one chunk of text per read of a
// terminal, queued for the page, and the large answers of the page's reads. The allocator keeps what they
// freed for later use, spread over its arenas between blocks that stay (the newest output in each replay
// backlog), so without help the shell stays near its peak size long after the flood. Once the page's reads
// show that output has gone quiet after a flood, the free memory is handed back, once per flood.
//
// Thread safety: `after_read` may be called from any thread, from several at once; a release runs on the
// thread of the read that ended the flood, after the read, and at most one call releases per flood.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace travik::terminal_io {

// Hands the heap's free pages back to the system (glibc's `malloc_trim`).
void release_free_heap();

// Keeps the allocator's default limits from moving: blocks of 128 KiB or more get mappings of their own,
// given back when they are freed, and the free top of an arena is given back past 128 KiB. By default the
// allocator raises both limits to the size of the largest mapped block freed so far (up to 32 MiB), so after
// a flood's large read answers the top of every thread's arena keeps tens of megabytes that not even
// `release_free_heap` reaches. Process-wide and idempotent; the pipeline sets it when it starts.
void keep_large_blocks_returnable();

struct MemoryReleaseSettings {
    // Output handed to the page since the last release after which a quiet read releases.
    std::uint64_t flood_bytes = 4 * 1024 * 1024;
    std::function<void()> release = release_free_heap;
};

class FloodMemoryRelease {
  public:
    // A read is quiet when it hands out fewer than `quiet_read_bytes` of data: it answered because output
    // had stopped or slowed down, not because a full batch was waiting.
    FloodMemoryRelease(MemoryReleaseSettings settings, std::uint64_t quiet_read_bytes);

    // Counts a read's data bytes; releases when it is quiet and follows a flood. True when it released.
    bool after_read(std::uint64_t data_bytes);

  private:
    MemoryReleaseSettings settings_;
    std::uint64_t quiet_read_bytes_;
    std::atomic<std::uint64_t> since_release_{0};
};

}  // namespace travik::terminal_io
