// The terminal manager: the registry and state owner of every agent terminal of the process.
//
// It registers terminals opened by `spawn`, keeps one `TerminalDescriptor` per terminal, receives each
// terminal's output and exit from the PTY runtime, watches the output for readiness and attention, types
// kickoff prompts and queued messages with echo checks, tears process groups down, and reports every change
// as an event to its listeners.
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
// - Callers of `spawn` and `when_terminations_settle` may block for long (the core, the teardowns): call
//   them from threads that may block, never from an async runtime's worker.
//
// Threads that enter: each terminal's reader (output, exit), the timer thread "travik-ptimers" (kickoff
// and delivery checks), the teardown threads "travik-k<pid>", and the callers.
#pragma once

#include <sys/types.h>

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
#include "travik/pty/contract.h"
#include "travik/pty/process_group.h"
#include "travik/pty/pty_process.h"
#include "travik/pty/scanners.h"
#include "travik/pty/timer.h"
#include "travik/pty/utf8_stream.h"

namespace travik::pty {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// What the terminals run with, fixed at creation: the tool folder, the defaults and the durations. The
// durations default to the values the application runs with; tests shorten them.
struct PtyManagerSettings {
    std::string bin_directory;              // put in front of every terminal's PATH
    std::string default_working_directory;  // for requests that name none
    // The environment every terminal starts from; absent means this process's own environment.
    std::optional<std::vector<EnvPair>> base_environment;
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
    std::shared_ptr<LaunchPlanner> launch_planner;  // required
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

// The folder the core created for a terminal's MCP material, and the identity it had when the core
// answered it, so that only that very folder is ever removed.
struct IsolatedDirectory {
    std::string path;
    bool identity_known = false;
    dev_t device = 0;
    ino_t inode = 0;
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

    std::optional<IsolatedDirectory> isolated_mcp_directory;
};

// A spawn between its checks and its registration: it holds its name (and, for an orchestrator, its
// workstation's orchestrator place) while it asks the core for the rest without the state lock.
struct SpawnReservation {
    std::string terminal_id;
    std::string name;
    std::string workstation_id;
    TerminalRole role = TerminalRole::Subagent;
};

struct ManagerState {
    std::vector<std::string> order;   // registration order; ids are never removed
    std::deque<ManagerEvent> events;  // waiting for `flush_events`
    std::map<std::string, ManagedTerminal, std::less<>> terminals;
    std::uint64_t next_terminal_number = 1;
    std::shared_ptr<ControlEnvironment> control_environment;
    bool shutting_down = false;                  // once true, spawns are refused
    std::vector<SpawnReservation> reservations;  // spawns asking the core, not registered yet

    ManagedTerminal* find(std::string_view id);
    const ManagedTerminal* find(std::string_view id) const;
    // Queues a status event with a copy of the terminal's descriptor.
    void queue_status(const ManagedTerminal& terminal);
};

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

    // The options' spawner, signaller and launch planner must be set.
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

    // Installs the control environment put into later terminals' environments.
    void set_control_environment(std::shared_ptr<ControlEnvironment> control);
    // Refuses every later spawn.
    void begin_shutdown();

    // Opens a terminal (checks, planning, environment, process) and answers its descriptor, or the
    // reason it was not opened. Blocks on the launch planner and the control environment, never while
    // holding the state lock: the name and the id are reserved under it first, and the terminal is
    // registered under it again, together with the start of its process. A control port carried by the
    // request must be recorded by the caller before.
    Result<TerminalDescriptor> spawn(const TerminalSpawnRequest& request);

    // Descriptors in registration order, exited ones included; with a filter only that workstation's.
    std::vector<TerminalDescriptor> list_terminals(std::optional<std::string_view> workstation_id);
    std::optional<TerminalDescriptor> find_terminal_by_id(std::string_view id);
    bool is_shutting_down();

    // The marks the core applies. Each answers the descriptor after it (none for an unknown id) and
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
    void create_kickoff_state(ManagedTerminal& terminal, std::string prompt, bool prompt_delivered_by_args);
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

// The child's environment, in first-set order (setting a name again replaces its value in place): the
// base environment (or this process's), the planner's cleaning variables unless the user's own agent
// configuration is inherited, the plan's variables, PATH with the tool folder in front,
// TRAVIK_TERMINAL_NAME, and with a control environment TRAVIK_CTL_PORT and TRAVIK_CTL_TOKEN.
std::vector<EnvPair> build_environment(const PtyManagerOptions& options, ControlEnvironment* control,
                                       const std::string& terminal_name, const std::string& terminal_id,
                                       const std::string& cli_id, bool inherit_user_cli_config,
                                       const std::vector<EnvPair>& plan_environment);

// The plan's arguments without a trailing empty argument that stood for an absent kickoff prompt.
std::vector<std::string> strip_empty_positional_prompt(std::vector<std::string> args,
                                                       bool kickoff_prompt_present);

}  // namespace travik::pty
