/*
 * Keeps a sidecar core process running and publishes its state. Supervisor::start spawns a Manager
 * coroutine on a strand. The Manager boots numbered generations, races each live child against
 * peer closure and a shutdown flag, and restarts within a budget, reporting through a Watch of
 * SidecarState and a Broadcast of lifecycle events. Callers read the state through wait_ready and
 * current_peer. shutdown sets the flag and waits for the Manager's done channel to close, which
 * happens when the Manager is destroyed after its task ends.
 */
#include "travik/rpc/supervisor.h"

#include <chrono>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/wait_status.h"
#include "travik/rpc/handshake.h"

namespace travik::rpc {

using namespace asio::experimental::awaitable_operators;

std::string SidecarUnavailable::text() const {
    switch (kind) {
        case Kind::Starting:
            return fmt::format("sidecar generation {} is still starting", generation);
        case Kind::Restarting:
            return "sidecar died and is waiting to restart";
        case Kind::Failed:
            return fmt::format("sidecar failed permanently: {}", reason);
        case Kind::ShutDown:
            return "supervisor was shut down";
    }
    // Reached only when kind holds a value outside the enumerators.
    return "the core is unavailable";
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

std::string SidecarLifecycle::debug_text() const {
    switch (kind) {
        case Kind::Started:
            return fmt::format("Started {{ generation: {} }}", generation);
        case Kind::Died:
            return fmt::format("Died {{ generation: {}, reason: {} }}", generation, debug_quote(reason));
        case Kind::Failed:
            return fmt::format("Failed {{ reason: {} }}", debug_quote(reason));
    }
    return "Unknown";
}

namespace {

// Empties config.started_core on every call, so only the first generation can reuse a core started
// earlier. A core without a child is discarded and null is returned.
std::unique_ptr<StartedCore> take_started_core(SupervisorConfig& config) {
    auto started = std::exchange(config.started_core, nullptr);
    if (!started || !started->child)
        return nullptr;
    return std::make_unique<StartedCore>(std::move(*started));
}

SidecarState state_of(SidecarState::Kind kind, std::uint32_t generation = 0) {
    SidecarState s;
    s.kind = kind;
    s.generation = generation;
    return s;
}

SidecarLifecycle event_of(SidecarLifecycle::Kind kind, std::uint32_t generation, std::string reason = {}) {
    return SidecarLifecycle{kind, generation, std::move(reason)};
}

struct Manager {
    asio::any_io_executor executor;
    SupervisorConfig config;
    Watch<SidecarState>::Sender state_tx;
    Broadcast<SidecarLifecycle>::Sender lifecycle_tx;
    Watch<bool>::Receiver shutdown_rx;
    Watch<bool>::Sender done;  // closed when the task ends

    // True when the flag was set or its sender is gone.
    bool stop_requested() { return shutdown_rx.borrow() || shutdown_rx.is_closed(); }

    asio::awaitable<void> run() {
        std::uint32_t generation = 0;
        std::uint32_t restarts = 0;
        const auto grace = std::chrono::duration_cast<std::chrono::steady_clock::duration>(config.kill_grace);
        for (;;) {
            ++generation;
            state_tx.send(state_of(SidecarState::Kind::Starting, generation));
            // The first boot speaks to the core start-up already started, when there is one.
            auto booting = boot_generation(config, executor, take_started_core(config));
            auto booted = co_await std::move(booting);
            std::string death;
            // A failed boot counts as a death. It skips the stable_after reset, so repeated boot
            // failures use up the restart budget.
            if (!booted) {
                death = fmt::format("sidecar generation {} failed to start: {}", generation,
                                    booted.error().text());
            } else {
                Generation live = std::move(booted).value();
                SidecarState ready = state_of(SidecarState::Kind::Ready, generation);
                ready.peer = live.peer;
                state_tx.send(std::move(ready));
                (void)lifecycle_tx.send(event_of(SidecarLifecycle::Kind::Started, generation));
                const auto started_at = std::chrono::steady_clock::now();

                // Whichever finishes first decides the path. Index 0 means the child exited, so
                // the peer is closed with that reason. Index 1 means the peer closed, so the child
                // is reaped within the kill grace. Index 2 means shutdown changed, so the child is
                // terminated and the task ends.
                auto ended = co_await (live.child->wait() || live.peer.closed() || shutdown_rx.changed());
                if (ended.index() == 0) {
                    auto status = std::get<0>(std::move(ended));
                    death = status ? fmt::format("sidecar exited: {}", describe_wait_status(status.value()))
                                   : fmt::format("sidecar wait failed: {}", status.error().message);
                    // Closing the peer with the exit reason lets its users see why the core went
                    // away.
                    live.peer.shared().close(death);
                } else if (ended.index() == 1) {
                    death = std::get<1>(std::move(ended));
                    co_await reap_child(*live.child, grace);
                } else {
                    live.peer.shared().close("supervisor shutdown");
                    co_await terminate_child(*live.child, grace);
                    state_tx.send(state_of(SidecarState::Kind::ShutDown));
                    co_return;
                }
                // A generation that lived at least stable_after earns a fresh budget. With
                // max_restarts 3, three quick deaths use it up, and the fourth quick death fails
                // the supervisor.
                if (std::chrono::steady_clock::now() - started_at >= config.stable_after)
                    restarts = 0;
            }

            // This is checked after a death too, so a core that exited while shutdown was pending
            // is not restarted. Here Died is still broadcast, unlike in the shutdown branch above.
            if (stop_requested()) {
                state_tx.send(state_of(SidecarState::Kind::ShutDown));
                (void)lifecycle_tx.send(event_of(SidecarLifecycle::Kind::Died, generation, death));
                co_return;
            }
            if (restarts < config.max_restarts) {
                ++restarts;
                state_tx.send(state_of(SidecarState::Kind::Restarting, generation));
                (void)lifecycle_tx.send(event_of(SidecarLifecycle::Kind::Died, generation, death));
                // A shutdown change cuts the delay short, ending the task in the ShutDown state
                // with no further event.
                asio::steady_timer delay(executor, config.restart_delay);
                auto next = co_await (delay.async_wait(asio::use_awaitable) || shutdown_rx.changed());
                if (next.index() == 1) {
                    state_tx.send(state_of(SidecarState::Kind::ShutDown));
                    co_return;
                }
                continue;
            }
            std::string failure_text =
                fmt::format("sidecar exhausted its restart budget ({} restarts); last death: {}",
                            config.max_restarts, death);
            // Failed states and events carry generation 0; only the reason describes the end.
            SidecarState failed = state_of(SidecarState::Kind::Failed);
            failed.reason = failure_text;
            state_tx.send(std::move(failed));
            (void)lifecycle_tx.send(event_of(SidecarLifecycle::Kind::Died, generation, death));
            (void)lifecycle_tx.send(event_of(SidecarLifecycle::Kind::Failed, 0, failure_text));
            co_return;
        }
    }
};

}  // namespace

std::shared_ptr<Supervisor> Supervisor::start(asio::any_io_executor executor, SupervisorConfig config) {
    // Starts at Starting with generation 1, matching run's first send, so readers see a valid
    // state before the coroutine first runs.
    auto [state_tx, state_rx] = Watch<SidecarState>::channel(state_of(SidecarState::Kind::Starting, 1));
    Broadcast<SidecarLifecycle>::Sender lifecycle_tx(64);
    auto [shutdown_tx, shutdown_rx] = Watch<bool>::channel(false);
    auto [done_tx, done_rx] = Watch<bool>::channel(false);
    // lifecycle_tx is copied here and moved into the Supervisor below, so both hold a sender.
    auto manager =
        std::make_shared<Manager>(Manager{executor, std::move(config), std::move(state_tx), lifecycle_tx,
                                          std::move(shutdown_rx), std::move(done_tx)});
    std::shared_ptr<Supervisor> supervisor(new Supervisor(std::move(state_rx), std::move(lifecycle_tx),
                                                          std::move(shutdown_tx), std::move(done_rx)));
    // The lambda's shared_ptr keeps the Manager alive until run returns; its destruction then
    // closes done.
    asio::co_spawn(
        task_strand(executor), [manager]() -> asio::awaitable<void> { co_await manager->run(); },
        asio::detached);
    return supervisor;
}

Supervisor::Supervisor(Watch<SidecarState>::Receiver state_rx,
                       Broadcast<SidecarLifecycle>::Sender lifecycle_tx, Watch<bool>::Sender shutdown_tx,
                       Watch<bool>::Receiver manager_done)
    : state_rx_(std::move(state_rx)),
      lifecycle_tx_(std::move(lifecycle_tx)),
      shutdown_tx_(std::move(shutdown_tx)),
      manager_(std::move(manager_done)) {}

Supervisor::~Supervisor() = default;

// Works on a copy of the receiver, so marking values as seen does not disturb state_rx_. Starting
// and Restarting are waited out, and a closed channel reads as ShutDown.
asio::awaitable<Result<PeerHandle, SidecarUnavailable>> Supervisor::wait_ready() const {
    auto watch = state_rx_;
    for (;;) {
        SidecarState s = watch.borrow_and_mark_seen();
        switch (s.kind) {
            case SidecarState::Kind::Ready:
                co_return s.peer;
            case SidecarState::Kind::Failed:
                co_return SidecarUnavailable{SidecarUnavailable::Kind::Failed, 0, std::move(s.reason)};
            case SidecarState::Kind::ShutDown:
                co_return SidecarUnavailable{SidecarUnavailable::Kind::ShutDown};
            case SidecarState::Kind::Starting:
            case SidecarState::Kind::Restarting:
                break;
        }
        if (!co_await watch.changed())
            co_return SidecarUnavailable{SidecarUnavailable::Kind::ShutDown};
    }
}

// Gives a non-blocking snapshot. Unlike wait_ready, it reports Starting and Restarting as
// unavailable, and keeps the generation only for Starting.
Result<PeerHandle, SidecarUnavailable> Supervisor::current_peer() const {
    SidecarState s = state_rx_.borrow();
    switch (s.kind) {
        case SidecarState::Kind::Ready:
            return s.peer;
        case SidecarState::Kind::Starting:
            return SidecarUnavailable{SidecarUnavailable::Kind::Starting, s.generation};
        case SidecarState::Kind::Restarting:
            return SidecarUnavailable{SidecarUnavailable::Kind::Restarting};
        case SidecarState::Kind::Failed:
            return SidecarUnavailable{SidecarUnavailable::Kind::Failed, 0, s.reason};
        case SidecarState::Kind::ShutDown:
            break;
    }
    return SidecarUnavailable{SidecarUnavailable::Kind::ShutDown};
}

// Only the caller that takes the receiver under manager_mutex_ waits. Later or concurrent callers
// send the flag again and return at once.
asio::awaitable<void> Supervisor::shutdown() {
    shutdown_tx_.send(true);
    std::optional<Watch<bool>::Receiver> manager;
    {
        std::lock_guard lock(manager_mutex_);
        manager.swap(manager_);
    }
    if (!manager)
        co_return;
    // changed() yields false once the done sender is gone, which is when the Manager has finished.
    while (co_await manager->changed()) {
    }
}

}  // namespace travik::rpc
