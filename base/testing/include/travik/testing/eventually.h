// A bounded wait for something a test cannot be told about: polls `condition` on the calling thread
// every 2 ms (often enough to catch short-lived states) until it holds or `bound` has passed, and answers
// whether it held (it is asked once more after the bound, so a condition that became true meanwhile is never
// reported as missed). The bound is generous on purpose: reaching it means the awaited event never came, not
// that it was slow.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace travik::testing {

inline constexpr std::chrono::milliseconds kEventuallyBound = std::chrono::seconds(30);

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = kEventuallyBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

}  // namespace travik::testing
