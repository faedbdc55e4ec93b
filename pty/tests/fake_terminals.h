// A terminal manager whose processes, signals and core are fakes, for the tests of its own rules.
#pragma once

#include "test_support.h"
#include "travik/pty/manager.h"

namespace travik::pty::testing_support {

class FakeTerminals {
  public:
    explicit FakeTerminals(PtyManagerOptions options = {}) {
        options.bin_directory = "/app/bin";
        options.default_working_directory = "/home/user";
        if (!options.base_environment)
            options.base_environment = std::vector<EnvPair>{{"PATH", "/usr/bin"}};
        options.spawner = spawner_;
        options.signaller = signaller_;
        options.launch_planner = planner_;
        manager_ = PtyManager::create(std::move(options));
        recorder_ = std::make_unique<EventRecorder>(*manager_);
    }

    ~FakeTerminals() {
        // Teardown threads hold the manager; let them finish before the fakes go.
        signaller_->dies_on_kill = true;
        manager_->when_terminations_settle();
    }

    TerminalDescriptor open(TerminalSpawnRequest request) {
        auto spawned = manager_->spawn(request);
        if (!spawned) {
            ADD_FAILURE() << spawned.error().message;
            return {};
        }
        std::lock_guard lock(processes_mutex_);
        processes_[spawned->id] = spawner_->last();
        return spawned.value();
    }
    TerminalDescriptor open(const std::string& name, const std::string& workstation = "ws-1") {
        return open(request_named(name, workstation));
    }

    std::shared_ptr<FakeProcess> process(const std::string& id) {
        std::lock_guard lock(processes_mutex_);
        if (auto it = processes_.find(id); it != processes_.end())
            return it->second;
        return nullptr;
    }

    // Output of the terminal's program, as its reader thread would hand it over.
    void feed(const std::string& id, std::string bytes) { events_of(id)->on_data(std::move(bytes)); }
    void exit(const std::string& id, std::int64_t code) { events_of(id)->on_exit(code); }

    TerminalDescriptor descriptor(const std::string& id) { return manager_->find_terminal_by_id(id).value(); }

    PtyManager& manager() { return *manager_; }
    EventRecorder& events() { return *recorder_; }
    FakeSpawner& spawner() { return *spawner_; }
    FakeSignaller& signaller() { return *signaller_; }
    FakePlanner& planner() { return *planner_; }

  private:
    std::shared_ptr<PtyEvents> events_of(const std::string& id) { return process(id)->events; }

    std::shared_ptr<FakeSpawner> spawner_ = std::make_shared<FakeSpawner>();
    std::shared_ptr<FakeSignaller> signaller_ = std::make_shared<FakeSignaller>();
    std::shared_ptr<FakePlanner> planner_ = std::make_shared<FakePlanner>();
    std::shared_ptr<PtyManager> manager_;
    std::unique_ptr<EventRecorder> recorder_;
    std::mutex processes_mutex_;
    std::map<std::string, std::shared_ptr<FakeProcess>> processes_;
};

}  // namespace travik::pty::testing_support
