// The terminal output pipeline: every terminal's raw output in, the web UI's reads out.
//
// Per terminal it decodes UTF-8 once (an unfinished character waits for the next read; invalid bytes become
// U+FFFD), numbers the text by offset, keeps the replay backlog and gathers text into batches (the router);
// batches leave into the pull stream when they reach the batch limit or, through the flush thread, once due.
// The text is held once, in chunks of one read each, shared by the backlog, the batches, the stream's queue
// and its snapshots; a reader's position is an offset into it, so queuing, snapshots and replay are reads
// at an offset rather than copies.
//
// One lock guards the router and the stream together: handing over a read takes it once, and an event is
// produced and queued in the same step, so the stream's queue is always in each terminal's offset order.
// The flush thread "travik-tflush" runs from `start` until the pipeline is gone; it holds the pipeline
// only for one turn at a time and ends within about 250 ms once nobody else holds it.
//
// Thread safety: every member may be called from any thread. `read_batch` and `read_frames` block for up
// to 250 ms (longer while output keeps arriving): call them from a thread that may block.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/pty/manager.h"
#include "travik/terminal_io/events.h"
#include "travik/terminal_io/memory_release.h"
#include "travik/terminal_io/pull.h"
#include "travik/terminal_io/router.h"

namespace travik::terminal_io {

struct PipelineSettings {
    RouterSettings router;
    PullStreamSettings stream;
    MemoryReleaseSettings memory;
};

class TerminalOutputPipeline {
    struct PassKey {};

  public:
    // Builds the pipeline and starts its flush thread; failing to start the thread is fatal.
    static std::shared_ptr<TerminalOutputPipeline> start(PipelineSettings settings = {});
    TerminalOutputPipeline(PassKey, PipelineSettings settings);
    ~TerminalOutputPipeline();
    TerminalOutputPipeline(const TerminalOutputPipeline&) = delete;
    TerminalOutputPipeline& operator=(const TerminalOutputPipeline&) = delete;

    // Producers. A terminal enters the pipeline with the workstation of the first call that names it.
    // One read of raw output.
    void on_data(const std::string& terminal_id, const std::string& workstation_id, std::string_view bytes);
    // A status change: registers the terminal; an exit hands over the pending batch (with the backlog as it
    // was before the exit freed it), then the exit.
    void on_status(const std::string& terminal_id, const std::string& workstation_id, bool exited);
    // The terminal's process has ended: any batch, the held-back bytes as text, then the removal.
    void on_removed(const std::string& terminal_id, const std::string& workstation_id);

    // The web UI's side (see `TerminalPullStream`). A read that ends a flood of output hands the memory the
    // flood used back to the system before it answers (see `FloodMemoryRelease`).
    void open();
    std::vector<OutgoingTerminalEvent> read_batch();
    // One read as the page's JSON frames.
    std::string read_frames();

    // The terminal's replay backlog; none for an unknown id.
    std::optional<BacklogSnapshot> backlog_snapshot(const std::string& terminal_id) const;
    // A reader of the decoded output at an offset of its own, as the page's reader is: the text from
    // `offset` on, at most `limit` bytes, never ending inside a character. None for an unknown id, or when
    // the backlog no longer holds text from `offset` (a reader that keeps up with each read never falls
    // behind it: the newest read is always kept).
    std::optional<TextRead> read_text(const std::string& terminal_id, std::uint64_t offset,
                                      std::size_t limit) const;

    // For tests: the stream's state (under its lock, which also guards the router).
    TerminalPullStream& stream() { return stream_; }

  private:
    struct FlushSignal;

    void register_locked(const std::string& terminal_id, const std::string& workstation_id);
    // Queues router events, each data event with its terminal's backlog as it is now; true when any was
    // queued.
    bool publish_locked(PullState& state, std::vector<OutgoingTerminalEvent> events);
    static void run_flush_thread(std::weak_ptr<TerminalOutputPipeline> pipeline,
                                 std::shared_ptr<FlushSignal> signal);

    TerminalPullStream stream_;
    TerminalOutputRouter router_;  // guarded by the stream's lock
    std::shared_ptr<FlushSignal> flush_signal_;
    FloodMemoryRelease memory_release_;
};

// Hands the manager's output, status changes and removals to the pipeline, through listeners that hold
// it weakly. Registered before any other listener of the manager, the pipeline has taken each event
// before anyone else hears of it.
void connect_manager(pty::PtyManager& manager, const std::shared_ptr<TerminalOutputPipeline>& pipeline);

// Flush threads that have not ended yet (tests wait for zero, so that nothing of theirs outlives them).
std::size_t live_flush_threads();

}  // namespace travik::terminal_io
