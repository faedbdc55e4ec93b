// The peer: one generation's multiplexed link over the core's standard input and output. A reader task
// routes every frame the core writes (responses to waiting calls, requests to the handlers, events to a
// broadcast nobody in the shell needs), a writer task writes every frame the shell queues, and the shared
// state between them is reached through `PeerHandle`.
//
// Limits: at most `outbound_limit` calls to the core in flight (further calls wait for a permit), at most
// `outgoing_queue_capacity` frames queued for the writer (producers wait for room), at most
// `inbound_limit` requests of the core being served (further ones are answered "busy" at once), every
// frame at most `max_frame_bytes`, every call answered within `call_timeout`.
//
// The link closes once, with the first reason given (by the reader, the writer or the supervisor): the
// permit pools close, every pending call fails with the reason, the writer stops and closes the core's
// standard input, later calls and events fail at once. Nothing of one link carries over to another.
//
// Handlers: a table from method name to a coroutine taking the request's params and the link's handle. Each
// request from the core runs in two tasks, its own and its handler's, so a handler that throws is answered
// "handler-failed" while the link and the other requests go on. Answers leave in the order handlers
// finish. Handlers run on the RPC runtime, concurrently with themselves; work that blocks belongs on the
// runtime's blocking pool (`RpcRuntime::spawn_blocking`).
//
// Calls: a call is registered and its request written (or queued) on the caller's own thread. Whatever
// settles it (the reader with the answer, the watchdog with the time-out, the close, the caller's own
// cancellation) resumes an awaiting coroutine through the coroutine's executor. When the reader settles
// a call whose coroutine runs on the RPC runtime, it resumes that coroutine itself, on its own thread,
// where the coroutine runs until its next suspension: work after a call that takes long belongs in a task
// of its own (or on the blocking pool), or the link's reading waits for it.
//
// Thread safety: `PeerHandle` and `PeerShared` members may be used from any thread and any executor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "travik/base/result.h"
#include "travik/rpc/frame.h"
#include "travik/rpc/message.h"
#include "travik/rpc/redaction.h"
#include "travik/rpc/sync.h"

namespace travik::rpc {

// "120s", "1.5s", "250ms": the short form of a duration in error texts.
std::string format_duration(std::chrono::nanoseconds d);

struct CallError {
    enum class Kind { PeerGone, TooLarge, Remote, Encode, Timeout };
    Kind kind = Kind::PeerGone;
    std::string reason;     // PeerGone
    std::uint64_t len = 0;  // TooLarge
    std::uint32_t limit = 0;
    std::string code;     // Remote
    std::string message;  // Remote; Encode: the writer's text
    std::string method;   // Timeout
    std::chrono::nanoseconds after{};

    static CallError peer_gone(std::string reason) { return {Kind::PeerGone, std::move(reason)}; }
    static CallError too_large(std::uint64_t len, std::uint32_t limit) {
        CallError e{Kind::TooLarge};
        e.len = len;
        e.limit = limit;
        return e;
    }
    static CallError remote(std::string code, std::string message) {
        CallError e{Kind::Remote};
        e.code = std::move(code);
        e.message = std::move(message);
        return e;
    }
    static CallError encode(std::string text) {
        CallError e{Kind::Encode};
        e.message = std::move(text);
        return e;
    }
    static CallError timeout(std::string method, std::chrono::nanoseconds after) {
        CallError e{Kind::Timeout};
        e.method = std::move(method);
        e.after = after;
        return e;
    }

    std::string text() const;
};

using CallResult = Result<Json, CallError>;
using EmitResult = Result<void, CallError>;

struct EventFrame {
    std::string channel;
    Json payload;
};

// The link settings; the defaults are the shell's production values.
struct LinkSettings {
    std::chrono::nanoseconds call_timeout = std::chrono::seconds(120);
    std::size_t inbound_limit = 256;
    std::size_t outbound_limit = 128;
    std::size_t outgoing_queue_capacity = 64;
    std::size_t event_capacity = 256;
    std::uint32_t max_frame_bytes = kDefaultMaxFrameBytes;
};

class PeerShared;
class PeerHandle;

using HandlerOutcome = Result<Json, RpcErrorBody>;
using Handler = std::function<asio::awaitable<HandlerOutcome>(Json params, PeerHandle peer)>;

// Method name to handler. Copies share the handlers themselves.
class Handlers {
  public:
    // Registering a name again replaces the earlier handler.
    void register_handler(std::string method, Handler handler);
    std::shared_ptr<const Handler> find(const std::string& method) const;
    std::size_t size() const { return table_.size(); }

  private:
    std::map<std::string, std::shared_ptr<const Handler>, std::less<>> table_;
};

// A frame on its way to the writer. A request's frame names its call, so that a request whose call has
// already ended (timed out, or abandoned by its caller, while the frame waited for the writer) is never
// written: the core must not act on a call its caller was told had failed.
struct OutgoingFrame {
    std::string bytes;
    std::uint64_t call = 0;  // the request's id; 0 for responses and events
    // The bytes already carry their length prefixes: the rest of a batch of frames that was written only
    // in part (see `PeerShared::cork`).
    bool framed = false;
};

class PeerShared : public std::enable_shared_from_this<PeerShared> {
  public:
    using OutgoingQueue = asio::experimental::concurrent_channel<void(asio::error_code, OutgoingFrame)>;

    // Fails when the queue or event capacity is 0. `redactor` keeps this generation's token out of the
    // link's texts (close reasons and the core's refusals).
    static Result<std::shared_ptr<PeerShared>> create(asio::any_io_executor executor, LinkSettings settings,
                                                      Handlers handlers, SecretRedactor redactor = {});

    // Closes the link with `reason` unless it is already closed (the first reason wins).
    void close(const std::string& reason);
    std::optional<std::string> closed_reason() const { return closed_tx_.borrow(); }
    // Whether the link is closed, without taking a lock (for the per-frame checks of the link's tasks).
    bool is_closed() const { return closed_flag_.load(std::memory_order_acquire); }
    // Ends a call without an answer; gives whether it was still waiting. Its completion is dropped.
    bool forget_pending(std::uint64_t id);

    const LinkSettings& settings() const { return settings_; }
    asio::any_io_executor executor() const { return executor_; }
    Broadcast<EventFrame>::Receiver subscribe_events() const { return event_tx_.subscribe(); }
    std::size_t pending_count() const;
    // Permits of the inbound pool not held by a request being served.
    std::size_t inbound_available() const { return inbound_permits_->available(); }

    // How a call is finished: exactly once, on whichever thread settles it (the reader with the answer,
    // the watchdog with a time-out, the close with its reason). It must not block. A completion destroyed
    // without being run means the call was forgotten.
    using CallCompletion = std::function<void(CallResult)>;
    enum class StartCall { Started, NoPermit };

    // Starts a call without waiting: takes a permit, registers `complete`, and queues the request (or
    // hands it to a task of the link when the queue is full). `Started` means `complete` will run, also
    // with an early failure (closed link, encoding, size); `NoPermit` means nothing happened, `params`
    // is untouched and the caller should wait for a permit the ordinary way (`PeerHandle::call`).
    StartCall start_call(std::string& method, Json& params, CallCompletion complete);

    // The steps of a call after its permit: id, encoding, size check, registration, queuing. Gives the
    // call's id, or 0 when `complete` has already been run with an early failure.
    std::uint64_t begin_call(const std::string& method, Json params, Semaphore::Permit permit,
                             CallCompletion complete);

    // Internal to the link's tasks.
    asio::awaitable<void> dispatch_request(std::uint64_t id, std::string method, Json params,
                                           Semaphore::Permit permit);
    asio::awaitable<void> send_response(std::uint64_t id, HandlerOutcome outcome);
    void admit_request(Request request);
    void deliver_response(Response response);
    void publish_event(Event event) {
        (void)event_tx_.send(EventFrame{std::move(event.channel), std::move(event.payload)});
    }
    OutgoingQueue& outgoing() { return outgoing_; }
    // Every frame of the link leaves through these: written at once from the producer's thread when
    // nothing is queued or being written (so it cannot overtake an earlier frame) and the pipe takes it
    // whole, else queued for the writer. `queue_frame` waits for room and gives false once the queue is
    // closed; `try_queue_frame` gives false, keeping `frame`, when the queue is full or closed.
    asio::awaitable<bool> queue_frame(OutgoingFrame frame);
    bool try_queue_frame(OutgoingFrame& frame);
    // While the reader routes a batch of frames, the small frames they lead to (the next requests of the
    // callers it resumes, the answers it gives at once) are gathered and leave together when the batch is
    // done, in the order they came: one write for the batch, and the core reads them in one go. `uncork`
    // runs before the reader waits for more, so nothing stays gathered while the link is quiet.
    void cork();
    void uncork();
    // The writer's side of the above: where frames may be written directly (a pipe, set non-blocking),
    // how many queued frames it has taken, and that it stopped (before it closes the descriptor).
    void writer_started(asio::posix::stream_descriptor& input);
    void writer_took(std::size_t frames);
    void writer_stopped();
    // Removes from `batch` the requests whose calls have ended while they waited for the writer.
    void drop_ended_requests(std::vector<OutgoingFrame>& batch);
    Watch<std::optional<std::string>>::Receiver watch_closed() const { return closed_tx_.subscribe(); }
    // A text made from what the core sent, with this generation's token taken out.
    std::string redact(std::string text) const { return redactor_.redact(std::move(text)); }

  private:
    friend class PeerHandle;
    PeerShared(asio::any_io_executor executor, LinkSettings settings, Handlers handlers,
               SecretRedactor redactor);

    // A call waiting for its answer. Its time limit runs from the moment its request was queued (or
    // written); calls are kept in the order their limits started, which is also the order of their
    // deadlines (every call of a link has the same time-out), so one watchdog timer set to the oldest
    // deadline times them all out.
    struct PendingCall {
        CallCompletion complete;
        std::string method;
        bool armed = false;  // its time limit runs
        std::chrono::steady_clock::time_point deadline;
        std::list<std::uint64_t>::iterator in_order;
        Semaphore::Permit permit;
    };

    // Registers a call unless the link is closed; `complete` is taken only when it gives true.
    bool register_call(std::uint64_t id, std::string method, Semaphore::Permit permit,
                       CallCompletion& complete);
    // Whether a call still waits for its answer.
    bool call_waiting(std::uint64_t id) const;
    // Starts the call's time limit, now that its request is queued or written.
    void arm_deadline(std::uint64_t id);
    // Takes a call out of the pending set; gives it, or none when it was already settled.
    std::optional<PendingCall> take_pending(std::uint64_t id);
    // Fails every call whose deadline has passed; gives the next deadline, or none (the watchdog then
    // sleeps until a call is armed).
    std::optional<std::chrono::steady_clock::time_point> expire_calls();

    asio::any_io_executor executor_;
    LinkSettings settings_;
    Handlers handlers_;
    SecretRedactor redactor_;
    OutgoingQueue outgoing_;
    std::shared_ptr<Semaphore> outbound_permits_;
    std::shared_ptr<Semaphore> inbound_permits_;
    Broadcast<EventFrame>::Sender event_tx_;
    Watch<std::optional<std::string>>::Sender closed_tx_;
    std::atomic<std::uint64_t> next_id_{1};
    // Writes a small frame straight to the core's input (or gathers it, see `cork`); gives whether it did.
    bool write_now(const std::string& frame);
    // Writes what was gathered; a rest the pipe does not take goes to the writer first. Under the lock.
    void flush_cork_locked();

    std::mutex write_mutex_;  // held while frames are written directly, and to count queued frames
    int direct_fd_ = -1;
    std::size_t queued_frames_ = 0;  // in the queue or being written by the writer
    bool corked_ = false;
    std::string cork_;  // gathered frames with their prefixes; only while nothing is queued
    std::atomic<bool> closed_flag_{false};  // set before the pending calls are taken at the close
    mutable std::mutex pending_mutex_;  // the pending map lock: held only to insert, remove or take entries
    std::unordered_map<std::uint64_t, PendingCall> pending_;
    std::list<std::uint64_t> pending_order_;  // ids of armed calls, by deadline
    // The watchdog task: started with the first armed call, asleep on `watchdog_wake_` while unarmed.
    bool watchdog_started_ = false;
    bool watchdog_armed_ = false;
    std::shared_ptr<Notify> watchdog_wake_;

    friend asio::awaitable<void> run_watchdog(std::weak_ptr<PeerShared> weak, std::shared_ptr<Notify> wake);
};

// A cheap shared reference to one link.
class PeerHandle {
  public:
    PeerHandle() = default;
    explicit PeerHandle(std::shared_ptr<PeerShared> shared) : shared_(std::move(shared)) {}

    asio::awaitable<CallResult> call(std::string method, Json params) const;
    asio::awaitable<EmitResult> emit(std::string channel, Json payload) const;
    // The close reason, once the link is closed.
    asio::awaitable<std::string> closed() const;

    PeerShared& shared() const { return *shared_; }
    const std::shared_ptr<PeerShared>& shared_ptr() const { return shared_; }
    explicit operator bool() const { return shared_ != nullptr; }
    friend bool operator==(const PeerHandle& a, const PeerHandle& b) { return a.shared_ == b.shared_; }

  private:
    std::shared_ptr<PeerShared> shared_;
};

// The link's two tasks; the boot starts the writer first, then the reader. Each owns its stream end and
// lets go of it when it stops.
asio::awaitable<void> run_reader(asio::posix::stream_descriptor output, std::shared_ptr<PeerShared> shared);
asio::awaitable<void> run_writer(asio::posix::stream_descriptor input, std::shared_ptr<PeerShared> shared);

}  // namespace travik::rpc
