// Async coordination primitives for tasks on Asio executors: a wake-up signal (`Notify`), a latest-value
// channel with change notification (`Watch`), a bounded broadcast (`Broadcast`), a closable FIFO permit
// pool (`Semaphore`) and a one-shot reply slot (`Oneshot`).
//
// Every waiting operation is a C++20 coroutine (`asio::awaitable`) that supports Asio's per-operation
// cancellation, so it can sit in an `||` of awaitable operators next to a timer or a read.
//
// Thread safety: every member of every type may be called from any thread at any time, except that one
// receiver object (`Watch::Receiver`, `Broadcast::Receiver`, `Oneshot::Receiver`) is used by one task at a
// time. Wake-ups are delivered through the waiting coroutine's own executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel_error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace travik::rpc {

// The executor for a new task: a strand of its own over `executor`. The branches of an `||` (awaitable
// operators) inside one task then never run at once on two threads, which Asio's cancellation slots
// require; tasks still run in parallel with each other.
inline asio::any_io_executor task_strand(const asio::any_io_executor& executor) {
    return asio::make_strand(executor);
}

// A wake-up flag for one waiter: `notify` leaves one wake-up behind when nobody waits (later ones merge
// into it), `wait` consumes it or waits for the next. Built on a one-slot concurrent channel, which gives
// thread safety and cancellation.
class Notify {
  public:
    explicit Notify(asio::any_io_executor executor) : channel_(std::move(executor), 1) {}

    void notify() { (void)channel_.try_send(asio::error_code{}, true); }

    // Completes at the next wake-up; throws `asio::system_error` when cancelled.
    asio::awaitable<void> wait() { (void)co_await channel_.async_receive(asio::use_awaitable); }

  private:
    // A value rides along only because Asio 1.22 cannot instantiate a channel of void(error_code) alone.
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

namespace detail {
// Wakes every live registered waiter; drops the ones that are gone. Call with the owner's lock held.
inline void wake_all(std::vector<std::weak_ptr<Notify>>& waiters) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiters.size(); ++i) {
        if (auto n = waiters[i].lock()) {
            n->notify();
            // A self-move would empty the pointer: move only when an earlier slot was freed.
            if (kept != i)
                waiters[kept] = std::move(waiters[i]);
            ++kept;
        }
    }
    waiters.resize(kept);
}
}  // namespace detail

// Latest value with a version counter. The one `Sender` stores values; any number of `Receiver`s read the
// current value and wait for the next change. When the sender is destroyed the channel is closed: the
// last value stays readable and waiters learn that no further change will come.
template <typename T>
class Watch {
    struct State {
        std::mutex mutex;
        T value;
        std::uint64_t version = 0;
        bool closed = false;
        std::vector<std::weak_ptr<Notify>> waiters;
        explicit State(T initial) : value(std::move(initial)) {}
    };

  public:
    class Receiver;

    class Sender {
      public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                close();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Sender() { close(); }

        void send(T value) {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            ++state_->version;
            detail::wake_all(state_->waiters);
        }

        // Replaces the value only when `decide` (called under the lock with the current value) returns a
        // new one; gives whether it did. Used for first-writer-wins values such as a close reason.
        template <typename F>
        bool send_if(F&& decide) {
            std::lock_guard lock(state_->mutex);
            std::optional<T> next = decide(static_cast<const T&>(state_->value));
            if (!next)
                return false;
            state_->value = std::move(*next);
            ++state_->version;
            detail::wake_all(state_->waiters);
            return true;
        }

        T borrow() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }

        Receiver subscribe() const { return Receiver(state_); }

      private:
        void close() {
            if (!state_)
                return;
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            detail::wake_all(state_->waiters);
            // The shared state lives on with its receivers.
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
      public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
        }
        Receiver(const Receiver& other) : state_(other.state_), seen_(other.seen_) {}
        Receiver& operator=(const Receiver& other) {
            state_ = other.state_;
            seen_ = other.seen_;
            notify_.reset();
            return *this;
        }
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;

        // The current value, without marking it seen.
        T borrow() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }
        // The current value, marked seen: `changed` waits for a later one.
        T borrow_and_mark_seen() {
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
            return state_->value;
        }
        bool is_closed() const {
            std::lock_guard lock(state_->mutex);
            return state_->closed;
        }

        // Waits until the value changes after the last one seen, and marks it seen; gives true. Gives false
        // when the sender is gone and no newer value exists.
        asio::awaitable<bool> changed() {
            if (!notify_) {
                notify_ = std::make_shared<Notify>(co_await asio::this_coro::executor);
                std::lock_guard lock(state_->mutex);
                state_->waiters.push_back(notify_);
            }
            for (;;) {
                {
                    std::lock_guard lock(state_->mutex);
                    if (state_->version != seen_) {
                        seen_ = state_->version;
                        co_return true;
                    }
                    if (state_->closed)
                        co_return false;
                }
                co_await notify_->wait();
            }
        }

      private:
        std::shared_ptr<State> state_;
        std::uint64_t seen_ = 0;
        std::shared_ptr<Notify> notify_;
    };

    static std::pair<Sender, Receiver> channel(T initial) {
        auto state = std::make_shared<State>(std::move(initial));
        Receiver receiver(state);
        return {Sender(std::move(state)), std::move(receiver)};
    }
};

// A bounded broadcast: every receiver sees each value sent after it subscribed. The channel keeps the
// newest `capacity` values; a receiver that falls further behind is told how many it missed and goes on
// from the oldest one kept. A value sent while nobody subscribes is dropped. The channel closes when the
// last sender is gone; receivers then drain what is kept and learn that it closed.
template <typename T>
class Broadcast {
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        std::uint64_t head = 0;  // sequence number of buffer.front()
        std::uint64_t next = 0;  // sequence number of the next value sent
        std::size_t capacity;
        std::size_t senders = 1;
        std::size_t receivers = 0;
        std::vector<std::weak_ptr<Notify>> waiters;
        explicit State(std::size_t cap) : capacity(cap) {}
    };

  public:
    struct Received {
        enum class Kind { Value, Lagged, Closed } kind;
        std::optional<T> value;    // with Value
        std::uint64_t missed = 0;  // with Lagged
    };

    class Receiver {
      public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
            cursor_ = state_->next;
        }
        Receiver(Receiver&& other) noexcept
            : state_(std::move(other.state_)), cursor_(other.cursor_), notify_(std::move(other.notify_)) {}
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() {
            if (!state_)
                return;
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
        }

        asio::awaitable<Received> recv() {
            if (!notify_) {
                notify_ = std::make_shared<Notify>(co_await asio::this_coro::executor);
                std::lock_guard lock(state_->mutex);
                state_->waiters.push_back(notify_);
            }
            for (;;) {
                {
                    std::lock_guard lock(state_->mutex);
                    if (cursor_ < state_->head) {
                        std::uint64_t missed = state_->head - cursor_;
                        cursor_ = state_->head;
                        co_return Received{Received::Kind::Lagged, std::nullopt, missed};
                    }
                    if (cursor_ < state_->next) {
                        T value = state_->buffer[cursor_ - state_->head];
                        ++cursor_;
                        co_return Received{Received::Kind::Value, std::move(value), 0};
                    }
                    if (state_->senders == 0)
                        co_return Received{Received::Kind::Closed, std::nullopt, 0};
                }
                co_await notify_->wait();
            }
        }

      private:
        std::shared_ptr<State> state_;
        std::uint64_t cursor_ = 0;
        std::shared_ptr<Notify> notify_;
    };

    class Sender {
      public:
        explicit Sender(std::size_t capacity)
            : state_(std::make_shared<State>(capacity == 0 ? 1 : capacity)) {}
        Sender(const Sender& other) : state_(other.state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
        Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
        Sender& operator=(const Sender&) = delete;
        Sender& operator=(Sender&&) = delete;
        ~Sender() {
            if (!state_)
                return;
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0)
                detail::wake_all(state_->waiters);
        }

        // Gives the number of receivers that will see the value (0: dropped).
        std::size_t send(T value) {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0)
                return 0;
            state_->buffer.push_back(std::move(value));
            ++state_->next;
            if (state_->buffer.size() > state_->capacity) {
                state_->buffer.pop_front();
                ++state_->head;
            }
            detail::wake_all(state_->waiters);
            return state_->receivers;
        }

        Receiver subscribe() const { return Receiver(state_); }

      private:
        std::shared_ptr<State> state_;
    };
};

// A pool of permits, handed out first come, first served. `close` fails every waiting and later
// acquisition; permits already handed out stay valid and may still be released.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
    struct Waiter {
        std::shared_ptr<Notify> notify;
        bool granted = false;
        bool closed = false;
    };

  public:
    // Gives one permit back when destroyed.
    class Permit {
      public:
        Permit() = default;
        explicit Permit(std::shared_ptr<Semaphore> owner) : owner_(std::move(owner)) {}
        Permit(Permit&&) noexcept = default;
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::move(other.owner_);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release() {
            if (auto owner = std::move(owner_))
                owner->give_back();
        }
        explicit operator bool() const { return owner_ != nullptr; }

      private:
        std::shared_ptr<Semaphore> owner_;
    };

    enum class TryResult { Acquired, NoPermits, Closed };

    static std::shared_ptr<Semaphore> create(std::size_t permits) {
        return std::shared_ptr<Semaphore>(new Semaphore(permits));
    }

    std::pair<TryResult, Permit> try_acquire() {
        std::lock_guard lock(mutex_);
        if (closed_)
            return {TryResult::Closed, Permit{}};
        if (available_ == 0 || !waiters_.empty())
            return {TryResult::NoPermits, Permit{}};
        --available_;
        return {TryResult::Acquired, Permit(shared_from_this())};
    }

    // Waits for a permit without a time limit; gives none when the pool is (or becomes) closed.
    asio::awaitable<std::optional<Permit>> acquire() {
        auto waiter = std::make_shared<Waiter>();
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                co_return std::nullopt;
            if (available_ > 0 && waiters_.empty()) {
                --available_;
                co_return Permit(shared_from_this());
            }
        }
        waiter->notify = std::make_shared<Notify>(co_await asio::this_coro::executor);
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                co_return std::nullopt;
            if (available_ > 0 && waiters_.empty()) {
                --available_;
                co_return Permit(shared_from_this());
            }
            waiters_.push_back(waiter);
        }
        bool cancelled = false;
        try {
            co_await waiter->notify->wait();
        } catch (...) {
            cancelled = true;
        }
        if (cancelled) {
            // A grant that raced with the cancellation goes on to the next waiter.
            bool give_back_grant = false;
            {
                std::lock_guard lock(mutex_);
                waiters_.remove(waiter);
                give_back_grant = waiter->granted;
            }
            if (give_back_grant)
                give_back();
            throw asio::system_error(asio::error::operation_aborted);
        }
        if (waiter->granted)
            co_return Permit(shared_from_this());
        co_return std::nullopt;
    }

    void close() {
        std::list<std::shared_ptr<Waiter>> woken;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            woken.swap(waiters_);
            for (auto& w : woken)
                w->closed = true;
        }
        for (auto& w : woken)
            w->notify->notify();
    }

    std::size_t available() const {
        std::lock_guard lock(mutex_);
        return available_;
    }
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }

  private:
    explicit Semaphore(std::size_t permits) : available_(permits) {}

    void give_back() {
        std::shared_ptr<Waiter> next;
        {
            std::lock_guard lock(mutex_);
            if (!waiters_.empty()) {
                next = waiters_.front();
                waiters_.pop_front();
                next->granted = true;
            } else {
                ++available_;
            }
        }
        if (next)
            next->notify->notify();
    }

    mutable std::mutex mutex_;
    std::size_t available_;
    bool closed_ = false;
    std::list<std::shared_ptr<Waiter>> waiters_;
};

// A single-use reply slot. The sender completes it once; a sender destroyed without sending tells the
// receiver that no answer will come.
template <typename T>
class Oneshot {
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<T>)>;

  public:
    class Sender {
      public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        ~Sender() {
            if (channel_)
                channel_->close();
        }
        void send(T value) {
            if (auto channel = std::move(channel_)) {
                (void)channel->try_send(asio::error_code{}, std::optional<T>(std::move(value)));
            }
        }

      private:
        std::shared_ptr<Channel> channel_;
    };

    class Receiver {
      public:
        explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        // The value, or none when the sender was dropped. Throws `asio::system_error` when cancelled.
        asio::awaitable<std::optional<T>> receive() {
            auto [ec, value] =
                co_await channel_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (ec == asio::experimental::error::channel_closed)
                co_return std::nullopt;
            if (ec)
                throw asio::system_error(ec);  // cancelled
            co_return std::move(value);
        }

      private:
        std::shared_ptr<Channel> channel_;
    };

    static std::pair<Sender, Receiver> channel(asio::any_io_executor executor) {
        auto ch = std::make_shared<Channel>(std::move(executor), 1);
        return {Sender(ch), Receiver(ch)};
    }
};

}  // namespace travik::rpc
