#include "travik/rpc/peer.h"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace travik::rpc {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

namespace {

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

Outcome<std::shared_ptr<PeerShared>, std::string> PeerShared::create(asio::any_io_executor executor,
                                                                     LinkSettings settings,
                                                                     Handlers handlers) {
    if (settings.outgoing_queue_capacity == 0)
        return failure(std::string("the outgoing queue needs room for a frame"));
    if (settings.event_capacity == 0)
        return failure(std::string("the event broadcast needs room for an event"));
    return std::shared_ptr<PeerShared>(new PeerShared(std::move(executor), settings, std::move(handlers)));
}

PeerShared::PeerShared(asio::any_io_executor executor, LinkSettings settings, Handlers handlers)
    : executor_(executor),
      settings_(settings),
      handlers_(std::move(handlers)),
      outgoing_(executor, settings.outgoing_queue_capacity),
      outbound_permits_(Semaphore::create(settings.outbound_limit)),
      inbound_permits_(Semaphore::create(settings.inbound_limit)),
      event_tx_(settings.event_capacity),
      closed_tx_(Watch<std::optional<std::string>>::channel(std::nullopt).first) {}

void PeerShared::close(const std::string& reason) {
    bool first = closed_tx_.send_if(
        [&](const std::optional<std::string>& current) -> std::optional<std::optional<std::string>> {
            if (current)
                return std::nullopt;
            return std::optional<std::string>(reason);
        });
    if (!first)
        return;
    outbound_permits_->close();
    inbound_permits_->close();
    // The writer stops on the close; closing the queue here wakes it at once (also when it waits for a
    // frame) and makes every producer that waits for room fail, which is what the close means for them.
    outgoing_.close();
    std::unordered_map<std::uint64_t, Oneshot<CallResult>::Sender> taken;
    {
        std::lock_guard lock(pending_mutex_);
        taken.swap(pending_);
    }
    for (auto& [id, slot] : taken)
        slot.send(CallError::peer_gone(reason));
}

void PeerShared::forget_pending(std::uint64_t id) {
    Oneshot<CallResult>::Sender dropped;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end())
            return;
        dropped = std::move(it->second);
        pending_.erase(it);
    }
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
        if (busy)
            (void)outgoing_.try_send(asio::error_code{}, std::move(busy).value());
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
    (void)co_await outgoing_.async_send(asio::error_code{}, std::move(frame), as_tuple(asio::use_awaitable));
}

void PeerShared::deliver_response(Response response) {
    Oneshot<CallResult>::Sender slot;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(response.id);
        if (it == pending_.end())
            return;  // nobody waits for it any more (timed out, for example)
        slot = std::move(it->second);
        pending_.erase(it);
    }
    if (response.ok) {
        slot.send(response.result ? std::move(*response.result) : Json(nullptr));
    } else if (response.error) {
        slot.send(CallError::remote(std::move(response.error->code), std::move(response.error->message)));
    }
    // "ok" false without an error body: the slot is dropped here and the reader closes the link.
}

asio::awaitable<CallResult> PeerHandle::call(std::string method, Json params) const {
    PeerShared& s = *shared_;
    if (auto reason = s.closed_reason())
        co_return CallError::peer_gone(*reason);
    auto permit = co_await s.outbound_permits_->acquire();
    if (!permit)
        co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
    const std::uint64_t id = s.next_id_.fetch_add(1);
    auto encoded = encode_message(Request{id, method, std::move(params)});
    if (!encoded)
        co_return CallError::encode(encoded.error().text);
    std::string frame = std::move(encoded).value();
    if (frame.size() > s.settings_.max_frame_bytes)
        co_return CallError::too_large(frame.size(), s.settings_.max_frame_bytes);

    auto executor = co_await asio::this_coro::executor;
    auto [tx, rx] = Oneshot<CallResult>::channel(executor);
    {
        std::lock_guard lock(s.pending_mutex_);
        s.pending_.emplace(id, std::move(tx));
    }
    // A close that took the pending entries just before this insert has already stored its reason.
    if (auto reason = s.closed_reason()) {
        s.forget_pending(id);
        co_return CallError::peer_gone(*reason);
    }
    auto [ec] =
        co_await s.outgoing_.async_send(asio::error_code{}, std::move(frame), as_tuple(asio::use_awaitable));
    if (ec) {
        s.forget_pending(id);
        co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
    }
    asio::steady_timer timer(executor, s.settings_.call_timeout);
    auto first = co_await (rx.receive() || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1) {
        s.forget_pending(id);
        co_return CallError::timeout(std::move(method), s.settings_.call_timeout);
    }
    auto answer = std::get<0>(std::move(first));
    if (!answer)
        co_return CallError::peer_gone(s.closed_reason().value_or("peer ended while awaiting the response"));
    co_return std::move(*answer);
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
    auto [ec] =
        co_await s.outgoing_.async_send(asio::error_code{}, std::move(frame), as_tuple(asio::use_awaitable));
    if (ec)
        co_return CallError::peer_gone(s.closed_reason().value_or("write side ended"));
    co_return Unit{};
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

asio::awaitable<void> run_reader(asio::posix::stream_descriptor output, std::shared_ptr<PeerShared> shared) {
    auto watch = shared->watch_closed();
    const std::uint32_t limit = shared->settings().max_frame_bytes;
    std::string reason;
    for (;;) {
        if (watch.borrow_and_mark_seen()) {
            reason = "closed locally";
            break;
        }
        auto next = co_await (read_frame(output, limit) || watch.changed());
        if (next.index() == 1) {
            reason = "closed locally";
            break;
        }
        FrameRead frame = std::get<0>(std::move(next));
        if (!frame) {
            const FrameError& e = frame.error();
            reason = e.kind == FrameError::Kind::TooLarge
                         ? fmt::format("incoming frame of {} bytes exceeds the {}-byte limit", e.len, e.limit)
                         : fmt::format("frame read failed: {}", e.text());
            break;
        }
        if (!frame.value()) {
            reason = "peer closed the stream";
            break;
        }
        auto message = decode_message(*frame.value());
        if (!message) {
            reason = fmt::format("undecodable frame: {}", message.error().text);
            break;
        }
        WireMessage& m = message.value();
        if (auto* request = std::get_if<Request>(&m)) {
            shared->admit_request(std::move(*request));
        } else if (auto* response = std::get_if<Response>(&m)) {
            const bool claimed_failure = !response->ok && !response->error;
            const std::uint64_t id = response->id;
            shared->deliver_response(std::move(*response));
            if (claimed_failure) {
                reason = fmt::format("response {} claimed failure but carried no error body", id);
                break;
            }
        } else if (auto* event = std::get_if<Event>(&m)) {
            shared->publish_event(std::move(*event));
        } else {
            reason = "handshake frame arrived after the handshake";
            break;
        }
    }
    // A reason stored earlier wins; "closed locally" only stands in when none was.
    shared->close(reason);
    asio::error_code ignored;
    output.close(ignored);
}

asio::awaitable<void> run_writer(asio::posix::stream_descriptor input, std::shared_ptr<PeerShared> shared) {
    const std::uint32_t limit = shared->settings().max_frame_bytes;
    for (;;) {
        auto [ec, frame] = co_await shared->outgoing().async_receive(as_tuple(asio::use_awaitable));
        if (ec || shared->closed_reason())
            break;
        auto written = co_await write_frame(input, frame, limit);
        if (!written) {
            shared->close(fmt::format("frame write failed: {}", written.error().text()));
            break;
        }
    }
    shared->outgoing().close();
    asio::error_code ignored;
    input.close(ignored);
}

}  // namespace travik::rpc
