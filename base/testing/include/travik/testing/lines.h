// A line sink for code that reports through a callback (warnings, notes): it keeps every line in the order
// written, from any thread, for the test to read while or after it is written.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace travik::testing {

class Lines {
  public:
    // The callback to hand to the code under test; it must not outlive this object.
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> get() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace travik::testing
