// Time for the generation chains: a monotonic clock and a sleeper, both seams, and the arithmetic of
// their deadlines.
//
// Durations come from the core's plan as milliseconds of any 64-bit size; deadlines saturate at the end
// of time instead of wrapping around, so an absurd limit means "never" and not "already passed".
//
// Thread safety: the real clock and sleeper may be used from any thread; fakes are single-threaded.
#pragma once

#include <cstdint>

namespace travik::ctl {

// A span of time: whole seconds and the nanoseconds below a second.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    static Duration from_milliseconds(std::uint64_t ms) {
        return Duration{ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
    }
    static Duration from_seconds(std::uint64_t s) { return Duration{s, 0}; }
    friend bool operator==(const Duration&, const Duration&) = default;
};

// A point on the monotonic clock, in nanoseconds from the clock's own origin.
struct Instant {
    std::uint64_t nanoseconds = 0;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// `start` plus the durations, saturating at the largest instant.
Instant saturating_deadline(Instant start, Duration limit, Duration grace = {});

// The whole minutes shown for a limit: its whole seconds divided by 60, rounded up, and at least 1.
std::uint64_t limit_minutes(Duration limit);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
};

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleep(Duration duration) = 0;
};

Clock& monotonic_clock();
Sleeper& real_sleeper();

}  // namespace travik::ctl
