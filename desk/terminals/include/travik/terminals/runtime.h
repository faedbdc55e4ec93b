// The terminal runtime: the one door of the shell's callers (the core's methods, the web UI's commands, the
// ordered shutdown) to the terminals. It holds the three parts that do the work and connects them:
// - the terminal manager (pty library, with its timer thread): terminals, their processes and statuses;
// - the output pipeline (terminal-io library, with its flush thread): the decoded output, its replay
//   backlog and the pull stream the web UI reads; the runtime connects it to the manager first, so it has
//   taken each event before anyone else hears of it;
// - the spawn flow (`TerminalSpawner`): what the core asks for when it opens a terminal.
// Of its own it keeps what the core reports about terminals (usage, resolved default model and effort, the
// control port), the start-up mirror, and the announcement of each terminal's changes to the web UI and the
// core.
//
// Built once per process by `start`, right after the `SidecarGateway` (which need not be started yet) and
// before the shutdown coordinator, and kept until the process ends.
//
// What goes where:
// - Each status change of a terminal reaches the core as "terminal.status" {"descriptor": D} and, once a
//   web UI emitter is installed, the web UI as "terminal:status" {"descriptor": D}, D being the terminal's
//   `TerminalDescriptorWire` with the core's findings merged in; `set_usage` and
//   `set_resolved_default_runtime` announce the descriptor they changed the same way.
// - Until a terminal is ready or exits, the core receives the first 16,384 bytes of its output text as
//   "terminal.startupOutput" {"terminalId", "data"}, one event per read that added text. The text is the
//   output pipeline's (UTF-8 decoded once, invalid bytes replaced): a character split between two reads
//   arrives whole with the second, and one that would cross the limit is left out.
// - A terminal whose process ended reaches the core as "terminal.removed" {"terminalId", "workstationId"};
//   a kickoff prompt abandoned for want of readiness as "terminal.kickoffReadinessTimeout" {"terminalId"}.
// - Output reaches the pull stream at most about 16 ms after it was read, or at once in 64 KiB batches.
//   Sending to the core never blocks: it goes through the gateway's detached events, whose failures are
//   only logged there.
//
// Threading contract:
// - `start` once, from any thread (the start-up sequence runs it on the main thread). Building the
//   manager starts its timer thread "travik-ptimers", building the pipeline its detached flush thread
//   "travik-tflush", which holds the pipeline only for one turn at a time and ends within about 250 ms
//   once nobody else holds it.
// - `spawn_terminal` blocks on the core (launch plans, control token), never holding the manager's state
//   lock while it waits, and `when_terminations_settle` blocks until the last teardown has ended: call them
//   from a thread that may block, never from an async worker.
// - Every other member may be called from any thread, an async worker included: each holds at most one
//   lock at a time, briefly, and none waits for the core or for a process.
// - Listeners run on the thread that delivers the manager's events (reader, timer, teardown or caller
//   threads); the web UI emitter is called there, with no lock of the runtime held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/pty/manager.h"
#include "travik/rpc/gateway.h"
#include "travik/terminal_io/pipeline.h"
#include "travik/terminals/launch_planner.h"
#include "travik/terminals/spawn.h"
#include "travik/terminals/wire.h"

namespace travik::terminals {

using Duration = std::chrono::nanoseconds;

// The terminal configuration, fixed by the start-up sequence: the tool folder put in front of PATH, the
// working folder for requests that name none (HOME), the environment every terminal starts from (the
// login-shell environment; absent means this process's own), then the durations, which tests shorten.
struct TerminalRuntimeConfig : SpawnSettings, pty::PtyManagerSettings {};

// Sends one named event with its payload to every page of the web UI. Must not block for long and must
// not fail: it reports a refusal itself.
using UiEmitter = std::function<void(const std::string& event, Json payload)>;

// The lifecycle marks the core applies to a terminal.
enum class MarkTransition : std::uint8_t { Done, Standby, Resume, Busy, Ready, SpawnFailed };

enum class WriteMessageOutcome : std::uint8_t { Queued, Rejected };

class TerminalRuntime : public std::enable_shared_from_this<TerminalRuntime> {
    struct PassKey {};

  public:
    // Builds the runtime over `gateway` (started later by the caller) and starts its threads. Failing to
    // start a thread is fatal; nothing else fails.
    static std::shared_ptr<TerminalRuntime> start(std::shared_ptr<rpc::SidecarGateway> gateway,
                                                  TerminalRuntimeConfig config);

    TerminalRuntime(PassKey, std::shared_ptr<rpc::SidecarGateway> gateway, TerminalRuntimeConfig config);
    ~TerminalRuntime();
    TerminalRuntime(const TerminalRuntime&) = delete;
    TerminalRuntime& operator=(const TerminalRuntime&) = delete;

    // The output pipeline the web UI reads.
    terminal_io::TerminalOutputPipeline& pipeline() { return *pipeline_; }
    const std::shared_ptr<rpc::SidecarGateway>& gateway() const { return gateway_; }

    // Offers the web UI emitter. The first offer fills the slot and answers true; later offers are
    // dropped (false). Status changes before the slot is filled do not reach the web UI.
    bool install_ui_emitter(UiEmitter emitter);
    bool has_ui_emitter() const { return ui_emitter_.load(std::memory_order_acquire) != nullptr; }

    // The control endpoint's port given to terminals spawned from now on (0 until the core reports it).
    void set_control_port(std::uint16_t port) { control_port_->set(port); }
    std::uint16_t control_port() const { return control_port_->get(); }

    // Opens a terminal: records a given port first (whatever happens next), then runs the manager's
    // spawn flow. The descriptor, or the flow's failure text unchanged. Blocks (see the contract).
    Result<TerminalDescriptorWire> spawn_terminal(const TerminalSpawnRequest& request,
                                                  std::optional<std::uint16_t> control_port);

    // The descriptor's wire form with the usage and the resolved default model and effort the core
    // reported for its id.
    TerminalDescriptorWire descriptor_with_core_findings(const pty::TerminalDescriptor& descriptor) const;
    // Every terminal (exited ones too) in registration order, or one workstation's.
    std::vector<TerminalDescriptorWire> list_terminals(std::optional<std::string_view> workstation_id);
    // The manager's record of one terminal; none for an unknown id.
    std::optional<pty::TerminalDescriptor> find_terminal_by_id(std::string_view terminal_id);
    // The replay backlog; an unknown id gives {"", 0}.
    TerminalBacklogWire backlog(const std::string& terminal_id) const;

    // Hands a message to the terminal's typed delivery, control characters cleaned (`clean_message`).
    // Rejected for an unknown, exited or torn-down terminal and for a message that cleans to nothing.
    // With a submit token, "terminal.messageSubmitted" {"submitToken"} is sent once the message was
    // typed and its Enter echoed; nothing is sent for a message that is abandoned.
    WriteMessageOutcome write_message(const std::string& terminal_id, std::string_view message,
                                      std::optional<std::string> submit_token);

    // Applies a mark and answers the descriptor after it (none for an unknown id). A failure reason is
    // used by `SpawnFailed` only (absent means the empty text).
    std::optional<TerminalDescriptorWire> mark(const std::string& terminal_id, MarkTransition transition,
                                               std::optional<std::string> failure_reason);

    // Store the core's facts about a live (not exited) terminal and publish its descriptor; none, and
    // nothing stored or sent, otherwise. The resolved default is stored only for a terminal launched
    // without its own model and effort, and only when the report names a model or an effort.
    std::optional<TerminalDescriptorWire> set_usage(const std::string& terminal_id,
                                                    TerminalSessionUsageWire usage);
    std::optional<TerminalDescriptorWire> set_resolved_default_runtime(
        const std::string& terminal_id, TerminalResolvedDefaultRuntimeWire resolved);

    // Types raw bytes into a live terminal and clears its attention request; resizes a live terminal.
    // Unknown, exited and torn-down terminals are ignored; a refusal of the terminal is only logged.
    void write_to_terminal(std::string_view terminal_id, std::string_view bytes);
    void resize_terminal(std::string_view terminal_id, std::uint16_t columns, std::uint16_t rows);

    // Start the teardown of terminals' process groups and return before the groups are gone: one
    // terminal, the workstation's (listed in one hold of the state lock), or every terminal, in
    // registration order. Closing and exited terminals are left alone.
    void kill_terminal(std::string_view terminal_id);
    void kill_workstation(const std::string& workstation_id);
    void kill_all_terminals();
    // Blocks, without a time limit, until no teardown is running (see the contract).
    void when_terminations_settle();
    // Refuses every later spawn; nothing else changes.
    void begin_shutdown();
    bool is_shutting_down();

    // Hears every status change of a terminal, after the runtime's own announcement of it.
    void add_status_listener(pty::PtyManager::StatusListener listener);

  private:
    struct StartupMirror {
        std::map<std::string, std::uint64_t, std::less<>> mirrored;  // bytes of text forwarded
        std::set<std::string, std::less<>> closed;
    };

    void wire_manager_listeners();
    void on_data(const pty::TerminalDataEvent& event);
    void on_status(const pty::TerminalDescriptor& descriptor);
    void on_removed(const std::string& terminal_id, const std::string& workstation_id);
    void on_kickoff_timeout(const std::string& terminal_id);

    void close_startup_mirror(const std::string& terminal_id);
    void emit_to_ui(const std::string& event, Json payload) const;
    // "terminal:status" to the web UI and "terminal.status" to the core, both {"descriptor": D}.
    void announce_status(const TerminalDescriptorWire& descriptor);
    // The announcement of `set_usage` and `set_resolved_default_runtime`, with the descriptor it sent.
    TerminalDescriptorWire publish_descriptor(const pty::TerminalDescriptor& descriptor);

    std::shared_ptr<pty::PtyManager> manager_;
    std::shared_ptr<terminal_io::TerminalOutputPipeline> pipeline_;
    std::shared_ptr<ControlPortCell> control_port_;
    std::shared_ptr<rpc::SidecarGateway> gateway_;
    std::unique_ptr<TerminalSpawner> spawner_;

    std::mutex mirror_mutex_;
    StartupMirror startup_mirror_;
    // Mirrors not closed yet: once every terminal's mirror is closed, output skips the mirror's lock.
    std::atomic<std::size_t> open_mirrors_{0};

    mutable std::mutex usage_mutex_;
    std::map<std::string, TerminalSessionUsageWire, std::less<>> usage_;

    mutable std::mutex resolved_mutex_;
    std::map<std::string, TerminalResolvedDefaultRuntimeWire, std::less<>> resolved_defaults_;

    // Set once: the emitter is kept in `ui_emitter_storage_` (written under its mutex) and published
    // through the atomic pointer, which readers load without a lock.
    std::mutex ui_emitter_mutex_;
    std::unique_ptr<const UiEmitter> ui_emitter_storage_;
    std::atomic<const UiEmitter*> ui_emitter_{nullptr};
};

// Replaces every run of control characters (U+0000 to U+001F and U+007F to U+009F) by one space; nothing
// is trimmed.
std::string clean_message(std::string_view message);

// Flush threads that have not ended yet (tests wait for zero, so that nothing of theirs outlives them).
using terminal_io::live_flush_threads;

}  // namespace travik::terminals
