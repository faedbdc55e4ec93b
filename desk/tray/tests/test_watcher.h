// A small StatusNotifierWatcher for tests: it owns org.kde.StatusNotifierWatcher on the session bus from
// a thread and a connection of its own, records the items that register, and forgets an item when its
// bus name goes away, the way a desktop's status area does.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace travik::tray::testing_support {

class TestWatcher {
  public:
    // Starts the watcher and waits until it owns its name.
    TestWatcher();
    ~TestWatcher();

    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    // The bus names of the items currently registered.
    std::vector<std::string> items() const;
    // How many registrations arrived in total.
    int registrations() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Runs the calling thread's default main context until `done` holds or `seconds` pass; answers `done()`.
bool spin_until(const std::function<bool()>& done, double seconds = 20);

}  // namespace travik::tray::testing_support
