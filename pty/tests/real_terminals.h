// A terminal manager over real pseudo-terminals and processes, with the test agent as the program, for
// the tests that check what users meet. On destruction it kills every terminal, waits for the teardowns,
// and checks that no process of its terminals survived and that every PTY thread ended.
#pragma once

#include "test_support.h"
#include "travik/pty/manager.h"
#include "travik/testing/eventually.h"
#include "travik/testing/temporary_folder.h"

namespace travik::pty::testing_support {

using travik::testing::eventually;

// Shorter timings than the application's, so that the tests stay fast; each test may shorten more.
inline PtyManagerOptions quick_options() {
    PtyManagerOptions options;
    options.echo_quiet_period = 60ms;
    options.echo_timeout = 600ms;
    options.echo_max_wait = 2s;
    options.terminate_grace = 300ms;
    options.kill_grace = 1s;
    options.probe_interval = 10ms;
    options.kickoff_quiet_period = 50ms;
    options.kickoff_min_age = 20ms;
    options.kickoff_max_wait = 2s;
    options.readiness_timeout = 20s;
    options.delivery_poll_interval = 10ms;
    return options;
}

class RealTerminals {
  public:
    explicit RealTerminals(PtyManagerOptions options = quick_options()) {
        options.spawner = std::make_shared<RealPtySpawner>();
        signaller_ = std::make_shared<RecordingSignaller>(std::make_shared<RealProcessGroupSignaller>());
        options.signaller = signaller_;
        manager_ = PtyManager::create(std::move(options));
        recorder_ = std::make_unique<EventRecorder>(*manager_);
    }

    ~RealTerminals() {
        manager_->kill_all_terminals();
        manager_->when_terminations_settle();
        for (const auto pid : pids_) {
            EXPECT_TRUE(eventually([&] {
                return !process_group_has_live_member(static_cast<std::int32_t>(pid));
            })) << "a process of the group "
                << pid << " survived its terminal";
        }
        manager_.reset();
        EXPECT_TRUE(eventually([] { return live_pty_threads() == 0; }))
            << "a PTY thread outlived its terminal";
    }

    // Opens a terminal running the test agent with `agent_options`.
    TerminalDescriptor open(const std::string& name, std::vector<std::string> agent_options,
                            std::string kickoff_prompt = {}) {
        Opening opening = opening_named(name);
        opening.command.program = test_agent();
        opening.command.args = std::move(agent_options);
        opening.command.cwd = home_.path().string();
        opening.command.env = {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}};
        opening.kickoff_prompt = std::move(kickoff_prompt);
        auto spawned = open_terminal(*manager_, std::move(opening));
        if (!spawned)
            ADD_FAILURE() << spawned.error().message;
        const TerminalDescriptor descriptor = spawned.value();
        auto state = ManagerInternals::lock_state(*manager_);
        pids_.push_back(state->find(descriptor.id)->handle->pid());
        return descriptor;
    }

    PtyManager& manager() { return *manager_; }
    EventRecorder& events() { return *recorder_; }
    RecordingSignaller& signaller() { return *signaller_; }
    const travik::testing::TemporaryFolder& home() const { return home_; }
    std::uint32_t pid_of(const std::string& id) {
        auto state = ManagerInternals::lock_state(*manager_);
        return state->find(id)->handle->pid();
    }

  private:
    travik::testing::TemporaryFolder home_;
    std::shared_ptr<RecordingSignaller> signaller_;
    std::shared_ptr<PtyManager> manager_;
    std::unique_ptr<EventRecorder> recorder_;
    std::vector<std::uint32_t> pids_;
};

}  // namespace travik::pty::testing_support
