// A terminal manager whose processes and signals are fakes, for the tests of its own rules.
#pragma once

#include "test_support.h"
#include "travik/pty/manager.h"

namespace travik::pty::testing_support {

class FakeTerminals {
  public:
    // The fake spawner and signaller go into the options before the manager is created, so every
    // process the manager starts or signals is a fake.
    explicit FakeTerminals(PtyManagerOptions options = {}) {
        options.spawner = spawner_;
        options.signaller = signaller_;
        manager_ = PtyManager::create(std::move(options));
        // The recorder registers its listeners on the new manager. Members are destroyed in
        // reverse order, so the recorder goes before the manager.
        recorder_ = std::make_unique<EventRecorder>(*manager_);
    }

    ~FakeTerminals() {
        // Teardown threads hold the manager; let them finish before the fakes go.
        signaller_->dies_on_kill = true;
        manager_->when_terminations_settle();
    }

    TerminalDescriptor open(Opening opening, std::function<void()> after_exit = nullptr) {
        auto opened = open_terminal(*manager_, std::move(opening), std::move(after_exit));
        if (!opened) {
            // The test is marked failed and an empty descriptor is returned, so the caller carries
            // on with an empty id.
            ADD_FAILURE() << opened.error().message;
            return {};
        }
        std::lock_guard lock(processes_mutex_);
        // The spawner's latest process is the one this open started, so it is stored under the new
        // id for process(), feed() and exit().
        processes_[opened->id] = spawner_->last();
        return opened.value();
    }
    TerminalDescriptor open(const std::string& name, const std::string& workstation = "ws-1") {
        return open(opening_named(name, workstation));
    }

    // Returns null for an id not opened here, and feed and exit use the result without checking,
    // so they need an opened id.
    std::shared_ptr<FakeProcess> process(const std::string& id) {
        std::lock_guard lock(processes_mutex_);
        if (auto it = processes_.find(id); it != processes_.end())
            return it->second;
        return nullptr;
    }

    // Output of the terminal's program, as its reader thread would hand it over.
    void feed(const std::string& id, std::string bytes) { events_of(id)->on_data(std::move(bytes)); }
    void exit(const std::string& id, std::int64_t code) { events_of(id)->on_exit(code); }

    // value() throws std::bad_optional_access when the id is unknown.
    TerminalDescriptor descriptor(const std::string& id) { return manager_->find_terminal_by_id(id).value(); }

    PtyManager& manager() { return *manager_; }
    EventRecorder& events() { return *recorder_; }
    FakeSpawner& spawner() { return *spawner_; }
    FakeSignaller& signaller() { return *signaller_; }

  private:
    std::shared_ptr<PtyEvents> events_of(const std::string& id) { return process(id)->events; }

    // These are shared because the manager's options hold the same objects.
    std::shared_ptr<FakeSpawner> spawner_ = std::make_shared<FakeSpawner>();
    std::shared_ptr<FakeSignaller> signaller_ = std::make_shared<FakeSignaller>();
    std::shared_ptr<PtyManager> manager_;
    std::unique_ptr<EventRecorder> recorder_;
    std::mutex processes_mutex_;
    std::map<std::string, std::shared_ptr<FakeProcess>> processes_;
};

}  // namespace travik::pty::testing_support
