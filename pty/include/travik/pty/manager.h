// The terminal manager: the registry and state owner of every agent terminal of the process.
//
// It registers terminals and starts their programs, keeps one `TerminalDescriptor` per terminal, receives
// each terminal's output and exit from the PTY runtime, watches the output for readiness and attention,
// types kickoff prompts and queued messages with echo checks, tears process groups down, and reports every
// change as an event to its listeners.
//
// It is the mechanism and decides nothing for the application: whether a terminal may open (names,
// roles, the shutdown) is the caller's `AdmissionCheck`, what it runs is the caller's command, and what it
// leaves behind is the caller's `after_exit` job; the texts it writes into a terminal are its own English
// notices, and the one its options give.
//
// Threading contract:
// - All terminal state lives in one `ManagerState` behind the state lock. Only the pty library takes that
//   lock (its own sources and tests reach it through `ManagerInternals`, src/manager_internals.h): every
//   public operation takes it itself, briefly, and none holds it while it waits for anything.
// - Operations queue events under the state lock and deliver them after releasing it. At most one thread
//   delivers at a time, in queue order; a caller that finds another thread delivering returns at once, and
//   that thread delivers its events too. Every public operation that changes something delivers the events
//   it queued before it returns (or leaves them to the thread already delivering).
// - Listener callbacks run with only the flush gate held: they may query the manager or write to
//   terminals, but must not wait for another thread's `flush_events`.
// - Lock order: the state lock may be held while taking the pending-terminations lock, the timer
//   scheduler's lock and a process handle's locks; never together with the listener lock.
// - `start_terminal` starts a process under the state lock (a fork and an exec, briefly);
//   `when_terminations_settle` may block for long (the teardowns): call it from a thread that may block,
//   never from an async runtime's worker.
//
// Threads that enter: each terminal's reader (output, exit), the timer thread "travik-ptimers" (kickoff
// and delivery checks), the teardown threads "travik-k<pid>", and the callers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "travik/base/result.h"
#include "travik/base/utf8.h"
#include "travik/pty/contract.h"
#include "travik/pty/process_group.h"
#include "travik/pty/pty_process.h"
#include "travik/pty/scanners.h"
#include "travik/pty/timer.h"

namespace travik::pty {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// The durations the terminals run with, fixed at creation. They default to the values the application runs
// with; tests shorten them.
struct PtyManagerSettings {
    Duration echo_quiet_period = std::chrono::milliseconds(120);
    Duration echo_timeout = std::chrono::seconds(2);
    Duration echo_max_wait = std::chrono::seconds(2);
    std::uint32_t max_delivery_attempts = 3;
    Duration terminate_grace = std::chrono::seconds(2);
    Duration kill_grace = std::chrono::seconds(2);
    Duration probe_interval = std::chrono::milliseconds(50);
    Duration kickoff_quiet_period = std::chrono::milliseconds(400);
    Duration kickoff_min_age = std::chrono::milliseconds(200);
    Duration kickoff_max_wait = std::chrono::seconds(5);
    Duration readiness_timeout = std::chrono::seconds(30);
    Duration delivery_poll_interval = std::chrono::milliseconds(40);
};

// The settings and the seams the manager works through.
struct PtyManagerOptions : PtyManagerSettings {
    std::shared_ptr<SpawnPtyProcess> spawner;       // required
    std::shared_ptr<SignalProcessGroup> signaller;  // required
    // Written into a terminal's output, as "\r\n[travik] {notice}\r\n", when its kickoff prompt is
    // abandoned because the program never became ready; nothing is written when it is empty.
    std::string readiness_notice;
};

// The raw bytes of one read of a terminal's output.
struct TerminalDataEvent {
    std::string terminal_id;
    std::string data;
    std::string workstation_id;
};

struct TerminalStatusEvent {
    TerminalDescriptor descriptor;  // a copy after the change
};

// Queued when a terminal's process has ended.
struct TerminalRemovedEvent {
    std::string terminal_id;
    std::string workstation_id;
};

using ManagerEvent = std::variant<TerminalDataEvent, TerminalStatusEvent, TerminalRemovedEvent>;

// What happens once a typed message was submitted (its Enter echoed).
class SubmitAction {
  public:
    enum class Kind : std::uint8_t { Nothing, MarkRunning, Notify };

    static SubmitAction nothing() { return SubmitAction(Kind::Nothing, {}); }
    // Moves the terminal to running (the kickoff prompt).
    static SubmitAction mark_running() { return SubmitAction(Kind::MarkRunning, {}); }
    // Runs the callback once, on the thread that settles the delivery, with no manager lock held.
    static SubmitAction notify(std::function<void()> callback) {
        return SubmitAction(Kind::Notify, std::move(callback));
    }

    Kind kind() const { return kind_; }
    std::function<void()> take_callback() { return std::move(callback_); }

  private:
    SubmitAction(Kind kind, std::function<void()> callback) : kind_(kind), callback_(std::move(callback)) {}
    Kind kind_;
    std::function<void()> callback_;
};

struct OutgoingMessage {
    std::string text;
    SubmitAction action;
};

enum class KickoffPhase : std::uint8_t { NotNeeded, Pending, Finished };

struct KickoffState {
    std::string prompt;
    Clock::time_point spawned_at;
    Clock::time_point last_output_at;
    std::optional<TimerHandle> quiet_timer;
    std::optional<TimerHandle> busy_probe_timer;
    std::optional<TimerHandle> readiness_timer;
};

struct ManagedTerminal {
    TerminalDescriptor descriptor;
    std::unique_ptr<PtyProcessHandle> handle;

    // Readiness and attention.
    bool paste_ready = false;
    ReadinessScanner readiness;
    AttentionScanner attention;

    KickoffPhase kickoff = KickoffPhase::NotNeeded;
    KickoffState kickoff_state;  // meaningful while Pending

    // Message delivery.
    std::deque<OutgoingMessage> outgoing;
    std::optional<OutgoingMessage> in_flight;
    std::optional<Clock::time_point> delivery_started_at;  // present exactly while a delivery is in flight
    Clock::time_point last_activity_at;
    std::uint32_t delivery_attempts = 0;
    bool submitted = false;
    bool output_seen = false;
    std::optional<TimerHandle> poll_timer;

    // Teardown.
    bool termination_started = false;
    bool group_gone = false;
    bool io_shut_down = false;

    // The status to return to when standby ends; none at registration.
    std::optional<TerminalStatus> resume_status;

    // Runs once, after the process has ended, with no lock of the manager held.
    std::function<void()> after_exit;
};

struct ManagerState {
    std::vector<std::string> order;   // registration order; ids are never removed
    std::deque<ManagerEvent> events;  // waiting for `flush_events`
    std::map<std::string, ManagedTerminal, std::less<>> terminals;
    std::uint64_t next_terminal_number = 1;
    bool shutting_down = false;  // once true, admission checks see it and refuse spawns
    // Terminals whose id is drawn and whose start is still being prepared (their descriptors, id set).
    std::vector<TerminalDescriptor> reservations;

    ManagedTerminal* find(std::string_view id);
    const ManagedTerminal* find(std::string_view id) const;
    // Queues a status event with a copy of the terminal's descriptor.
    void queue_status(const ManagedTerminal& terminal);
};

// What a spawn's admission check sees, under the state lock: whether the shutdown began, and the
// terminals of the workstation it opens in: the registered ones in registration order (exited ones too),
// then the ones reserved by spawns still being prepared. Valid only during the check.
struct SpawnAdmission {
    bool shutting_down = false;
    std::vector<const TerminalDescriptor*> workstation_terminals;
};

// Decides under the state lock whether a terminal may open; its error text is the spawn's failure. It must
// not call into the manager.
using AdmissionCheck = std::function<Result<void>(const SpawnAdmission&)>;

// The count of running teardowns; shared with the teardown threads so that they can lower it after
// letting go of the manager.
struct PendingTerminations {
    std::mutex mutex;
    std::condition_variable settled;
    std::uint32_t count = 0;

    void start_one();
    void finish_one();
};

class PtyManager : public std::enable_shared_from_this<PtyManager> {
    struct PassKey {};

  public:
    using DataListener = std::function<void(const TerminalDataEvent&)>;
    using StatusListener = std::function<void(const TerminalDescriptor&)>;
    using RemovedListener =
        std::function<void(const std::string& terminal_id, const std::string& workstation_id)>;
    using KickoffTimeoutListener = std::function<void(const std::string& terminal_id)>;

    // The options' spawner and signaller must be set.
    static std::shared_ptr<PtyManager> create(PtyManagerOptions options);
    PtyManager(PassKey, PtyManagerOptions options);
    ~PtyManager();
    PtyManager(const PtyManager&) = delete;
    PtyManager& operator=(const PtyManager&) = delete;

    const PtyManagerOptions& options() const { return options_; }

    // Listeners, called in registration order; there is no removal.
    std::uint64_t add_data_listener(DataListener listener);
    std::uint64_t add_status_listener(StatusListener listener);
    std::uint64_t add_removed_listener(RemovedListener listener);
    std::uint64_t add_kickoff_timeout_listener(KickoffTimeoutListener listener);

    // Marks the manager as shutting down, for good: admission checks see it (`SpawnAdmission`).
    void begin_shutdown();

    // Opening a terminal takes two steps, so that the caller can prepare its start without the state lock
    // (questions that take long, its environment) while the terminal's place is held:
    // - `reserve_terminal` runs `check` under the state lock; when it passes, draws the next id
    //   ("terminal-<n>", never reused) and keeps `planned` with that id among the reservations, which later
    //   checks of the same workstation see.
    // - `start_terminal` takes the reservation back, runs `check` again under the state lock (the
    //   reservation no longer counted), starts the command and registers the terminal with the reserved
    //   descriptor, status starting, and announces it before it returns. A non-empty `kickoff_prompt` is
    //   typed once the program is ready; `after_exit` runs once after its process ended. A refusal or a
    //   failure to start answers its text and registers nothing; the id stays used.
    Result<std::string> reserve_terminal(TerminalDescriptor planned, const AdmissionCheck& check);
    Result<TerminalDescriptor> start_terminal(const std::string& reserved_id, PtySpawnCommand command,
                                              std::string kickoff_prompt, std::function<void()> after_exit,
                                              const AdmissionCheck& check);

    // Descriptors in registration order, exited ones included; with a filter only that workstation's.
    std::vector<TerminalDescriptor> list_terminals(std::optional<std::string_view> workstation_id);
    std::optional<TerminalDescriptor> find_terminal_by_id(std::string_view id);
    bool is_shutting_down();

    // Lifecycle marks. Each answers the descriptor after it (none for an unknown id) and
    // delivers the events it queued.
    // Ends standby: back to the status it held before (running when none was kept).
    std::optional<TerminalDescriptor> resume(std::string_view id);
    // Running now: from standby at once, otherwise through the transition table.
    std::optional<TerminalDescriptor> mark_busy(std::string_view id);
    std::optional<TerminalDescriptor> mark_ready(std::string_view id);
    // Records why the terminal's program failed to start; a reason equal to the recorded one changes
    // nothing.
    std::optional<TerminalDescriptor> record_failure_reason(std::string_view id, std::string reason);

    // Queues a message for a live terminal; false (nothing queued) for an unknown, exited or torn-down
    // terminal.
    bool queue_message(std::string_view id, std::string text, SubmitAction action);

    // Types raw bytes into a live terminal and clears its attention request; unknown, exited and
    // torn-down terminals are ignored, a failed write only logged.
    void write_to_terminal(std::string_view id, std::string_view bytes);
    void resize_terminal(std::string_view id, std::uint16_t columns, std::uint16_t rows);

    // Applies the status transition table, then answers the descriptor; none for an unknown id.
    std::optional<TerminalDescriptor> mark_with_transition(std::string_view id, TerminalStatus target);

    // Ends the terminal's process group in the background: SIGTERM, SIGKILL after the grace, then give up.
    void kill_terminal(std::string_view id);
    // `kill_terminal` for every terminal, in registration order; returns before the groups are gone.
    void kill_all_terminals();
    // Waits, without a time limit, until no teardown is running.
    void when_terminations_settle();
    std::uint32_t pending_terminations();

    // Called by each terminal's PTY events receiver.
    void on_data(const std::string& id, std::string bytes);
    void on_exit(const std::string& id, std::int64_t code);

  private:
    friend class ManagerInternals;

    // The guard of the state lock.
    class LockedState {
      public:
        ManagerState& operator*() const { return *state_; }
        ManagerState* operator->() const { return state_; }
        void unlock() { lock_.unlock(); }

      private:
        friend class PtyManager;
        LockedState(std::mutex& mutex, ManagerState& state) : lock_(mutex), state_(&state) {}
        std::unique_lock<std::mutex> lock_;
        ManagerState* state_;
    };

    // The state lock, and the operations that need it held by their caller.
    LockedState lock_state();
    // Delivers queued events (see the threading contract); called after the state lock was released.
    void flush_events();
    // Descriptors in registration order, exited ones included; with a filter only that workstation's.
    static std::vector<TerminalDescriptor> list_terminals_locked(
        const ManagerState& state, std::optional<std::string_view> workstation_id);
    // Applies the status transition table; true when applied.
    static bool transition_status(ManagerState& state, std::string_view id, TerminalStatus target);
    static void clear_attention_request(ManagerState& state, std::string_view id);
    static std::optional<TerminalDescriptor> mark_terminal_ready_locked(ManagerState& state,
                                                                        std::string_view id);
    // Queues a message to be typed into the terminal (dropped for an unknown id).
    void enqueue_message(ManagerState& state, std::string_view id, std::string text, SubmitAction action);

    // Replaced whole when a listener is added, so that a delivery takes a copy of the list by taking one
    // reference.
    template <typename Listener>
    struct ListenerList {
        using Entries = std::vector<std::pair<std::uint64_t, Listener>>;
        std::shared_ptr<const Entries> entries = std::make_shared<const Entries>();
    };

    void ingest_data_locked(ManagerState& state, const std::string& id, std::string bytes);
    // The kickoff's part of taking in output: a terminal without a prompt runs at its first output; a
    // pending kickoff waits for the output to go quiet again.
    void note_kickoff_output(ManagerState& state, ManagedTerminal& terminal, bool had_bytes,
                             Clock::time_point now);
    // Pending with timers when there is a prompt to type, else not needed.
    void create_kickoff_state(ManagedTerminal& terminal, std::string prompt);
    bool inject_kickoff_when_ready(ManagerState& state, const std::string& id);
    void observe_kickoff_output(const std::string& id);
    void probe_busy_output_readiness(const std::string& id);
    void readiness_timed_out(const std::string& id);

    void drain_outgoing_queue(ManagerState& state, const std::string& id);
    static bool write_delivery_step(ManagedTerminal& terminal, bool submit);
    void schedule_delivery_poll(ManagerState& state, const std::string& id);
    void check_delivery(const std::string& id);
    std::function<void()> settle_delivery(ManagerState& state, const std::string& id);

    void terminate_process_group(ManagerState& state, const std::string& id);
    static void maybe_shutdown_io(ManagerState& state, std::string_view id);
    static void clear_kickoff_timers(ManagedTerminal& terminal);
    void escalate_when_group_survives(std::int32_t pid, const std::string& id);

    // Runs `change(state, terminal)` under the state lock, then delivers what it queued; the descriptor
    // after it, none for an unknown id.
    template <typename Change>
    std::optional<TerminalDescriptor> change_terminal(std::string_view id, Change change);

    // Schedules `body(manager)` on the timer thread, holding the manager weakly.
    TimerHandle schedule(Duration delay, std::function<void(PtyManager&)> body);

    PtyManagerOptions options_;
    TimerScheduler timers_;

    std::mutex state_mutex_;
    ManagerState state_;

    std::mutex listeners_mutex_;
    std::uint64_t next_listener_id_ = 1;
    ListenerList<DataListener> data_listeners_;
    ListenerList<StatusListener> status_listeners_;
    ListenerList<RemovedListener> removed_listeners_;
    ListenerList<KickoffTimeoutListener> kickoff_timeout_listeners_;

    std::mutex flush_gate_;

    std::shared_ptr<PendingTerminations> pending_ = std::make_shared<PendingTerminations>();
};

}  // namespace travik::pty
