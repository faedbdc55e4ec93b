/*
 * Connects one pty manager, one output pipeline and one spawner to the core gateway and the web
 * UI. The manager's data, status, removal and kickoff-timeout events reach this runtime through
 * weak listeners. Each terminal's early decoded output is mirrored to the core, up to a fixed byte
 * limit, until the terminal is ready or exits. Every descriptor sent out is joined with the usage
 * and resolved default model stored here, each under its own mutex. Operations are mostly passed
 * straight to the manager. `start` must be used so that the listeners get wired once a shared
 * pointer owns the runtime.
 */
#include "travik/terminals/runtime.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/base/utf8.h"
#include "travik/pty/process_group.h"

namespace travik::terminals {
namespace {

// The core hears a terminal's first output until the terminal is ready; no more than this many bytes of
// its text.
constexpr std::uint64_t kStartupMirrorLimit = 16'384;

// What the user reads in a terminal whose program never signalled that it is ready for its kickoff prompt.
std::string readiness_notice(Duration readiness_timeout) {
    // `duration_cast` truncates toward zero, so a 1500 ms timeout is reported as 1 s and anything
    // under one second as 0 s.
    return fmt::format(
        "O CLI não sinalizou prontidão em {} s — o kickoff não foi enviado. Cole o prompt manualmente ou "
        "reabra o terminal.",
        std::chrono::duration_cast<std::chrono::seconds>(readiness_timeout).count());
}

pty::PtyManagerOptions manager_options(const pty::PtyManagerSettings& settings) {
    pty::PtyManagerOptions options;
    // Assigning through the base-class reference copies only the `PtyManagerSettings` part; the
    // fields assigned below are filled here.
    static_cast<pty::PtyManagerSettings&>(options) = settings;
    options.spawner = std::make_shared<pty::RealPtySpawner>();
    options.signaller = std::make_shared<pty::RealProcessGroupSignaller>();
    options.readiness_notice = readiness_notice(settings.readiness_timeout);
    return options;
}

}  // namespace

// Listeners are wired only after `make_shared` returns because `weak_from_this` yields nothing
// until a shared pointer owns the object, so the constructor cannot do it. `PassKey` routes every
// construction through here.
std::shared_ptr<TerminalRuntime> TerminalRuntime::start(std::shared_ptr<rpc::SidecarGateway> gateway,
                                                        TerminalRuntimeConfig config) {
    auto runtime = std::make_shared<TerminalRuntime>(PassKey{}, std::move(gateway), std::move(config));
    runtime->wire_manager_listeners();
    return runtime;
}

TerminalRuntime::TerminalRuntime(PassKey, std::shared_ptr<rpc::SidecarGateway> gateway,
                                 TerminalRuntimeConfig config)
    : pipeline_(terminal_io::TerminalOutputPipeline::start()),
      control_port_(std::make_shared<ControlPortCell>()),
      gateway_(std::move(gateway)) {
    // `manager_options` reads `config` before the move on the next line turns it into
    // `SpawnSettings`; swapping these two lines would hand the manager moved-from settings.
    manager_ = pty::PtyManager::create(manager_options(config));
    SpawnSettings spawn_settings = std::move(config);
    // The launch planner and the control environment share this runtime's gateway, and the control
    // environment also shares the port cell that `spawn_terminal` updates.
    spawner_ = std::make_unique<TerminalSpawner>(
        manager_, std::move(spawn_settings), std::make_shared<RpcLaunchPlanner>(gateway_),
        std::make_shared<RpcControlEnvironment>(gateway_, control_port_));
}

TerminalRuntime::~TerminalRuntime() = default;

// Installs the emitter once. An empty emitter or a second install returns false and leaves the
// first in place. The mutex only serialises installers; readers take the pointer published with
// release ordering. The owning storage is never replaced, so the pointer stays valid for the
// runtime's life.
bool TerminalRuntime::install_ui_emitter(UiEmitter emitter) {
    if (!emitter)
        return false;
    std::lock_guard lock(ui_emitter_mutex_);
    if (ui_emitter_storage_)
        return false;
    ui_emitter_storage_ = std::make_unique<const UiEmitter>(std::move(emitter));
    ui_emitter_.store(ui_emitter_storage_.get(), std::memory_order_release);
    return true;
}

void TerminalRuntime::emit_to_ui(const std::string& event, Json payload) const {
    // Before an emitter is installed, UI events are silently dropped.
    if (const UiEmitter* emitter = ui_emitter_.load(std::memory_order_acquire))
        (*emitter)(event, std::move(payload));
}

// ---- Listeners --------------------------------------------------------------------------------------

void TerminalRuntime::wire_manager_listeners() {
    // The pipeline takes each event first, so an exit's last output is queued before it is announced.
    terminal_io::connect_manager(*manager_, pipeline_);
    // Weak capture keeps the manager's listeners from owning the runtime that owns the manager.
    // Events that arrive after the runtime is gone are ignored.
    std::weak_ptr<TerminalRuntime> weak = weak_from_this();
    manager_->add_data_listener([weak](const pty::TerminalDataEvent& event) {
        if (auto runtime = weak.lock())
            runtime->on_data(event);
    });
    manager_->add_status_listener([weak](const pty::TerminalDescriptor& descriptor) {
        if (auto runtime = weak.lock())
            runtime->on_status(descriptor);
    });
    manager_->add_removed_listener([weak](const std::string& terminal_id, const std::string& workstation_id) {
        if (auto runtime = weak.lock())
            runtime->on_removed(terminal_id, workstation_id);
    });
    manager_->add_kickoff_timeout_listener([weak](const std::string& terminal_id) {
        if (auto runtime = weak.lock())
            runtime->on_kickoff_timeout(terminal_id);
    });
}

// Idempotent: only the first close of an id takes it out of the open count, and only if it was
// counted in `mirrored`. The limit path in `on_data` inserts into `closed` itself, so a later call
// here does not decrement a second time.
void TerminalRuntime::close_startup_mirror(const std::string& terminal_id) {
    std::lock_guard lock(mirror_mutex_);
    if (!startup_mirror_.closed.insert(terminal_id).second)
        return;
    if (startup_mirror_.mirrored.count(terminal_id) > 0)
        open_mirrors_.fetch_sub(1);
}

void TerminalRuntime::on_data(const pty::TerminalDataEvent& event) {
    // Every terminal's mirror opens at its first status event, which comes before any output of it: with
    // none open, output costs the mirror nothing.
    if (open_mirrors_.load() == 0)
        return;
    // Worked trace: the first event reads from offset 0 up to 16384 bytes. A complete 1000-byte
    // read sets the count to 1000, so the next event reads from 1000 up to 15384 bytes. Once the
    // count reaches the limit, the following event closes the mirror without reading.
    std::uint64_t mirrored = 0;
    {
        std::lock_guard lock(mirror_mutex_);
        if (startup_mirror_.closed.count(event.terminal_id) > 0)
            return;
        // Opens the mirror here as well if output ever arrives before any status event, so the
        // open count stays matched with `close_startup_mirror`.
        const auto [entry, opened] = startup_mirror_.mirrored.try_emplace(event.terminal_id, 0);
        if (opened)
            open_mirrors_.fetch_add(1);
        if (entry->second >= kStartupMirrorLimit) {
            startup_mirror_.closed.insert(event.terminal_id);
            open_mirrors_.fetch_sub(1);
            return;
        }
        mirrored = entry->second;
    }
    // The mirror reads the text the pipeline decoded, from where it stopped: the pipeline took this read
    // before this listener was called, and the manager delivers one event at a time, so nothing else moves
    // the mirror's offset meanwhile.
    auto read = pipeline_->read_text(event.terminal_id, mirrored, kStartupMirrorLimit - mirrored);
    {
        std::lock_guard lock(mirror_mutex_);
        auto& count = startup_mirror_.mirrored[event.terminal_id];
        // Text the pipeline no longer holds, or a character that does not fit under the limit, ends what
        // the core can be given.
        count = read && read->complete ? mirrored + read->text.size() : kStartupMirrorLimit;
    }
    // Nothing is sent when the pipeline had no text or no read, but the count above has already
    // been updated.
    if (!read || read->text.empty())
        return;
    gateway_->emit_detached("terminal.startupOutput",
                            Json{{"terminalId", event.terminal_id}, {"data", std::move(read->text)}});
}

// The first status opens a terminal's mirror unless it was closed before. A status that is already
// ready or exited closes the mirror again right away, leaving the open count unchanged.
void TerminalRuntime::on_status(const pty::TerminalDescriptor& descriptor) {
    const bool exited = descriptor.status == pty::TerminalStatus::Exited;
    {
        std::lock_guard lock(mirror_mutex_);
        if (startup_mirror_.closed.count(descriptor.id) == 0 &&
            startup_mirror_.mirrored.try_emplace(descriptor.id, 0).second) {
            open_mirrors_.fetch_add(1);
        }
    }
    if (exited || descriptor.ready)
        close_startup_mirror(descriptor.id);
    // The announcement follows the mirror update, so a ready terminal's mirror is closed before
    // anyone hears it is ready.
    announce_status(descriptor_with_core_findings(descriptor));
}

void TerminalRuntime::announce_status(const TerminalDescriptorWire& descriptor) {
    // The web UI and the core read one shape, whichever change caused the announcement.
    Json payload = Json{{"descriptor", descriptor.to_json()}};
    // The UI receives a copy of the payload; the original is then moved to the core.
    emit_to_ui("terminal:status", payload);
    gateway_->emit_detached("terminal.status", std::move(payload));
}

void TerminalRuntime::on_removed(const std::string& terminal_id, const std::string& workstation_id) {
    {
        std::lock_guard lock(usage_mutex_);
        // Only the usage is dropped on removal; the core is told through a detached emit.
        usage_.erase(terminal_id);
    }
    gateway_->emit_detached("terminal.removed",
                            Json{{"terminalId", terminal_id}, {"workstationId", workstation_id}});
}

void TerminalRuntime::on_kickoff_timeout(const std::string& terminal_id) {
    gateway_->emit_detached("terminal.kickoffReadinessTimeout", Json{{"terminalId", terminal_id}});
}

// ---- Queries ----------------------------------------------------------------------------------------

TerminalDescriptorWire TerminalRuntime::descriptor_with_core_findings(
    const pty::TerminalDescriptor& descriptor) const {
    // The two mutexes are taken one after the other and never nested, so no lock order between
    // them has to be kept.
    TerminalDescriptorWire wire{descriptor};
    {
        std::lock_guard lock(usage_mutex_);
        if (const auto it = usage_.find(descriptor.id); it != usage_.end())
            wire.usage = it->second;
    }
    {
        std::lock_guard lock(resolved_mutex_);
        if (const auto it = resolved_defaults_.find(descriptor.id); it != resolved_defaults_.end())
            wire.resolved_default = it->second;
    }
    return wire;
}

std::vector<TerminalDescriptorWire> TerminalRuntime::list_terminals(
    std::optional<std::string_view> workstation_id) {
    const std::vector<pty::TerminalDescriptor> listed = manager_->list_terminals(workstation_id);
    std::vector<TerminalDescriptorWire> out;
    out.reserve(listed.size());
    for (const auto& descriptor : listed)
        out.push_back(descriptor_with_core_findings(descriptor));
    return out;
}

std::optional<pty::TerminalDescriptor> TerminalRuntime::find_terminal_by_id(std::string_view terminal_id) {
    return manager_->find_terminal_by_id(terminal_id);
}

TerminalBacklogWire TerminalRuntime::backlog(const std::string& terminal_id) const {
    const auto snapshot = pipeline_->backlog_snapshot(terminal_id);
    // An id the pipeline does not know yields an empty backlog rather than an error.
    if (!snapshot)
        return {};
    // The pipeline keeps decoded text: the snapshot is valid UTF-8 as it is.
    return TerminalBacklogWire{snapshot->data(), snapshot->end_offset()};
}

// ---- Operations -------------------------------------------------------------------------------------

Result<TerminalDescriptorWire> TerminalRuntime::spawn_terminal(const TerminalSpawnRequest& request,
                                                               std::optional<std::uint16_t> control_port) {
    // The port is stored before spawning so the control environment, which shares `control_port_`,
    // can give the new terminal the current port.
    if (control_port)
        set_control_port(*control_port);
    auto descriptor = spawner_->spawn(request);
    if (!descriptor.ok())
        return std::move(descriptor).error();
    return descriptor_with_core_findings(descriptor.value());
}

WriteMessageOutcome TerminalRuntime::write_message(const std::string& terminal_id, std::string_view message,
                                                   std::optional<std::string> submit_token) {
    // Cleaning collapses control runs into one space, so a message is rejected here only when it
    // was empty. For example, "\n" becomes " " and is queued.
    std::string cleaned = clean_message(message);
    if (cleaned.empty())
        return WriteMessageOutcome::Rejected;
    std::function<void()> notice;
    if (submit_token) {
        // The notice captures its own gateway pointer and token, so it can run after this call has
        // returned.
        notice = [gateway = gateway_, token = std::move(*submit_token)] {
            gateway->emit_detached("terminal.messageSubmitted", Json{{"submitToken", token}});
        };
    }
    const bool queued = manager_->queue_message(
        terminal_id, std::move(cleaned),
        notice ? pty::SubmitAction::notify(std::move(notice)) : pty::SubmitAction::nothing());
    return queued ? WriteMessageOutcome::Queued : WriteMessageOutcome::Rejected;
}

std::optional<TerminalDescriptorWire> TerminalRuntime::mark(const std::string& terminal_id,
                                                            MarkTransition transition,
                                                            std::optional<std::string> failure_reason) {
    using pty::TerminalStatus;
    std::optional<pty::TerminalDescriptor> descriptor;
    switch (transition) {
        case MarkTransition::Done:
            // Done is recorded as the manager's Idle status.
            descriptor = manager_->mark_with_transition(terminal_id, TerminalStatus::Idle);
            break;
        case MarkTransition::Standby:
            descriptor = manager_->mark_with_transition(terminal_id, TerminalStatus::Standby);
            break;
        case MarkTransition::Resume:
            descriptor = manager_->resume(terminal_id);
            break;
        case MarkTransition::Busy:
            descriptor = manager_->mark_busy(terminal_id);
            break;
        case MarkTransition::Ready:
            descriptor = manager_->mark_ready(terminal_id);
            break;
        case MarkTransition::SpawnFailed:
            // A spawn failure without a reason is recorded with an empty string.
            descriptor = manager_->record_failure_reason(terminal_id, failure_reason.value_or(std::string()));
            break;
    }
    // The manager returned no descriptor, most likely an unknown id, so nothing is decorated or
    // announced.
    if (!descriptor)
        return std::nullopt;
    return descriptor_with_core_findings(*descriptor);
}

TerminalDescriptorWire TerminalRuntime::publish_descriptor(const pty::TerminalDescriptor& descriptor) {
    auto wire = descriptor_with_core_findings(descriptor);
    announce_status(wire);
    return wire;
}

std::optional<TerminalDescriptorWire> TerminalRuntime::set_usage(const std::string& terminal_id,
                                                                 TerminalSessionUsageWire usage) {
    // Unknown or exited terminals take no usage. The descriptor is fetched before storing, but the
    // decoration in `publish_descriptor` reads the store afresh, so the new usage is included.
    const auto descriptor = manager_->find_terminal_by_id(terminal_id);
    if (!descriptor || descriptor->status == pty::TerminalStatus::Exited)
        return std::nullopt;
    {
        std::lock_guard lock(usage_mutex_);
        usage_.insert_or_assign(terminal_id, std::move(usage));
    }
    return publish_descriptor(*descriptor);
}

std::optional<TerminalDescriptorWire> TerminalRuntime::set_resolved_default_runtime(
    const std::string& terminal_id, TerminalResolvedDefaultRuntimeWire resolved) {
    const auto descriptor = manager_->find_terminal_by_id(terminal_id);
    if (!descriptor || descriptor->status == pty::TerminalStatus::Exited)
        return std::nullopt;
    // Only a terminal started on the default model and effort has a default to resolve.
    if (descriptor->model || descriptor->effort)
        return std::nullopt;
    // A resolution that names neither a model nor an effort adds nothing and is refused.
    if (!resolved.model && !resolved.effort)
        return std::nullopt;
    {
        std::lock_guard lock(resolved_mutex_);
        resolved_defaults_.insert_or_assign(terminal_id, std::move(resolved));
    }
    return publish_descriptor(*descriptor);
}

void TerminalRuntime::write_to_terminal(std::string_view terminal_id, std::string_view bytes) {
    manager_->write_to_terminal(terminal_id, bytes);
}

void TerminalRuntime::resize_terminal(std::string_view terminal_id, std::uint16_t columns,
                                      std::uint16_t rows) {
    manager_->resize_terminal(terminal_id, columns, rows);
}

void TerminalRuntime::kill_terminal(std::string_view terminal_id) {
    manager_->kill_terminal(terminal_id);
}

void TerminalRuntime::kill_workstation(const std::string& workstation_id) {
    // The list can include exited terminals; the manager receives a kill for each one listed.
    for (const auto& descriptor : manager_->list_terminals(workstation_id))
        manager_->kill_terminal(descriptor.id);
}

void TerminalRuntime::kill_all_terminals() {
    manager_->kill_all_terminals();
}

void TerminalRuntime::when_terminations_settle() {
    manager_->when_terminations_settle();
}

void TerminalRuntime::begin_shutdown() {
    manager_->begin_shutdown();
}

bool TerminalRuntime::is_shutting_down() {
    return manager_->is_shutting_down();
}

void TerminalRuntime::add_status_listener(pty::PtyManager::StatusListener listener) {
    manager_->add_status_listener(std::move(listener));
}

// Replaces each run of control characters (C0 bytes, DEL, and C1 characters encoded as C2 80 to C2
// 9F) with a single space and copies every other byte unchanged. For example, "a\r\n\tb" becomes
// "a b". A lone trailing C2 byte is kept, and no other UTF-8 check is made.
std::string clean_message(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    bool in_run = false;
    for (std::size_t i = 0; i < message.size();) {
        const auto byte = static_cast<unsigned char>(message[i]);
        std::size_t length = 0;  // bytes of a control character at i, 0 when there is none
        if (byte < 0x20 || byte == 0x7F) {
            length = 1;
        } else if (byte == 0xC2 && i + 1 < message.size()) {
            // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
            const auto next = static_cast<unsigned char>(message[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                length = 2;
        }
        if (length > 0) {
            // Only the first control character of a run emits the space; `in_run` suppresses the
            // rest until a normal byte resets it.
            if (!in_run)
                out.push_back(' ');
            in_run = true;
            i += length;
            continue;
        }
        in_run = false;
        out.push_back(message[i]);
        ++i;
    }
    return out;
}

}  // namespace travik::terminals
