/*
 * Supplies the real monotonic clock and sleeper behind the Clock and Sleeper interfaces, each as
 * one function-local static object. It also holds two pure helpers: a deadline sum that saturates
 * at the largest 64-bit nanosecond count, and a round-up of a limit to whole minutes.
 */
#include "travik/ctl/time.h"

#include <time.h>

#include <cerrno>
#include <limits>

namespace travik::ctl {
namespace {

class MonotonicClock final : public Clock {
  public:
    Instant now() override {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return Instant{static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
                       static_cast<std::uint64_t>(t.tv_nsec)};
    }
};

class RealSleeper final : public Sleeper {
  public:
    void sleep(Duration duration) override {
        timespec left{};
        constexpr auto kMaxSeconds = std::numeric_limits<time_t>::max();
        // A count of seconds beyond time_t's range is clamped to its maximum rather than wrapped.
        left.tv_sec = duration.seconds > static_cast<std::uint64_t>(kMaxSeconds)
                          ? kMaxSeconds
                          : static_cast<time_t>(duration.seconds);
        left.tv_nsec = static_cast<long>(duration.nanoseconds);
        // A signal cuts a sleep short; the rest is slept.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

Instant saturating_deadline(Instant start, Duration limit, Duration grace) {
    using Wide = unsigned __int128;
    constexpr Wide kBillion = 1'000'000'000u;
    // 128-bit arithmetic: seconds times a billion stays below 2^94, so the five terms cannot
    // overflow before the clamp to 2^64 - 1.
    const Wide sum = Wide{start.nanoseconds} + Wide{limit.seconds} * kBillion + limit.nanoseconds +
                     Wide{grace.seconds} * kBillion + grace.nanoseconds;
    constexpr Wide kLast = std::numeric_limits<std::uint64_t>::max();
    return Instant{static_cast<std::uint64_t>(sum > kLast ? kLast : sum)};
}

std::uint64_t limit_minutes(Duration limit) {
    // Rounds up: 61 s gives 2 and 60 s gives 1, while 0 s gives 0 here and is raised to 1 by the
    // next line.
    const std::uint64_t minutes = limit.seconds / 60 + (limit.seconds % 60 != 0 ? 1 : 0);
    return minutes == 0 ? 1 : minutes;
}

Clock& monotonic_clock() {
    static MonotonicClock clock;
    return clock;
}

Sleeper& real_sleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

}  // namespace travik::ctl
