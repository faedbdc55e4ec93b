#include "travik/rpc/gateway.h"

#include <atomic>
#include <chrono>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/async_worker.h"
#include "travik/base/diagnostics.h"

namespace travik::rpc {

using namespace asio::experimental::awaitable_operators;

SidecarError SidecarError::from(const CallError& error) {
    if (error.kind == CallError::Kind::Remote)
        return remote(error.code, error.message);
    if (error.kind == CallError::Kind::TooLarge)
        return too_large(error.len, error.limit);
    return unavailable(error.text());
}

std::string SidecarError::text() const {
    switch (kind) {
        case Kind::NotStarted:
            return "the travik core has not started yet";
        case Kind::Unavailable:
            return fmt::format("the travik core is unavailable: {}", detail);
        case Kind::Remote:
            return fmt::format("{}: {}", code, message);
        case Kind::Decode:
            return fmt::format("unreadable answer: {}", detail);
        case Kind::TooLarge:
            return fmt::format(
                "the argument is too large: its request is {} bytes, over the core link's {}-byte "
                "frame limit",
                size, limit);
    }
    return "the travik core failed";
}

std::shared_ptr<SidecarGateway> SidecarGateway::create(std::shared_ptr<RpcRuntime> runtime) {
    return create(std::move(runtime), Options{});
}

std::shared_ptr<SidecarGateway> SidecarGateway::create(std::shared_ptr<RpcRuntime> runtime, Options options) {
    return std::shared_ptr<SidecarGateway>(new SidecarGateway(std::move(runtime), std::move(options)));
}

SidecarGateway::SidecarGateway(std::shared_ptr<RpcRuntime> runtime, Options options)
    : runtime_(std::move(runtime)), options_(std::move(options)) {}

void SidecarGateway::warn_line(std::string_view line) const {
    if (options_.warn) {
        options_.warn(line);
    } else {
        travik::warn(line);
    }
}

void SidecarGateway::start(std::shared_ptr<Supervisor> supervisor) {
    {
        std::lock_guard lock(slot_mutex_);
        if (supervisor_)
            return;
    }
    // The logger holds only its receiver, not the supervisor: it ends when the lifecycle channel closes,
    // which happens once the supervisor and its manager task are both gone. Subscribing here rather than
    // in the task means no event between this call and the task's first run is missed.
    auto receiver = std::make_shared<Broadcast<SidecarLifecycle>::Receiver>(supervisor->subscribe());
    auto warn = [self = weak_from_this()](std::string_view line) {
        if (auto gateway = self.lock()) {
            gateway->warn_line(line);
        } else {
            travik::warn(line);
        }
    };
    asio::co_spawn(
        runtime_->task_executor(),
        [receiver, warn]() -> asio::awaitable<void> {
            for (;;) {
                auto received = co_await receiver->recv();
                if (received.kind != Broadcast<SidecarLifecycle>::Received::Kind::Value)
                    co_return;
                warn(fmt::format("[sidecar] {}", received.value->debug_text()));
            }
        },
        asio::detached);
    std::lock_guard lock(slot_mutex_);
    if (!supervisor_)
        supervisor_ = std::move(supervisor);
}

std::shared_ptr<Supervisor> SidecarGateway::supervisor() const {
    std::lock_guard lock(slot_mutex_);
    return supervisor_;
}

namespace {

// One call on a live link, its failure told in the gateway's terms.
asio::awaitable<SidecarResult> call_peer(PeerHandle peer, std::string method, Json params) {
    auto request = peer.call(std::move(method), std::move(params));
    auto answer = co_await std::move(request);
    if (!answer)
        co_return SidecarError::from(answer.error());
    co_return std::move(answer).value();
}

}  // namespace

asio::awaitable<SidecarResult> SidecarGateway::call_on_runtime(std::string method, Json params) {
    auto supervisor = this->supervisor();
    if (!supervisor)
        co_return SidecarError::not_started();
    // A live generation is used at once; only a wait for one needs the deadline.
    if (auto live = supervisor->current_peer()) {
        auto request = call_peer(live.value(), std::move(method), std::move(params));
        co_return co_await std::move(request);
    }
    asio::steady_timer deadline(co_await asio::this_coro::executor, options_.ready_timeout);
    auto ready = co_await (supervisor->wait_ready() || deadline.async_wait(asio::use_awaitable));
    if (ready.index() == 1) {
        // Whole seconds print as such ("30"); shorter waits, which only tests use, keep their fraction.
        const double seconds = std::chrono::duration<double>(options_.ready_timeout).count();
        co_return SidecarError::unavailable(fmt::format("no generation became ready within {} s", seconds));
    }
    auto peer = std::get<0>(std::move(ready));
    if (!peer)
        co_return SidecarError::unavailable(peer.error().text());
    // Coroutine calls with class-type arguments are built before the co_await: GCC 12 mishandles such
    // temporaries inside a co_await expression.
    auto request = call_peer(peer.value(), std::move(method), std::move(params));
    co_return co_await std::move(request);
}

asio::awaitable<SidecarResult> SidecarGateway::call(std::string method, Json params) {
    auto supervisor = this->supervisor();
    if (!supervisor)
        co_return SidecarError::not_started();
    // With a live generation the request is written (or queued) from the caller's own executor and the
    // answer resumes the caller there directly; the link's reading and writing stay on the runtime.
    if (auto live = supervisor->current_peer()) {
        auto request = call_peer(live.value(), std::move(method), std::move(params));
        co_return co_await std::move(request);
    }
    if (runtime_->runs_on_worker()) {
        auto request = call_on_runtime(std::move(method), std::move(params));
        co_return co_await std::move(request);
    }
    // Only a wait for a generation runs as a task on the runtime; the caller resumes on its own executor.
    auto self = shared_from_this();
    auto task = [](std::shared_ptr<SidecarGateway> g, std::string m,
                   Json p) -> asio::awaitable<std::optional<SidecarResult>> {
        auto request = g->call_on_runtime(std::move(m), std::move(p));
        co_return co_await std::move(request);
    };
    auto request = task(self, std::move(method), std::move(params));
    auto answer = co_await asio::co_spawn(runtime_->task_executor(), std::move(request), asio::use_awaitable);
    co_return std::move(*answer);
}

void SidecarGateway::call_async(std::string method, Json params, std::function<void(SidecarResult)> done) {
    auto supervisor = this->supervisor();
    if (!supervisor) {
        done(SidecarError::not_started());
        return;
    }
    // With a live generation and a free permit the request is written (or queued) from this thread, and
    // the link's reader hands the answer to `done` itself: no task and no other thread in between.
    if (auto live = supervisor->current_peer()) {
        auto started = live.value().shared().start_call(method, params, [done](CallResult result) {
            if (result) {
                done(std::move(result).value());
            } else {
                done(SidecarError::from(result.error()));
            }
        });
        if (started == PeerShared::StartCall::Started)
            return;
    }
    // A wait for a generation or for a permit runs as a task on the runtime.
    auto task = [](std::shared_ptr<SidecarGateway> g, std::string m,
                   Json p) -> asio::awaitable<std::optional<SidecarResult>> {
        auto request = g->call_on_runtime(std::move(m), std::move(p));
        co_return co_await std::move(request);
    };
    asio::co_spawn(runtime_->task_executor(), task(shared_from_this(), std::move(method), std::move(params)),
                   [done = std::move(done)](std::exception_ptr error, std::optional<SidecarResult> result) {
                       if (error || !result) {
                           done(SidecarError::unavailable("the request task failed"));
                       } else {
                           done(std::move(*result));
                       }
                   });
}

namespace {

// Tells the processor that this is a wait loop, so it spends less on it.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The answer of a blocking call, handed from the thread that settles the call to the one that waits.
// The waiter keeps its processor for a short while before it sleeps: a core answers a small request
// within a hundred microseconds even on a busy machine, and waking a sleeping thread costs tens of
// microseconds more. (Yielding the processor instead of keeping it was tried: on a busy machine the
// waiter then comes back late.)
class BlockingAnswer {
  public:
    static constexpr auto kSpin = std::chrono::microseconds(150);

    void set(SidecarResult result) {
        value_.emplace(std::move(result));
        ready_.store(true, std::memory_order_release);
        ready_.notify_one();
    }

    SidecarResult take() {
        const auto spin_until = std::chrono::steady_clock::now() + kSpin;
        while (!ready_.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= spin_until) {
                ready_.wait(false, std::memory_order_acquire);
                break;
            }
            spin_pause();
        }
        return std::move(*value_);
    }

  private:
    std::atomic<bool> ready_{false};
    std::optional<SidecarResult> value_;
};

// Settles a blocking call exactly once: with the answer, or, when the request is dropped unanswered
// (the runtime stopped before it could finish), with that failure.
struct SettleBlocking {
    explicit SettleBlocking(std::shared_ptr<BlockingAnswer> a) : answer(std::move(a)) {}
    SettleBlocking(const SettleBlocking&) = delete;
    SettleBlocking& operator=(const SettleBlocking&) = delete;
    ~SettleBlocking() {
        if (!settled)
            answer->set(SidecarError::unavailable("the RPC runtime stopped"));
    }
    std::shared_ptr<BlockingAnswer> answer;
    bool settled = false;
};

}  // namespace

SidecarResult SidecarGateway::call_blocking(std::string method, Json params) {
    if (current_thread_is_async_worker()) {
        warn_line(
            fmt::format("[sidecar] the blocking call of {} was refused on an async worker thread", method));
        return SidecarError::unavailable("a blocking call cannot run on an async worker thread");
    }
    auto answer = std::make_shared<BlockingAnswer>();
    auto settle = std::make_shared<SettleBlocking>(answer);
    call_async(std::move(method), std::move(params), [settle](SidecarResult result) {
        settle->settled = true;
        settle->answer->set(std::move(result));
    });
    settle.reset();
    return answer->take();
}

asio::awaitable<SidecarEmitResult> SidecarGateway::emit(std::string method, Json params) {
    auto supervisor = this->supervisor();
    if (!supervisor)
        co_return SidecarError::not_started();
    auto peer = supervisor->current_peer();
    if (!peer)
        co_return SidecarError::unavailable(peer.error().text());
    auto sending = peer.value().emit(std::move(method), std::move(params));
    auto sent = co_await std::move(sending);
    if (!sent)
        co_return SidecarError::from(sent.error());
    co_return SidecarEmitResult{};
}

void SidecarGateway::emit_detached(std::string method, Json params) {
    bool start_drainer = false;
    {
        std::lock_guard lock(detached_mutex_);
        detached_.emplace_back(std::move(method), std::move(params));
        if (!draining_) {
            draining_ = true;
            start_drainer = true;
        }
    }
    if (start_drainer)
        asio::co_spawn(runtime_->task_executor(), drain_detached(), asio::detached);
}

asio::awaitable<void> SidecarGateway::drain_detached() {
    auto self = shared_from_this();
    for (;;) {
        std::pair<std::string, Json> next;
        {
            std::lock_guard lock(detached_mutex_);
            if (detached_.empty()) {
                draining_ = false;
                co_return;
            }
            next = std::move(detached_.front());
            detached_.pop_front();
        }
        // Each event is queued on the link before the next one is taken, so the core reads them in order.
        auto sending = emit(next.first, std::move(next.second));
        auto sent = co_await std::move(sending);
        if (!sent)
            warn_line(
                fmt::format("[sidecar] event {} was not delivered: {}", next.first, sent.error().text()));
    }
}

asio::awaitable<void> SidecarGateway::shutdown() {
    if (auto supervisor = this->supervisor())
        co_await supervisor->shutdown();
}

asio::awaitable<Result<void>> SidecarGateway::tear_down(std::string reason) {
    Json params = Json::object();
    params["trigger"] = std::move(reason);
    auto request = call("app.shutdown", std::move(params));
    auto answer = co_await std::move(request);
    if (!answer)
        co_return Error{answer.error().text()};
    co_return Result<void>{};
}

asio::awaitable<void> SidecarGateway::stop() {
    co_await shutdown();
}

}  // namespace travik::rpc
