#include "travik/rpc/peer.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/defer.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/rpc/frame_reader.h"

namespace travik::rpc {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

namespace {

// Set while the reader hands an answer to its call: the caller may then be resumed on the reader's
// thread at once instead of being queued.
thread_local bool answering_from_reader = false;

std::string trim_fraction(std::uint64_t whole, std::uint64_t fraction, int digits, std::string_view unit) {
    if (fraction == 0)
        return fmt::format("{}{}", whole, unit);
    std::string f = fmt::format("{:0{}}", fraction, digits);
    while (!f.empty() && f.back() == '0')
        f.pop_back();
    return fmt::format("{}.{}{}", whole, f, unit);
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds d) {
    auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    if (ns >= 1'000'000'000)
        return trim_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000)
        return trim_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000)
        return trim_fraction(ns / 1'000, ns % 1'000, 3, "µs");
    return fmt::format("{}ns", ns);
}

std::string CallError::text() const {
    switch (kind) {
        case Kind::PeerGone:
            return fmt::format("peer is gone: {}", reason);
        case Kind::TooLarge:
            return fmt::format("frame of {} bytes exceeds the {}-byte limit", len, limit);
        case Kind::Remote:
            return fmt::format("remote rejected the call with {}: {}", code, message);
        case Kind::Encode:
            return fmt::format("message failed to serialize: {}", message);
        case Kind::Timeout:
            return fmt::format("rpc call '{}' timed out after {} waiting for a response", method,
                               format_duration(after));
    }
    return "unknown call error";
}

void Handlers::register_handler(std::string method, Handler handler) {
    table_[std::move(method)] = std::make_shared<const Handler>(std::move(handler));
}

std::shared_ptr<const Handler> Handlers::find(const std::string& method) const {
    auto it = table_.find(method);
    return it == table_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<PeerShared>> PeerShared::create(asio::any_io_executor executor, LinkSettings settings,
                                                       Handlers handlers, SecretRedactor redactor) {
    if (settings.outgoing_queue_capacity == 0)
        return Error{"the outgoing queue needs room for a frame"};
    if (settings.event_capacity == 0)
        return Error{"the event broadcast needs room for an event"};
    return std::shared_ptr<PeerShared>(
        new PeerShared(std::move(executor), settings, std::move(handlers), std::move(redactor)));
}

PeerShared::PeerShared(asio::any_io_executor executor, LinkSettings settings, Handlers handlers,
                       SecretRedactor redactor)
    : executor_(executor),
      settings_(settings),
      handlers_(std::move(handlers)),
      redactor_(std::move(redactor)),
      outgoing_(executor, settings.outgoing_queue_capacity),
      outbound_permits_(Semaphore::create(settings.outbound_limit)),
      inbound_permits_(Semaphore::create(settings.inbound_limit)),
      event_tx_(settings.event_capacity),
      closed_tx_(Watch<std::optional<std::string>>::channel(std::nullopt).first) {}

void PeerShared::close(const std::string& given) {
    // Reasons quote what the core sent (an undecodable frame, for one); the token stays out of them.
    const std::string reason = redactor_.redact(given);
    bool first = closed_tx_.send_if(
        [&](const std::optional<std::string>& current) -> std::optional<std::optional<std::string>> {
            if (current)
                return std::nullopt;
            return std::optional<std::string>(reason);
        });
    if (!first)
        return;
    // Set before the pending calls are taken below: a call registered after that take sees the flag
    // under the same lock and fails at once instead of waiting for an answer that cannot come.
    closed_flag_.store(true, std::memory_order_release);
    outbound_permits_->close();
    inbound_permits_->close();
    // The writer stops on the close; closing the queue here wakes it at once (also when it waits for a
    // frame) and makes every producer that waits for room fail, which is what the close means for them.
    outgoing_.close();
    std::unordered_map<std::uint64_t, PendingCall> taken;
    std::shared_ptr<Notify> watchdog;
    {
        std::lock_guard lock(pending_mutex_);
        taken.swap(pending_);
        pending_order_.clear();
        watchdog = watchdog_wake_;
    }
    // The watchdog ends once it sees the close.
    if (watchdog)
        watchdog->notify();
    for (auto& [id, call] : taken)
        call.complete(CallError::peer_gone(reason));
}

bool PeerShared::register_call(std::uint64_t id, std::string method, Semaphore::Permit permit,
                               CallCompletion& complete) {
    std::lock_guard lock(pending_mutex_);
    if (is_closed())
        return false;
    pending_.emplace(id,
                     PendingCall{std::move(complete), std::move(method), false, {}, {}, std::move(permit)});
    return true;
}

void PeerShared::arm_deadline(std::uint64_t id) {
    bool start_watchdog = false;
    std::shared_ptr<Notify> wake;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.armed)
            return;  // answered, abandoned or failed already
        // Taken under the lock, so the order of the list is the order of the deadlines.
        it->second.armed = true;
        it->second.deadline = std::chrono::steady_clock::now() + settings_.call_timeout;
        it->second.in_order = pending_order_.insert(pending_order_.end(), id);
        // An armed watchdog sleeps until a deadline no later than this one; only an idle one needs waking.
        if (!watchdog_armed_) {
            watchdog_armed_ = true;
            if (!watchdog_started_) {
                watchdog_started_ = true;
                watchdog_wake_ = std::make_shared<Notify>(executor_);
                start_watchdog = true;
            }
            wake = watchdog_wake_;
        }
    }
    if (start_watchdog) {
        asio::co_spawn(task_strand(executor_), run_watchdog(weak_from_this(), wake), asio::detached);
    } else if (wake) {
        wake->notify();
    }
}

std::optional<PeerShared::PendingCall> PeerShared::take_pending(std::uint64_t id) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end())
        return std::nullopt;
    std::optional<PendingCall> call(std::move(it->second));
    if (call->armed)
        pending_order_.erase(call->in_order);
    pending_.erase(it);
    return call;
}

std::optional<std::chrono::steady_clock::time_point> PeerShared::expire_calls() {
    std::vector<PendingCall> expired;
    std::optional<std::chrono::steady_clock::time_point> next;
    {
        std::lock_guard lock(pending_mutex_);
        const auto now = std::chrono::steady_clock::now();
        while (!pending_order_.empty()) {
            auto it = pending_.find(pending_order_.front());
            if (it->second.deadline > now) {
                next = it->second.deadline;
                break;
            }
            expired.push_back(std::move(it->second));
            pending_.erase(it);
            pending_order_.pop_front();
        }
        watchdog_armed_ = next.has_value();
    }
    for (auto& call : expired)
        call.complete(CallError::timeout(std::move(call.method), settings_.call_timeout));
    return next;
}

// Times out the link's calls: asleep until the oldest pending call's deadline, or until a call is
// registered while nothing is pending. Holds the link only while it looks at it, and ends at the close.
asio::awaitable<void> run_watchdog(std::weak_ptr<PeerShared> weak, std::shared_ptr<Notify> wake) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> next;
        {
            auto shared = weak.lock();
            if (!shared || shared->is_closed())
                co_return;
            next = shared->expire_calls();
        }
        if (next) {
            // A close wakes the watchdog through `wake` while the timer runs.
            timer.expires_at(*next);
            (void)co_await (timer.async_wait(as_tuple(asio::use_awaitable)) || wake->wait());
        } else {
            co_await wake->wait();
        }
    }
}

bool PeerShared::call_waiting(std::uint64_t id) const {
    std::lock_guard lock(pending_mutex_);
    return pending_.count(id) != 0;
}

bool PeerShared::forget_pending(std::uint64_t id) {
    // The call's completion and permit are dropped outside the lock.
    auto dropped = take_pending(id);
    return dropped.has_value();
}

void PeerShared::drop_ended_requests(std::vector<OutgoingFrame>& batch) {
    if (std::none_of(batch.begin(), batch.end(), [](const OutgoingFrame& f) { return f.call != 0; }))
        return;
    std::lock_guard lock(pending_mutex_);
    std::erase_if(batch, [&](const OutgoingFrame& f) { return f.call != 0 && !pending_.count(f.call); });
}

std::size_t PeerShared::pending_count() const {
    std::lock_guard lock(pending_mutex_);
    return pending_.size();
}

void PeerShared::admit_request(Request request) {
    auto [outcome, permit] = inbound_permits_->try_acquire();
    if (outcome == Semaphore::TryResult::Closed)
        return;
    if (outcome == Semaphore::TryResult::NoPermits) {
        auto busy = encode_message(error_response(
            request.id,
            RpcErrorBody{std::string(codes::kBusy),
                         fmt::format("inbound in-flight limit reached, refusing {}", request.method)}));
        if (busy) {
            OutgoingFrame frame{std::move(busy).value()};
            (void)try_queue_frame(frame);
        }
        return;
    }
    asio::co_spawn(
        task_strand(executor_),
        dispatch_request(request.id, std::move(request.method), std::move(request.params), std::move(permit)),
        asio::detached);
}

asio::awaitable<void> PeerShared::dispatch_request(std::uint64_t id, std::string method, Json params,
                                                   Semaphore::Permit permit) {
    auto self = shared_from_this();
    std::shared_ptr<const Handler> handler = handlers_.find(method);
    std::optional<HandlerOutcome> outcome;
    if (!handler) {
        outcome.emplace(RpcErrorBody{std::string(codes::kMethodNotFound),
                                     fmt::format("no handler registered for {}", method)});
    } else {
        // The handler runs as a task of its own, so whatever it throws ends that task only.
        auto task = [](std::shared_ptr<const Handler> h, Json p,
                       PeerHandle peer) -> asio::awaitable<std::optional<HandlerOutcome>> {
            auto run = (*h)(std::move(p), std::move(peer));
            co_return co_await std::move(run);
        };
        // The task is built outside the co_await (see the GCC 12 note in handshake.cpp).
        auto handler_task = task(handler, std::move(params), PeerHandle(self));
        auto [error, value] = co_await asio::co_spawn(task_strand(executor_), std::move(handler_task),
                                                      as_tuple(asio::use_awaitable));
        if (error) {
            std::string description;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                description = fmt::format("task panicked with message \"{}\"", e.what());
            } catch (...) {
                description = "task panicked";
            }
            outcome.emplace(RpcErrorBody{std::string(codes::kHandlerFailed),
                                         fmt::format("handler for {} panicked: {}", method, description)});
        } else {
            outcome = std::move(value);
        }
    }
    auto answering = send_response(id, std::move(*outcome));
    co_await std::move(answering);
    permit.release();
}

asio::awaitable<void> PeerShared::send_response(std::uint64_t id, HandlerOutcome outcome) {
    Response response = outcome.ok() ? success_response(id, std::move(outcome).value())
                                     : error_response(id, std::move(outcome).error());
    auto encoded = encode_message(response);
    if (!encoded)
        co_return;
    std::string frame = std::move(encoded).value();
    if (frame.size() > settings_.max_frame_bytes) {
        auto refusal = encode_message(
            error_response(id, RpcErrorBody{std::string(codes::kFrameTooLarge),
                                            fmt::format("result of {} bytes exceeds the {}-byte frame limit",
                                                        frame.size(), settings_.max_frame_bytes)}));
        if (!refusal)
            co_return;
        frame = std::move(refusal).value();
    }
    auto queuing = queue_frame(OutgoingFrame{std::move(frame)});
    (void)co_await std::move(queuing);
}

bool PeerShared::write_now(const std::string& frame) {
    // A write of at most PIPE_BUF bytes to a pipe is atomic: the whole frame leaves or none of it does,
    // so a full pipe never leaves half a frame behind.
    // A frame the codec would refuse goes to the writer, which ends the link over it.
    const std::size_t total = 4 + frame.size();
    if (frame.empty() || total > PIPE_BUF || frame.size() > settings_.max_frame_bytes)
        return false;
    auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(frame.size()));
    std::array<iovec, 2> parts{iovec{prefix.data(), prefix.size()},
                               iovec{const_cast<char*>(frame.data()), frame.size()}};
    std::lock_guard lock(write_mutex_);
    if (direct_fd_ < 0 || queued_frames_ > 0 || is_closed())
        return false;
    if (corked_) {
        cork_.append(reinterpret_cast<const char*>(prefix.data()), prefix.size());
        cork_.append(frame);
        return true;
    }
    ssize_t n;
    do {
        n = ::writev(direct_fd_, parts.data(), static_cast<int>(parts.size()));
    } while (n < 0 && errno == EINTR);
    // A full pipe or a failed write leaves the frame to the writer, which reports a failure itself.
    return n == static_cast<ssize_t>(total);
}

void PeerShared::cork() {
    std::lock_guard lock(write_mutex_);
    corked_ = true;
}

void PeerShared::uncork() {
    std::lock_guard lock(write_mutex_);
    corked_ = false;
    flush_cork_locked();
}

void PeerShared::flush_cork_locked() {
    if (cork_.empty())
        return;
    std::string gathered = std::move(cork_);
    cork_.clear();
    if (direct_fd_ < 0 || is_closed())
        return;  // the link is ending: frames still gathered are not written, as queued ones are not
    std::size_t done = 0;
    while (done < gathered.size()) {
        const ssize_t n = ::write(direct_fd_, gathered.data() + done, gathered.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // a full pipe, or a failure the writer meets and reports itself
        }
    }
    if (done == gathered.size())
        return;
    // The queue is empty while frames are gathered, so the rest is the next thing the writer writes.
    ++queued_frames_;
    if (!outgoing_.try_send(asio::error_code{}, OutgoingFrame{gathered.substr(done), 0, true}))
        --queued_frames_;
}

asio::awaitable<bool> PeerShared::queue_frame(OutgoingFrame frame) {
    if (write_now(frame.bytes))
        co_return true;
    {
        std::lock_guard lock(write_mutex_);
        // Frames gathered earlier leave before this one.
        flush_cork_locked();
        ++queued_frames_;
    }
    auto [ec] =
        co_await outgoing_.async_send(asio::error_code{}, std::move(frame), as_tuple(asio::use_awaitable));
    if (ec) {
        std::lock_guard lock(write_mutex_);
        --queued_frames_;
        co_return false;
    }
    co_return true;
}

bool PeerShared::try_queue_frame(OutgoingFrame& frame) {
    if (write_now(frame.bytes))
        return true;
    {
        std::lock_guard lock(write_mutex_);
        flush_cork_locked();
        ++queued_frames_;
    }
    if (outgoing_.try_send(asio::error_code{}, std::move(frame)))
        return true;
    std::lock_guard lock(write_mutex_);
    --queued_frames_;
    return false;
}

void PeerShared::writer_started(asio::posix::stream_descriptor& input) {
    struct stat info {};
    if (::fstat(input.native_handle(), &info) != 0 || !S_ISFIFO(info.st_mode))
        return;  // only a pipe promises whole small writes
    asio::error_code ec;
    input.native_non_blocking(true, ec);
    if (ec)
        return;
    std::lock_guard lock(write_mutex_);
    direct_fd_ = input.native_handle();
}

void PeerShared::writer_took(std::size_t frames) {
    std::lock_guard lock(write_mutex_);
    queued_frames_ -= std::min(frames, queued_frames_);
}

void PeerShared::writer_stopped() {
    std::lock_guard lock(write_mutex_);
    direct_fd_ = -1;
}

void PeerShared::deliver_response(Response response) {
    // "ok" false without an error body: the call stays pending, and the reader closes the link right
    // after, which fails it (and every other pending call) with the claimed-failure reason.
    if (!response.ok && !response.error)
        return;
    auto call = take_pending(response.id);
    if (!call)
        return;  // nobody waits for it any more (timed out, for example)
    answering_from_reader = true;
    struct Reset {
        ~Reset() { answering_from_reader = false; }
    } reset;
    if (response.ok) {
        call->complete(response.result ? std::move(*response.result) : Json(nullptr));
    } else if (response.error) {
        call->complete(CallError::remote(redactor_.redact(std::move(response.error->code)),
                                         redactor_.redact(std::move(response.error->message))));
    }
}

std::uint64_t PeerShared::begin_call(const std::string& method, Json params, Semaphore::Permit permit,
                                     CallCompletion complete) {
    const std::uint64_t id = next_id_.fetch_add(1);
    auto encoded = encode_message(Request{id, method, std::move(params)});
    if (!encoded) {
        complete(CallError::encode(encoded.error().text));
        return 0;
    }
    OutgoingFrame frame{std::move(encoded).value(), id};
    if (frame.bytes.size() > settings_.max_frame_bytes) {
        complete(CallError::too_large(frame.bytes.size(), settings_.max_frame_bytes));
        return 0;
    }
    if (!register_call(id, method, std::move(permit), complete)) {
        complete(CallError::peer_gone(closed_reason().value_or("write side ended")));
        return 0;
    }
    if (try_queue_frame(frame)) {
        arm_deadline(id);
        return id;
    }
    if (is_closed()) {
        // The close has taken (and failed) the call already, or will.
        return id;
    }
    // The queue is full: a task of the link waits for room, as any producer would. The call's time limit
    // starts once its request is in the queue.
    asio::co_spawn(
        executor_,
        [](std::shared_ptr<PeerShared> self, OutgoingFrame waiting) -> asio::awaitable<void> {
            const std::uint64_t call = waiting.call;
            if (!self->call_waiting(call))
                co_return;  // abandoned before there was room for it
            auto queuing = self->queue_frame(std::move(waiting));
            if (co_await std::move(queuing)) {
                self->arm_deadline(call);
                co_return;
            }
            if (auto ended = self->take_pending(call))
                ended->complete(CallError::peer_gone(self->closed_reason().value_or("write side ended")));
        }(shared_from_this(), std::move(frame)),
        asio::detached);
    return id;
}

PeerShared::StartCall PeerShared::start_call(std::string& method, Json& params, CallCompletion complete) {
    if (auto reason = closed_reason()) {
        complete(CallError::peer_gone(*reason));
        return StartCall::Started;
    }
    auto [acquired, permit] = outbound_permits_->try_acquire();
    if (acquired == Semaphore::TryResult::NoPermits)
        return StartCall::NoPermit;
    if (acquired == Semaphore::TryResult::Closed) {
        complete(CallError::peer_gone(closed_reason().value_or("write side ended")));
        return StartCall::Started;
    }
    (void)begin_call(method, std::move(params), std::move(permit), std::move(complete));
    return StartCall::Started;
}

namespace {

// A coroutine waiting for its call. Whichever thread settles the call (the reader with the answer, the
// watchdog with a time-out, the close with its reason, the caller's own cancellation) resumes the
// coroutine through its executor, as a continuation of the settling work: a worker that reads a burst
// of answers resumes their callers itself instead of waking another thread for each.
template <typename Handler>
struct CallWaiter {
    explicit CallWaiter(Handler&& h, asio::any_io_executor fallback)
        : handler(std::move(h)),
          executor(asio::prefer(asio::get_associated_executor(handler, fallback),
                                asio::execution::outstanding_work.tracked)),
          slot(asio::get_associated_cancellation_slot(handler)) {}

    Handler handler;
    asio::any_io_executor executor;
    asio::cancellation_slot slot;
    std::atomic<bool> finished{false};

    // The first outcome wins; later ones find the call finished and are dropped.
    static void finish(const std::shared_ptr<CallWaiter>& self, asio::error_code ec, CallResult result) {
        if (self->finished.exchange(true))
            return;
        auto executor = self->executor;
        auto resume = [self, ec, result = std::move(result)]() mutable {
            // On the coroutine's executor, where the cancellation slot is also emitted.
            if (self->slot.is_connected())
                self->slot.clear();
            std::move(self->handler)(ec, std::move(result));
        };
        if (answering_from_reader) {
            // Only this one answer's caller runs here; what it settles in turn is queued, not nested.
            answering_from_reader = false;
            asio::dispatch(executor, std::move(resume));
        } else {
            asio::defer(executor, std::move(resume));
        }
    }
};

// Finishes a call whose completion is dropped without being run (its link went away without closing):
// the caller learns that the link is gone instead of waiting for good.
template <typename Waiter>
struct DroppedWithoutAnswer {
    DroppedWithoutAnswer(std::shared_ptr<Waiter> w, std::weak_ptr<PeerShared> l)
        : waiter(std::move(w)), link(std::move(l)) {}
    DroppedWithoutAnswer(const DroppedWithoutAnswer&) = delete;
    DroppedWithoutAnswer& operator=(const DroppedWithoutAnswer&) = delete;
    std::shared_ptr<Waiter> waiter;
    std::weak_ptr<PeerShared> link;
    ~DroppedWithoutAnswer() {
        if (waiter->finished.load(std::memory_order_acquire))
            return;
        auto shared = link.lock();
        Waiter::finish(waiter, {},
                       CallError::peer_gone(
                           shared ? shared->closed_reason().value_or("peer ended while awaiting the response")
                                  : "peer ended while awaiting the response"));
    }
};

struct InitiateCall {
    template <typename Handler>
    void operator()(Handler&& handler, PeerShared* link, std::string method, Json params,
                    Semaphore::Permit permit) const {
        using Waiter = CallWaiter<std::decay_t<Handler>>;
        auto waiter = std::make_shared<Waiter>(std::forward<Handler>(handler), link->executor());
        auto guard = std::make_shared<DroppedWithoutAnswer<Waiter>>(waiter, link->weak_from_this());
        PeerShared::CallCompletion complete = [waiter, guard](CallResult result) {
            Waiter::finish(waiter, {}, std::move(result));
        };
        const std::uint64_t id =
            link->begin_call(method, std::move(params), std::move(permit), std::move(complete));
        if (id == 0 || !waiter->slot.is_connected())
            return;
        // A caller that gives up (its task is cancelled) ends the call; a request still waiting for the
        // writer is then not written.
        waiter->slot.assign([waiter, weak = link->weak_from_this(), id](asio::cancellation_type) {
            Waiter::finish(waiter, asio::error::operation_aborted, CallResult{});
            if (auto shared = weak.lock())
                shared->forget_pending(id);
        });
    }
};

}  // namespace

asio::awaitable<CallResult> PeerHandle::call(std::string method, Json params) const {
    PeerShared& s = *shared_;
    if (auto reason = s.closed_reason())
        co_return CallError::peer_gone(*reason);
    auto [acquired, permit] = s.outbound_permits_->try_acquire();
    if (acquired == Semaphore::TryResult::Closed)
        co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
    if (acquired == Semaphore::TryResult::NoPermits) {
        auto waited = co_await s.outbound_permits_->acquire();
        if (!waited)
            co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
        permit = std::move(*waited);
    }
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(asio::error_code, CallResult)>(
        InitiateCall{}, asio::use_awaitable, &s, std::move(method), std::move(params), std::move(permit));
}

asio::awaitable<EmitResult> PeerHandle::emit(std::string channel, Json payload) const {
    PeerShared& s = *shared_;
    if (auto reason = s.closed_reason())
        co_return CallError::peer_gone(*reason);
    auto encoded = encode_message(Event{std::move(channel), std::move(payload)});
    if (!encoded)
        co_return CallError::encode(encoded.error().text);
    std::string frame = std::move(encoded).value();
    if (frame.size() > s.settings_.max_frame_bytes)
        co_return CallError::too_large(frame.size(), s.settings_.max_frame_bytes);
    auto queuing = s.queue_frame(OutgoingFrame{std::move(frame)});
    if (!co_await std::move(queuing))
        co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
    co_return EmitResult{};
}

asio::awaitable<std::string> PeerHandle::closed() const {
    auto watch = shared_->watch_closed();
    for (;;) {
        if (auto reason = watch.borrow_and_mark_seen())
            co_return *reason;
        if (!co_await watch.changed()) {
            if (auto reason = watch.borrow())
                co_return *reason;
            co_return "peer state channel ended";
        }
    }
}

std::optional<asio::error_code> FrameBuffer::read_ready(asio::posix::stream_descriptor& stream) {
    if (!stream.native_non_blocking())
        return std::nullopt;
    ssize_t got;
    do {
        got = ::read(stream.native_handle(), data_.data() + end_, data_.size() - end_);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        return asio::error_code{};
    }
    if (got == 0)
        return asio::error_code(asio::error::eof);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::nullopt;
    return asio::error_code(errno, asio::error::get_system_category());
}

std::optional<std::string> route_frame(std::string_view payload, PeerShared& shared) {
    if (shared.is_closed())
        return std::string("closed locally");
    auto message = decode_message(payload);
    if (!message)
        return fmt::format("undecodable frame: {}", message.error().text);
    WireMessage& m = message.value();
    if (auto* request = std::get_if<Request>(&m)) {
        shared.admit_request(std::move(*request));
    } else if (auto* response = std::get_if<Response>(&m)) {
        const bool claimed_failure = !response->ok && !response->error;
        const std::uint64_t id = response->id;
        shared.deliver_response(std::move(*response));
        if (claimed_failure)
            return fmt::format("response {} claimed failure but carried no error body", id);
    } else if (auto* event = std::get_if<Event>(&m)) {
        shared.publish_event(std::move(*event));
    } else {
        return std::string("handshake frame arrived after the handshake");
    }
    return std::nullopt;
}

asio::awaitable<void> run_reader(asio::posix::stream_descriptor output, std::shared_ptr<PeerShared> shared) {
    auto watch = shared->watch_closed();
    // The reader tries a plain read before it waits (see `FrameBuffer::fill`); that read must not block.
    asio::error_code blocking_error;
    output.native_non_blocking(true, blocking_error);
    std::string reason = "closed locally";
    // One race between reading and the close for the whole link, not one per frame: the close cancels
    // the read wherever it waits.
    if (!watch.borrow_and_mark_seen()) {
        auto ended = co_await (read_frames(output, *shared) || watch.changed());
        if (ended.index() == 0)
            reason = std::get<0>(std::move(ended));
    }
    // A reason stored earlier wins; "closed locally" only stands in when none was.
    shared->close(reason);
    asio::error_code ignored;
    output.close(ignored);
}

asio::awaitable<void> run_writer(asio::posix::stream_descriptor input, std::shared_ptr<PeerShared> shared) {
    // Frames already queued when the writer wakes leave together in one gathered write, up to these bounds.
    constexpr std::size_t kBatchFrames = 64;
    constexpr std::size_t kBatchBytes = 256 * 1024;
    const std::uint32_t limit = shared->settings().max_frame_bytes;
    std::vector<OutgoingFrame> batch;
    std::vector<std::array<unsigned char, 4>> prefixes;
    std::vector<asio::const_buffer> buffers;
    shared->writer_started(input);
    for (;;) {
        auto [ec, first] = co_await shared->outgoing().async_receive(as_tuple(asio::use_awaitable));
        if (ec || shared->is_closed())
            break;
        batch.clear();
        std::size_t bytes = first.bytes.size();
        batch.push_back(std::move(first));
        while (batch.size() < kBatchFrames && bytes < kBatchBytes &&
               shared->outgoing().try_receive([&](asio::error_code e, OutgoingFrame frame) {
                   if (!e) {
                       bytes += frame.bytes.size();
                       batch.push_back(std::move(frame));
                   }
               })) {
        }
        const std::size_t taken = batch.size();
        shared->drop_ended_requests(batch);
        // A frame the codec refuses ends the link after the frames queued before it have left.
        std::optional<FrameError> refused;
        prefixes.clear();
        buffers.clear();
        prefixes.reserve(batch.size());
        for (const auto& frame : batch) {
            if (frame.framed) {
                buffers.push_back(asio::buffer(frame.bytes.data(), frame.bytes.size()));
                continue;
            }
            if (frame.bytes.empty()) {
                refused = FrameError::empty();
                break;
            }
            if (frame.bytes.size() > limit) {
                refused = FrameError::too_large(frame.bytes.size(), limit);
                break;
            }
            prefixes.push_back(encode_frame_prefix(static_cast<std::uint32_t>(frame.bytes.size())));
            buffers.push_back(asio::buffer(prefixes.back()));
            buffers.push_back(asio::buffer(frame.bytes.data(), frame.bytes.size()));
        }
        if (!buffers.empty()) {
            auto [write_ec, n] = co_await asio::async_write(input, buffers, as_tuple(asio::use_awaitable));
            if (write_ec) {
                shared->close(fmt::format("frame write failed: {}", write_ec.message()));
                break;
            }
        }
        shared->writer_took(taken);
        if (refused) {
            shared->close(fmt::format("frame write failed: {}", refused->text()));
            break;
        }
    }
    shared->outgoing().close();
    shared->writer_stopped();
    asio::error_code ignored;
    input.close(ignored);
}

}  // namespace travik::rpc
