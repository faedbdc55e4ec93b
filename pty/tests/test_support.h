// Fakes for the terminal manager's seams, a recorder of its events and small helpers shared by the pty
// tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manager_internals.h"
#include "travik/pty/manager.h"

namespace travik::pty::testing_support {

using namespace std::chrono_literals;

// A generous upper bound for anything the tests wait for; reaching it means the awaited event never came.
inline constexpr auto kPatience = std::chrono::seconds(20);

inline std::string test_agent() {
    return TRAVIK_TEST_AGENT;
}

// Counts occurrences that do not overlap, because each search resumes just past the previous
// match: "aaaa" with needle "aa" gives 2, not 3.
inline std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// What a fake process saw, shared between its handle (owned by the manager) and the test.
struct FakeProcess {
    // Guards every field below, since the manager's threads write through the handle while the
    // test reads.
    std::mutex mutex;
    // Only an initial value; FakeSpawner::spawn overwrites it with its own counter.
    std::uint32_t pid = 4242;
    // One entry per successful write call, so a test sees how the manager split its bytes, not
    // just their concatenation.
    std::vector<std::string> writes;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes;
    // Set by shutdown_io; from then on every write fails, whatever write_failure holds.
    bool io_shut_down = false;
    // While set, each write returns this text as its error and records nothing.
    std::optional<std::string> write_failure;
    // The events object the manager passed to spawn, kept so the test can reach it.
    std::shared_ptr<PtyEvents> events;
    PtySpawnCommand command;

    // Returns a copy taken under the lock, so the caller can inspect it while writes continue.
    std::vector<std::string> written() {
        std::lock_guard lock(mutex);
        return writes;
    }
};

class FakeHandle final : public PtyProcessHandle {
  public:
    explicit FakeHandle(std::shared_ptr<FakeProcess> process) : process_(std::move(process)) {}
    std::uint32_t pid() const override { return process_->pid; }
    // Checks shutdown before write_failure, so a closed PTY reports its own error even when a
    // failure is also set; bytes are recorded only when neither applies.
    Result<void> write(std::string_view bytes) override {
        std::lock_guard lock(process_->mutex);
        if (process_->io_shut_down)
            return Error{"the PTY is already closed"};
        if (process_->write_failure)
            return Error{*process_->write_failure};
        process_->writes.emplace_back(bytes);
        return {};
    }
    // Always succeeds and records the size even after shutdown_io, so a test can see resizes the
    // manager attempted late.
    Result<void> resize(std::uint16_t columns, std::uint16_t rows) override {
        std::lock_guard lock(process_->mutex);
        process_->resizes.emplace_back(columns, rows);
        return {};
    }
    void shutdown_io() override {
        std::lock_guard lock(process_->mutex);
        process_->io_shut_down = true;
    }

  private:
    std::shared_ptr<FakeProcess> process_;
};

class FakeSpawner final : public SpawnPtyProcess {
  public:
    // While a failure is set, every spawn returns it and no process is created or recorded;
    // otherwise pids count up from next_pid_, so after set_next_pid(7) two spawns get 7 and 8.
    Result<std::unique_ptr<PtyProcessHandle>> spawn(PtySpawnCommand command,
                                                    std::shared_ptr<PtyEvents> events) override {
        std::lock_guard lock(mutex_);
        if (failure_)
            return Error{*failure_};
        auto process = std::make_shared<FakeProcess>();
        process->pid = next_pid_++;
        process->command = std::move(command);
        process->events = std::move(events);
        processes_.push_back(process);
        return std::unique_ptr<PtyProcessHandle>(std::make_unique<FakeHandle>(process));
    }
    // Passing std::nullopt clears the failure and lets later spawns succeed again.
    void fail_with(std::optional<std::string> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    // The most recently spawned process, or nullptr before the first successful spawn.
    std::shared_ptr<FakeProcess> last() {
        std::lock_guard lock(mutex_);
        return processes_.empty() ? nullptr : processes_.back();
    }
    void set_next_pid(std::uint32_t pid) {
        std::lock_guard lock(mutex_);
        next_pid_ = pid;
    }

  private:
    std::mutex mutex_;
    std::optional<std::string> failure_;
    std::uint32_t next_pid_ = 4242;
    std::vector<std::shared_ptr<FakeProcess>> processes_;
};

// Passes signals on to another signaller and remembers which kinds were sent.
class RecordingSignaller final : public SignalProcessGroup {
  public:
    explicit RecordingSignaller(std::shared_ptr<SignalProcessGroup> inner) : inner_(std::move(inner)) {}
    // Records the kind before forwarding and releases the lock first, so the inner signaller runs
    // outside this mutex and a send counts even if it fails.
    std::error_code signal(std::int32_t pid, ProcessGroupSignal kind) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(kind);
        }
        return inner_->signal(pid, kind);
    }
    std::size_t count(ProcessGroupSignal kind) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(sent_.begin(), sent_.end(), kind));
    }

  private:
    std::shared_ptr<SignalProcessGroup> inner_;
    std::mutex mutex_;
    std::vector<ProcessGroupSignal> sent_;
};

// A signaller for fake processes: a group exists until the test says it is gone, and may ignore signals.
class FakeSignaller final : public SignalProcessGroup {
  public:
    // Read at each signal, so a test may flip them between sends to model a group that ignores
    // terminate but not kill.
    std::atomic<bool> dies_on_terminate{true};
    std::atomic<bool> dies_on_kill{true};

    // Every send is recorded, even to a group already gone; only sends after the one that removed
    // it get ESRCH. Example: Terminate with dies_on_terminate true succeeds and marks the pid
    // gone, so a following Kill returns ESRCH.
    std::error_code signal(std::int32_t pid, ProcessGroupSignal kind) override {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(pid, kind);
        if (gone_.count(pid) > 0)
            return {ESRCH, std::system_category()};
        if ((kind == ProcessGroupSignal::Terminate && dies_on_terminate) ||
            (kind == ProcessGroupSignal::Kill && dies_on_kill)) {
            gone_.insert(pid);
        }
        return {};
    }
    // Models a group that ended by itself: later signals to this pid get ESRCH without any signal
    // having killed it.
    void mark_gone(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        gone_.insert(pid);
    }
    std::vector<std::pair<std::int32_t, ProcessGroupSignal>> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    std::mutex mutex_;
    std::set<std::int32_t> gone_;
    std::vector<std::pair<std::int32_t, ProcessGroupSignal>> sent_;
};

// Records every event the manager delivers, in delivery order. The records live as long as the
// manager's listeners, so a delivery still running on a manager thread after the test has finished
// never touches freed memory.
class EventRecorder {
  public:
    struct Entry {
        enum class Kind { Data, Status, Removed, KickoffTimeout } kind;
        std::string terminal_id;
        std::string data;                          // Data
        std::optional<TerminalDescriptor> status;  // Status
        // Empty for KickoffTimeout entries, whose listener receives no workstation.
        std::string workstation_id;
    };

    // Each listener captures its own copy of the shared pointer rather than this, so the records
    // outlive the recorder for as long as the manager keeps the listeners.
    explicit EventRecorder(PtyManager& manager) : records_(std::make_shared<Records>()) {
        auto records = records_;
        manager.add_data_listener([records](const TerminalDataEvent& event) {
            records->add(
                {Entry::Kind::Data, event.terminal_id, event.data, std::nullopt, event.workstation_id});
        });
        manager.add_status_listener([records](const TerminalDescriptor& descriptor) {
            records->add({Entry::Kind::Status, descriptor.id, {}, descriptor, descriptor.workstation_id});
        });
        manager.add_removed_listener([records](const std::string& id, const std::string& workstation) {
            records->add({Entry::Kind::Removed, id, {}, std::nullopt, workstation});
        });
        manager.add_kickoff_timeout_listener([records](const std::string& id) {
            records->add({Entry::Kind::KickoffTimeout, id, {}, std::nullopt, {}});
        });
    }

    // A copy taken under the lock, safe to iterate while deliveries continue.
    std::vector<Entry> entries() {
        std::lock_guard lock(records_->mutex);
        return records_->entries;
    }

    // All output of a terminal so far, joined.
    std::string output(const std::string& id) {
        std::lock_guard lock(records_->mutex);
        return joined_output(records_->entries, id);
    }

    // Status snapshots of one terminal in delivery order, so a test can check the sequence of
    // transitions, not only the latest.
    std::vector<TerminalDescriptor> statuses(const std::string& id) {
        std::lock_guard lock(records_->mutex);
        std::vector<TerminalDescriptor> found;
        for (const auto& entry : records_->entries) {
            if (entry.kind == Entry::Kind::Status && entry.terminal_id == id)
                found.push_back(*entry.status);
        }
        return found;
    }

    std::size_t count(Entry::Kind kind, const std::string& id) {
        std::lock_guard lock(records_->mutex);
        return static_cast<std::size_t>(
            std::count_if(records_->entries.begin(), records_->entries.end(),
                          [&](const Entry& entry) { return entry.kind == kind && entry.terminal_id == id; }));
    }

    // Waits until `condition` holds over the entries recorded so far.
    bool wait_for(const std::function<bool(const std::vector<Entry>&)>& condition,
                  std::chrono::milliseconds patience = kPatience) {
        // The condition runs with the records mutex held, so it must not call the recorder's own
        // methods, which lock the same mutex; the result is false when patience runs out before
        // the condition holds.
        std::unique_lock lock(records_->mutex);
        return records_->changed.wait_for(lock, patience, [&] { return condition(records_->entries); });
    }

    bool wait_for_output(const std::string& id, std::string_view needle) {
        return wait_for([&](const std::vector<Entry>& entries) {
            // Joins all data seen so far before searching, so a needle split across two deliveries
            // is still found.
            return joined_output(entries, id).find(needle) != std::string::npos;
        });
    }

    bool wait_for_status(const std::string& id,
                         const std::function<bool(const TerminalDescriptor&)>& condition) {
        return wait_for([&](const std::vector<Entry>& entries) {
            // True as soon as any status ever recorded for the terminal matched, even if a later
            // status differs.
            return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
                return entry.kind == Entry::Kind::Status && entry.terminal_id == id &&
                       condition(*entry.status);
            });
        });
    }

  private:
    struct Records {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Entry> entries;

        // Notifies after releasing the lock, so woken waiters do not immediately block on the
        // mutex still held here.
        void add(Entry entry) {
            {
                std::lock_guard lock(mutex);
                entries.push_back(std::move(entry));
            }
            changed.notify_all();
        }
    };

    // Callers already hold the records mutex; this helper takes no lock of its own.
    static std::string joined_output(const std::vector<Entry>& entries, const std::string& id) {
        std::string joined;
        for (const auto& entry : entries) {
            if (entry.kind == Entry::Kind::Data && entry.terminal_id == id)
                joined += entry.data;
        }
        return joined;
    }

    std::shared_ptr<Records> records_;
};

}  // namespace travik::pty::testing_support

namespace travik::pty {
// Statuses by name in test failures.
inline void PrintTo(TerminalStatus status, std::ostream* out) {
    *out << status_text(status);
}
}  // namespace travik::pty

namespace travik::pty::testing_support {

// Names a table case by its `name` in test listings, instead of a dump of its bytes.
template <typename Case>
requires requires(const Case& c) {
    // Restricts this overload to case types whose name converts to std::string, so other types
    // keep gtest's default printing.
    std::string(c.name);
}
void PrintTo(const Case& test_case, std::ostream* out) {
    *out << test_case.name;
}

// A terminal as the tests open it: its descriptor as planned, the prompt to type once it is ready and the
// command that starts its program.
struct Opening {
    TerminalDescriptor descriptor;
    std::string kickoff_prompt;
    PtySpawnCommand command;
};

// The command runs /bin/true, a program that exits at once, so tests that only need a terminal's
// lifecycle get a quick exit unless they replace it.
inline Opening opening_named(std::string name, std::string workstation = "ws-1") {
    Opening opening;
    opening.descriptor.name = std::move(name);
    opening.descriptor.cli_id = "claude";
    opening.descriptor.workstation_id = std::move(workstation);
    opening.command.program = "/bin/true";
    return opening;
}

// Reserves and starts a terminal, every admission granted.
inline Result<TerminalDescriptor> open_terminal(PtyManager& manager, Opening opening,
                                                std::function<void()> after_exit = nullptr) {
    // Grants both the reservation and the start admission unconditionally.
    const AdmissionCheck admit = [](const SpawnAdmission&) { return Result<void>(); };
    // The descriptor goes into the reservation and the command into the start; the start uses the
    // id the reservation returned.
    const std::string id = TRAVIK_TRY(manager.reserve_terminal(std::move(opening.descriptor), admit));
    return manager.start_terminal(id, std::move(opening.command), std::move(opening.kickoff_prompt),
                                  std::move(after_exit), admit);
}

}  // namespace travik::pty::testing_support
