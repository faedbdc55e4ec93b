/*
 * Joins the router and the pull stream under the stream's lock. Each producer call takes that lock
 * once, feeds the router and queues whatever it answers, data with a fresh backlog snapshot, then
 * wakes readers after releasing the lock. A detached flush thread, holding only a weak reference
 * and a shared FlushSignal, sleeps until the earliest batch deadline, or up to 250 ms on the
 * signal while no batch is pending, and publishes due batches the same way. Reads pass through the
 * stream and report their data bytes to the flood memory release.
 */
#include "travik/terminal_io/pipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "travik/base/diagnostics.h"
#include "travik/base/thread_name.h"
#include "travik/terminal_io/framing.h"

namespace travik::terminal_io {
namespace {

// How long the flush thread waits for output when no batch is pending.
constexpr auto kIdleFlushWait = std::chrono::milliseconds(250);

// Raised before each flush thread is created and lowered when its loop ends, so a thread that is
// still starting already counts.
std::atomic<std::size_t> g_live_flush_threads{0};

}  // namespace

// Wakes the flush thread when a batch opens while none was pending, and when the pipeline goes away.
struct TerminalOutputPipeline::FlushSignal {
    std::mutex mutex;
    std::condition_variable wake;
    // `pending` is set by `raise` and cleared after each idle wait; `stopping` is set only by the
    // destructor and never cleared.
    bool pending = false;
    bool stopping = false;

    void raise() {
        {
            std::lock_guard lock(mutex);
            pending = true;
        }
        wake.notify_one();
    }
};

std::shared_ptr<TerminalOutputPipeline> TerminalOutputPipeline::start(PipelineSettings settings) {
    // The allocator's limits are pinned before any output flows through the pipeline.
    keep_large_blocks_returnable();
    auto pipeline = std::make_shared<TerminalOutputPipeline>(PassKey{}, std::move(settings));
    g_live_flush_threads.fetch_add(1);
    try {
        // The thread gets only a weak pointer, so it never keeps the pipeline alive. The signal is
        // shared so the destructor can still wake it.
        std::thread(run_flush_thread, std::weak_ptr<TerminalOutputPipeline>(pipeline),
                    pipeline->flush_signal_)
            .detach();
    } catch (const std::system_error&) {
        // The count raised above is undone before aborting, since no thread will lower it.
        g_live_flush_threads.fetch_sub(1);
        travik::warn("[terminals] the terminal flush thread must start");
        std::abort();
    }
    return pipeline;
}

TerminalOutputPipeline::TerminalOutputPipeline(PassKey, PipelineSettings settings)
    : stream_(settings.stream),
      router_(settings.router),
      flush_signal_(std::make_shared<FlushSignal>()),
      memory_release_(std::move(settings.memory), settings.stream.ready_bytes) {}

// Only sets `stopping` and wakes the thread. The thread ends at its next `weak.lock()`, which
// fails from here on; a thread sleeping to a batch deadline ends once that deadline passes.
TerminalOutputPipeline::~TerminalOutputPipeline() {
    {
        std::lock_guard lock(flush_signal_->mutex);
        flush_signal_->stopping = true;
    }
    flush_signal_->wake.notify_all();
}

void connect_manager(pty::PtyManager& manager, const std::shared_ptr<TerminalOutputPipeline>& pipeline) {
    // Listeners hold the pipeline weakly, so events that arrive after it is gone are ignored.
    std::weak_ptr<TerminalOutputPipeline> weak = pipeline;
    manager.add_data_listener([weak](const pty::TerminalDataEvent& event) {
        if (const auto held = weak.lock())
            held->on_data(event.terminal_id, event.workstation_id, event.data);
    });
    manager.add_status_listener([weak](const pty::TerminalDescriptor& descriptor) {
        if (const auto held = weak.lock())
            held->on_status(descriptor.id, descriptor.workstation_id,
                            descriptor.status == pty::TerminalStatus::Exited);
    });
    manager.add_removed_listener([weak](const std::string& terminal_id, const std::string& workstation_id) {
        if (const auto held = weak.lock())
            held->on_removed(terminal_id, workstation_id);
    });
}

std::size_t live_flush_threads() {
    return g_live_flush_threads.load();
}

void TerminalOutputPipeline::register_locked(const std::string& terminal_id,
                                             const std::string& workstation_id) {
    // Only the first call registers, so a later call naming another workstation leaves the
    // terminal's workstation unchanged.
    if (!router_.knows(terminal_id))
        router_.register_terminal(terminal_id, workstation_id);
}

bool TerminalOutputPipeline::publish_locked(PullState& state, std::vector<OutgoingTerminalEvent> events) {
    bool queued = false;
    for (auto& event : events) {
        std::optional<BacklogSnapshot> snapshot;
        // The snapshot is taken after the router produced the event, so it already includes that
        // event's text.
        if (std::holds_alternative<DataEvent>(event))
            snapshot = router_.backlog_snapshot(terminal_id_of(event));
        // The push runs before `||`, so it is never skipped once `queued` is true.
        queued = stream_.push_locked(state, std::move(event), std::move(snapshot)) || queued;
    }
    return queued;
}

void TerminalOutputPipeline::on_data(const std::string& terminal_id, const std::string& workstation_id,
                                     std::string_view bytes) {
    bool queued = false;
    bool batch_opened = false;
    {
        auto state = stream_.lock_state();
        register_locked(terminal_id, workstation_id);
        // Comparing before and after shows whether this read opened the first pending batch.
        const bool was_idle = router_.coalescer().empty();
        queued = publish_locked(*state, router_.on_data(terminal_id, bytes, Clock::now()));
        batch_opened = was_idle && !router_.coalescer().empty();
    }
    if (queued)
        stream_.wake_readers();
    // Only a batch opened while none was pending may find the flush thread waiting without a deadline.
    if (batch_opened)
        flush_signal_->raise();
}

void TerminalOutputPipeline::on_status(const std::string& terminal_id, const std::string& workstation_id,
                                       bool exited) {
    bool queued = false;
    {
        auto state = stream_.lock_state();
        register_locked(terminal_id, workstation_id);
        // A non-exit status only registers; nothing is queued, so no reader is woken.
        if (!exited)
            return;
        // The last batch goes with the backlog as it was before the exit emptied it, so a reader that
        // missed part of it can still be given the rest.
        const auto snapshot = router_.backlog_snapshot(terminal_id);
        for (auto& event : router_.on_exit(terminal_id)) {
            const bool data = std::holds_alternative<DataEvent>(event);
            // The single pre-exit snapshot goes with each data event; the exit event gets none.
            queued = stream_.push_locked(*state, std::move(event), data ? snapshot : std::nullopt) || queued;
        }
    }
    if (queued)
        stream_.wake_readers();
}

void TerminalOutputPipeline::on_removed(const std::string& terminal_id, const std::string& workstation_id) {
    bool queued = false;
    {
        auto state = stream_.lock_state();
        register_locked(terminal_id, workstation_id);
        queued = publish_locked(*state, router_.on_removed(terminal_id));
    }
    if (queued)
        stream_.wake_readers();
}

void TerminalOutputPipeline::open() {
    stream_.open();
}

std::vector<OutgoingTerminalEvent> TerminalOutputPipeline::read_batch() {
    auto events = stream_.read_batch();
    std::uint64_t data_bytes = 0;
    for (const auto& event : events)
        data_bytes += data_bytes_of(event);
    // A release runs here, on the reading thread, after the stream answered and before the events
    // return.
    memory_release_.after_read(data_bytes);
    return events;
}

std::string TerminalOutputPipeline::read_frames() {
    return frames_json(read_batch());
}

std::optional<BacklogSnapshot> TerminalOutputPipeline::backlog_snapshot(
    const std::string& terminal_id) const {
    auto state = stream_.lock_state();
    return router_.backlog_snapshot(terminal_id);
}

std::optional<TextRead> TerminalOutputPipeline::read_text(const std::string& terminal_id,
                                                          std::uint64_t offset, std::size_t limit) const {
    auto state = stream_.lock_state();
    return router_.read_text(terminal_id, offset, limit);
}

void TerminalOutputPipeline::run_flush_thread(std::weak_ptr<TerminalOutputPipeline> weak,
                                              std::shared_ptr<FlushSignal> signal) {
    set_current_thread_name("travik-tflush");
    for (;;) {
        std::optional<Clock::time_point> deadline;
        {
            const auto pipeline = weak.lock();
            if (!pipeline)
                break;
            // The pipeline and its lock are held only long enough to read the earliest deadline.
            auto state = pipeline->stream_.lock_state();
            deadline = pipeline->router_.coalescer().earliest_deadline();
        }
        // The pipeline is not held while this thread waits, so that it goes away as soon as its last
        // other owner lets go of it.
        if (!deadline) {
            std::unique_lock lock(signal->mutex);
            // `pending` is checked before waiting, so a `raise` that came before the wait began is
            // still seen. It is cleared whether the wait woke for it or timed out.
            signal->wake.wait_for(lock, kIdleFlushWait, [&] { return signal->pending || signal->stopping; });
            signal->pending = false;
            continue;
        }
        // While a batch is pending this thread sleeps to its deadline without watching the signal: a batch
        // opened meanwhile is due later anyway.
        std::this_thread::sleep_until(*deadline);
        // After the sleep the pipeline is locked again; if it is gone, the loop ends.
        const auto pipeline = weak.lock();
        if (!pipeline)
            break;
        bool queued = false;
        {
            auto state = pipeline->stream_.lock_state();
            std::vector<OutgoingTerminalEvent> due;
            // Due is judged at the time after the sleep, so batches whose deadline has not come
            // stay pending for the next turn.
            for (auto& data : pipeline->router_.coalescer().take_due(Clock::now()))
                due.emplace_back(std::move(data));
            queued = pipeline->publish_locked(*state, std::move(due));
        }
        if (queued)
            pipeline->stream_.wake_readers();
    }
    // This is reached only through a break, once the pipeline can no longer be locked.
    g_live_flush_threads.fetch_sub(1);
}

}  // namespace travik::terminal_io
