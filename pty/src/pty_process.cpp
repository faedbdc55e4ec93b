/*
 * Starts a child on a pseudo-terminal and serves it with three detached threads. An exit waiter
 * reaps the child and stores its code in a shared ExitSlot. A reader forwards master output to
 * PtyEvents and reports the exit once. A writer drains a queue of byte blocks into the master. The
 * reader and writer each use their own duplicate of the master descriptor, while RealPtyHandle
 * keeps the original and the sending side of the queue. shutdown_io raises the shared io_closed
 * flag that sends the reader into its final drain.
 */
#include "travik/pty/pty_process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"
#include "travik/base/thread_name.h"
#include "travik/pty/pty_reader.h"

namespace travik::pty {
namespace {

using detail::UniqueFd;

// Each successful read of at most this many bytes becomes one on_data call.
constexpr std::size_t kReadChunk = 16384;
// Limits how long the reader takes to notice io_closed or a stored exit code while no output
// arrives.
constexpr auto kReaderPoll = std::chrono::milliseconds(100);

// Rises when a thread body begins and falls after the body returns, including when it leaves by an
// exception.
std::atomic<std::size_t> live_threads{0};

// Counts a thread of this module from before it starts until its last statement.
class ThreadCount {
  public:
    ThreadCount() { live_threads.fetch_add(1); }
    ~ThreadCount() { live_threads.fetch_sub(1); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// The child's exit code, written once by the exit waiter and read by the reader.
struct ExitSlot {
    std::mutex mutex;
    std::condition_variable stored;
    std::optional<std::int64_t> code;

    // Only the first value is kept, and a later store is ignored. Waiters are woken after the
    // mutex is released.
    void store(std::int64_t value) {
        {
            std::lock_guard lock(mutex);
            if (!code)
                code = value;
        }
        stored.notify_all();
    }
};

// The writer thread's unbounded queue of byte blocks.
struct WriterQueue {
    std::mutex mutex;
    std::condition_variable ready;
    // Blocks queued before close_sender are still written, because the writer stops only when the
    // queue is empty and sender_gone is set. receiver_gone is set by the writer and makes later
    // sends fail.
    std::deque<std::string> blocks;
    bool sender_gone = false;
    bool receiver_gone = false;

    // False when the writer has ended.
    bool send(std::string block) {
        {
            std::lock_guard lock(mutex);
            if (receiver_gone)
                return false;
            blocks.push_back(std::move(block));
        }
        ready.notify_one();
        return true;
    }

    void close_sender() {
        {
            std::lock_guard lock(mutex);
            sender_gone = true;
        }
        ready.notify_one();
    }
};

// A signal death maps to 1. Example: exit(3) gives 3, and a child killed by SIGKILL also gives 1.
std::int64_t exit_code_of(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 1;  // ended by a signal
}

void run_exit_waiter(pid_t pid, std::shared_ptr<ExitSlot> slot) {
    set_current_thread_name(fmt::format("travik-e{}", pid));
    int status = 0;
    pid_t waited;
    do {
        // Retried when a signal interrupts the wait. Any other failure leaves waited at -1, and
        // the slot then receives -1.
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    slot->store(waited == pid ? exit_code_of(status) : -1);
}

void run_reader(pid_t pid, UniqueFd fd, std::shared_ptr<std::atomic<bool>> io_closed,
                std::shared_ptr<ExitSlot> slot, std::shared_ptr<PtyEvents> events) {
    set_current_thread_name(fmt::format("travik-r{}", pid));
    std::array<char, kReadChunk> buffer;
    bool reported = false;
    bool drain = false;

    if (!io_closed->load()) {
        for (;;) {
            bool leave = false;
            // A timeout doubles as a chance to check for a stored exit code. The exit is therefore
            // reported within one poll interval even while the master has not yet reached end of
            // file.
            switch (PtyReader::wait(fd.get(), kReaderPoll)) {
                case PtyReadiness::Readable: {
                    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
                    if (got > 0) {
                        events->on_data(std::string(buffer.data(), static_cast<std::size_t>(got)));
                    } else if (got == 0 || errno != EINTR) {
                        // The read failed or reached end of file. EINTR alone keeps the loop
                        // going.
                        leave = true;  // end of file, EIO once the slave side closed, or a real failure
                    }
                    break;
                }
                case PtyReadiness::TimedOut:
                    if (!reported) {
                        std::optional<std::int64_t> code;
                        {
                            std::lock_guard lock(slot->mutex);
                            code = slot->code;
                        }
                        if (code) {
                            events->on_exit(*code);
                            reported = true;
                        }
                    }
                    break;
                case PtyReadiness::Interrupted:
                    break;
                case PtyReadiness::PollFailed:
                    leave = true;
                    break;
            }
            if (leave)
                break;
            // Checked after every pass, so a shutdown is noticed within one poll interval, or
            // sooner when data or a signal arrives.
            if (io_closed->load()) {
                drain = true;
                break;
            }
        }
    } else {
        drain = true;
    }

    if (drain) {
        // A zero timeout reads only what is already buffered. The drain stops at the first poll
        // that is not readable or the first read that returns nothing or fails.
        while (PtyReader::wait(fd.get(), std::chrono::milliseconds(0)) == PtyReadiness::Readable) {
            const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
            if (got <= 0)
                break;
            events->on_data(std::string(buffer.data(), static_cast<std::size_t>(got)));
        }
    }

    if (!reported) {
        std::optional<std::int64_t> code;
        {
            std::unique_lock lock(slot->mutex);
            // Waits in steps of one poll interval until the waiter stores a code. Once io_closed
            // is set the wait gives up, and the reader can end without reporting the exit.
            while (!slot->code && !io_closed->load())
                slot->stored.wait_for(lock, kReaderPoll);
            code = slot->code;
        }
        if (code)
            events->on_exit(*code);
    }
    // Drops the reader's reference to the receiver before the thread's count is released.
    events.reset();
}

void run_writer(pid_t pid, UniqueFd fd, std::shared_ptr<WriterQueue> queue) {
    set_current_thread_name(fmt::format("travik-w{}", pid));
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(queue->mutex);
            // The writer sleeps until a block arrives or the sender closes.
            queue->ready.wait(lock, [&] { return !queue->blocks.empty() || queue->sender_gone; });
            // No sender left and nothing more to write.
            if (queue->blocks.empty())
                break;
            block = std::move(queue->blocks.front());
            queue->blocks.pop_front();
        }
        std::size_t written = 0;
        // Partial writes continue from the offset reached. EINTR retries the same offset.
        while (written < block.size()) {
            const ssize_t n = ::write(fd.get(), block.data() + written, block.size() - written);
            if (n >= 0) {
                written += static_cast<std::size_t>(n);
            } else if (errno != EINTR) {
                warn("[travik] unhandled pty write error: {}", system_error_text(errno));
                std::lock_guard lock(queue->mutex);
                // After a failed write the queue is emptied and marked, so the handle's later
                // writes return an error instead of queuing forever.
                queue->receiver_gone = true;
                queue->blocks.clear();
                return;
            }
        }
    }
    std::lock_guard lock(queue->mutex);
    // Reached only after the sender has closed and every queued block has been written.
    queue->receiver_gone = true;
}

class RealPtyHandle final : public PtyProcessHandle {
  public:
    RealPtyHandle(std::shared_ptr<std::atomic<bool>> io_closed, UniqueFd master,
                  std::shared_ptr<WriterQueue> sender, std::uint32_t pid)
        : io_closed_(std::move(io_closed)),
          master_(std::move(master)),
          sender_(std::move(sender)),
          pid_(pid) {}

    ~RealPtyHandle() override {
        // Dropping the handle ends the writer and closes the master but leaves the reader to run until
        // the end of the output.
        std::lock_guard lock(sender_mutex_);
        if (sender_)
            sender_->close_sender();
    }

    std::uint32_t pid() const override { return pid_; }

    // Queues a copy and returns without waiting. Success means the bytes were queued, not that the
    // child has read them.
    Result<void> write(std::string_view bytes) override {
        std::lock_guard lock(sender_mutex_);
        if (!sender_)
            return Error{"the PTY is already closed"};
        if (!sender_->send(std::string(bytes)))
            return Error{"the PTY writer is gone"};
        return {};
    }

    // Uses the handle's own master descriptor, so after shutdown_io the call returns an error
    // instead of touching a closed descriptor.
    Result<void> resize(std::uint16_t columns, std::uint16_t rows) override {
        std::lock_guard lock(master_mutex_);
        if (!master_)
            return Error{"the PTY is already closed"};
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        if (::ioctl(master_->get(), TIOCSWINSZ, &size) != 0) {
            return make_error("failed to resize the pseudo-terminal: {}", system_error_text(errno));
        }
        return {};
    }

    void shutdown_io() override {
        // The flag is raised first so that the reader starts draining. The sender is closed
        // outside its mutex. The master is moved into a local and closed when that local goes out
        // of scope, after master_mutex_ is released. A second call finds both members already
        // empty.
        io_closed_->exchange(true);
        std::shared_ptr<WriterQueue> sender;
        {
            std::lock_guard lock(sender_mutex_);
            sender.swap(sender_);
        }
        if (sender)
            sender->close_sender();
        std::optional<UniqueFd> master;
        {
            std::lock_guard lock(master_mutex_);
            master.swap(master_);
        }
    }

  private:
    std::shared_ptr<std::atomic<bool>> io_closed_;
    std::mutex master_mutex_;
    std::optional<UniqueFd> master_;
    std::mutex sender_mutex_;
    std::shared_ptr<WriterQueue> sender_;
    std::uint32_t pid_;
};

// Starts a detached thread of this module; the error text is the system's.
template <typename Body>
Result<void> start_thread(Body body) {
    // Wrapping the body in ThreadCount means the counter covers every thread this module starts.
    auto counted = [body = std::move(body)]() mutable {
        ThreadCount count;
        body();
    };
    try {
        std::thread(std::move(counted)).detach();
    } catch (const std::system_error& error) {
        // A thread that cannot be created turns into an Error carrying the exception's text
        // instead of an exception.
        return Error{error.what()};
    }
    return {};
}

}  // namespace

std::size_t live_pty_threads() {
    return live_threads.load();
}

Result<std::unique_ptr<PtyProcessHandle>> RealPtySpawner::spawn(PtySpawnCommand command,
                                                                std::shared_ptr<PtyEvents> events) {
    auto pair = TRAVIK_TRY(detail::open_pty_pair(command.columns, command.rows));
    const auto plan = TRAVIK_TRY(detail::prepare_exec(command));
    const pid_t pid = TRAVIK_TRY(detail::start_child(plan, pair.slave.get()));
    // The parent closes its copy of the slave once the child has it. The master can then report
    // end of file or EIO when the child's side closes.
    pair.slave.reset();
    // From here on a failure must not leave the child running.
    detail::StartedChild child(pid);

    UniqueFd reader_fd(::fcntl(pair.master.get(), F_DUPFD_CLOEXEC, 0));
    if (!reader_fd)
        return Error{system_error_text(errno)};
    UniqueFd writer_fd(::fcntl(pair.master.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer_fd)
        return make_error("failed to take the PTY's writer: {}", system_error_text(errno));

    auto io_closed = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<ExitSlot>();

    TRAVIK_TRY(start_thread([pid, slot] { run_exit_waiter(pid, slot); }));
    // Reaping passes to the waiter thread only after that thread has started.
    child.hand_reaping_to_waiter();

    auto reader_body = [pid, fd = std::make_shared<UniqueFd>(std::move(reader_fd)), io_closed, slot, events] {
        run_reader(pid, std::move(*fd), io_closed, slot, events);
    };
    TRAVIK_TRY(start_thread(std::move(reader_body)));

    auto queue = std::make_shared<WriterQueue>();
    auto writer_body = [pid, fd = std::make_shared<UniqueFd>(std::move(writer_fd)), queue] {
        run_writer(pid, std::move(*fd), queue);
    };
    if (auto started = start_thread(std::move(writer_body)); !started) {
        // The child and the two running threads stay up. Raising the flag lets the reader drain,
        // stop waiting for an exit code, and end.
        io_closed->store(true);  // the reader drains and ends
        return std::move(started).error();
    }

    // Released only after all three threads have started, so an early return above still leaves
    // the guard responsible for the child.
    child.release();
    return std::unique_ptr<PtyProcessHandle>(std::make_unique<RealPtyHandle>(
        io_closed, std::move(pair.master), queue, static_cast<std::uint32_t>(pid)));
}

}  // namespace travik::pty
