// Test helpers: an inbox that a test waits on with a generous upper bound, and a runner that drives a
// running application from a second thread while the test thread runs the event loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "travik/webshell/application.h"

namespace travik::webshell::testing {

// Long enough for a loaded machine running the whole suite in parallel, where a page's first report has taken
// most of a minute; a test that passes never waits it.
inline constexpr std::chrono::seconds kPatience{120};

template <typename T>
class Inbox {
  public:
    void push(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
        changed_.notify_all();
    }

    // Removes and answers the first item that satisfies `match`, waiting for it at most `patience`.
    std::optional<T> take(const std::function<bool(const T&)>& match,
                          std::chrono::milliseconds patience = kPatience) {
        std::unique_lock lock(mutex_);
        std::optional<T> found;
        changed_.wait_for(lock, patience, [&] {
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                if (match(*it)) {
                    found = std::move(*it);
                    items_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::optional<T> take_any(std::chrono::milliseconds patience = kPatience) {
        return take([](const T&) { return true; }, patience);
    }

    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return {items_.begin(), items_.end()};
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
};

// Runs the application's loop on this thread and `drive` on another one once the loop is ready. When `drive`
// returns, the application is asked to exit with 0 unless it already ended. Answers the exit status.
inline int run_driven(Application& app, std::function<void(AppHandle app)> drive,
                      RunEventHandler also = nullptr) {
    std::thread driver;
    auto status = app.run([&](AppHandle& handle, RunEvent& event) {
        if (also)
            also(handle, event);
        if (event.kind == RunEvent::Kind::ready) {
            driver = std::thread([handle, drive] {
                drive(handle);
                (void)handle.request_exit(0);
            });
        }
    });
    if (driver.joinable())
        driver.join();
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message);
    return status.ok() ? *status : -1;
}

// A fresh folder for HOME and the web storage of one test process.
inline std::string make_temporary_home() {
    char pattern[] = "/tmp/travik-webshell-test-XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "/tmp";
}

}  // namespace travik::webshell::testing
