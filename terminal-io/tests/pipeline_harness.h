// Connects a terminal manager to an output router and a pull stream the way the application's terminal
// runtime does: data through the router, exits and removals after any batched text, due batches released
// by a flush thread. Used by the pipeline tests and the benchmark.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "travik/pty/manager.h"
#include "travik/terminal_io/pull.h"
#include "travik/terminal_io/router.h"

namespace travik::terminal_io::testing_support {

// Wires a PtyManager's data, status and removal callbacks into a TerminalOutputRouter and a
// TerminalPullStream that live in a shared Inner, and runs a flush thread that releases coalesced
// batches as they fall due. Data callbacks feed the router and push whatever it answers at once.
// An Exited status pushes the router's exit events, and a removal pushes what on_removed returns.
// Every push goes through push_with_backlog, and data events carry the terminal's backlog snapshot
// when the router has one. The router is touched only under router_mutex, while pushes into the
// stream happen after that lock is released.
class PipelineHarness {
  public:
    // The listeners capture only a weak_ptr to Inner, so a callback that arrives after the harness
    // is gone does nothing. The flush thread holds its own strong reference until it returns.
    PipelineHarness(pty::PtyManager& manager, RouterSettings router_settings = {},
                    PullStreamSettings stream_settings = {})
        : inner_(std::make_shared<Inner>(router_settings, stream_settings)) {
        std::weak_ptr<Inner> weak = inner_;
        manager.add_data_listener([weak](const pty::TerminalDataEvent& event) {
            if (auto inner = weak.lock())
                inner->on_data(event);
        });
        manager.add_status_listener([weak](const pty::TerminalDescriptor& descriptor) {
            if (auto inner = weak.lock())
                inner->on_status(descriptor);
        });
        manager.add_removed_listener([weak](const std::string& id, const std::string&) {
            if (auto inner = weak.lock())
                inner->on_removed(id);
        });
        flusher_ = std::thread([inner = inner_] { inner->flush_loop(); });
    }

    // stopping is set under signal_mutex so a flush loop that is about to wait cannot miss it
    // between checking its predicate and blocking. The join also waits out any sleep_until already
    // in progress.
    ~PipelineHarness() {
        {
            std::lock_guard lock(inner_->signal_mutex);
            inner_->stopping = true;
        }
        inner_->signal.notify_all();
        flusher_.join();
    }

    // Tests read from this stream; the harness itself only pushes into it.
    TerminalPullStream& stream() { return inner_->stream; }

  private:
    struct Inner {
        Inner(RouterSettings router_settings, PullStreamSettings stream_settings)
            : router(router_settings), stream(stream_settings) {}

        // Each id is registered once, by whichever callback sees it first, and the set's insert
        // reports repeats. registered_mutex is released before router_mutex is taken, so the two
        // locks are never held together.
        void register_once(const std::string& id, const std::string& workstation) {
            {
                std::lock_guard lock(registered_mutex);
                if (!registered.insert(id).second)
                    return;
            }
            std::lock_guard lock(router_mutex);
            router.register_terminal(id, workstation);
        }

        // Events the router answers at once, such as a batch that reached its limit, are published
        // right away. The rest stays in the coalescer, and pending wakes the flush loop so it
        // rereads the earliest deadline.
        void on_data(const pty::TerminalDataEvent& event) {
            register_once(event.terminal_id, event.workstation_id);
            std::vector<OutgoingTerminalEvent> events;
            {
                std::lock_guard lock(router_mutex);
                events = router.on_data(event.terminal_id, event.data, Clock::now());
            }
            publish(std::move(events));
            {
                std::lock_guard lock(signal_mutex);
                pending = true;
            }
            signal.notify_all();
        }

        void on_status(const pty::TerminalDescriptor& descriptor) {
            register_once(descriptor.id, descriptor.workstation_id);
            // Any other status only registers the terminal.
            if (descriptor.status != pty::TerminalStatus::Exited)
                return;
            std::optional<BacklogSnapshot> snapshot;
            std::vector<OutgoingTerminalEvent> events;
            {
                std::lock_guard lock(router_mutex);
                // The snapshot is read before on_exit because the exit frees the backlog text; the
                // router tests show it empty afterwards. Both calls share one lock, so no data can
                // be counted between them.
                snapshot = router.backlog_snapshot(descriptor.id);
                events = router.on_exit(descriptor.id);
            }
            for (auto& event : events) {
                // Only the flushed data gets the snapshot; the ExitedEvent gets none.
                const bool data = std::holds_alternative<DataEvent>(event);
                stream.push_with_backlog(std::move(event), data ? snapshot : std::nullopt);
            }
        }

        void on_removed(const std::string& id) {
            std::vector<OutgoingTerminalEvent> events;
            {
                std::lock_guard lock(router_mutex);
                events = router.on_removed(id);
            }
            publish(std::move(events));
        }

        // Takes at most one snapshot per terminal, after the router produced these events, then
        // pushes the events in their order. A terminal with several data events gets a copy of the
        // same snapshot for each one.
        void publish(std::vector<OutgoingTerminalEvent> events) {
            // An empty result is skipped without taking the router lock.
            if (events.empty())
                return;
            std::map<std::string, BacklogSnapshot> snapshots;
            {
                std::lock_guard lock(router_mutex);
                for (const auto& event : events) {
                    if (!std::holds_alternative<DataEvent>(event))
                        continue;
                    if (auto snapshot = router.backlog_snapshot(terminal_id_of(event))) {
                        snapshots.insert_or_assign(terminal_id_of(event), std::move(*snapshot));
                    }
                }
            }
            for (auto& event : events) {
                std::optional<BacklogSnapshot> snapshot;
                if (std::holds_alternative<DataEvent>(event)) {
                    if (auto it = snapshots.find(terminal_id_of(event)); it != snapshots.end())
                        snapshot = it->second;
                }
                // Non-data events, and data of terminals without a snapshot, are pushed with
                // nullopt.
                stream.push_with_backlog(std::move(event), std::move(snapshot));
            }
        }

        // With no deadline, the loop waits up to 250 ms for new data or shutdown and then looks
        // again. With a deadline, it sleeps until then, takes every batch due at that moment and
        // publishes them.
        void flush_loop() {
            for (;;) {
                std::optional<Clock::time_point> deadline;
                {
                    std::lock_guard lock(router_mutex);
                    deadline = router.coalescer().earliest_deadline();
                }
                if (!deadline) {
                    std::unique_lock lock(signal_mutex);
                    signal.wait_for(lock, std::chrono::milliseconds(250),
                                    [&] { return pending || stopping; });
                    // pending is cleared whatever ended the wait, so only a later on_data can wake
                    // the loop early again.
                    pending = false;
                    if (stopping)
                        return;
                    continue;
                }
                // Neither signal nor stopping interrupts this sleep.
                std::this_thread::sleep_until(*deadline);
                std::vector<OutgoingTerminalEvent> events;
                {
                    std::lock_guard lock(router_mutex);
                    for (auto& data : router.coalescer().take_due(Clock::now()))
                        events.emplace_back(std::move(data));
                }
                publish(std::move(events));
                // stopping is also checked after each release, so a shutdown request ends the loop
                // here too.
                std::lock_guard lock(signal_mutex);
                if (stopping)
                    return;
            }
        }

        // Guards router and its coalescer; the stream is used outside it.
        std::mutex router_mutex;
        TerminalOutputRouter router;
        std::mutex registered_mutex;
        std::set<std::string> registered;
        TerminalPullStream stream;
        std::mutex signal_mutex;
        std::condition_variable signal;
        // pending and stopping are guarded by signal_mutex and waited on through signal.
        bool pending = false;
        bool stopping = false;
    };

    std::shared_ptr<Inner> inner_;
    std::thread flusher_;
};

}  // namespace travik::terminal_io::testing_support
