#include "login_shell_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "travik/base/thread_name.h"
#include "travik/base/utf8.h"
#include "travik/platform/login_shell_environment.h"

namespace travik::platform::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPollInterval{5};
constexpr milliseconds kQuietPeriod{50};
constexpr milliseconds kKillGrace{1000};
constexpr std::size_t kReadChunk = 8192;

}  // namespace

Result<std::shared_ptr<OutputCapture>, SystemError> OutputCapture::open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return SystemError::last();
    std::shared_ptr<OutputCapture> capture(new OutputCapture(ends[0], ends[1]));
    // Only this end: the shell's writes still wait for room in the pipe.
    if (::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK) != 0)
        return SystemError::last();
    return capture;
}

Result<void> OutputCapture::start_reader() {
    try {
        std::thread([self = shared_from_this()] { self->read_until_end(); }).detach();
    } catch (const std::system_error& error) {
        return Error{error.what()};
    }
    return {};
}

void OutputCapture::read_until_end() {
    set_current_thread_name("travik-login-sh");
    for (;;) {
        pollfd readable{read_end_.get(), POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR)
            break;
        std::lock_guard lock(mutex_);
        if (read_chunk_locked() < 0)
            break;
    }
    finished_.store(true);
}

// Bytes are taken from the pipe only under the lock, so that every byte is either in the pipe or in the
// buffer whenever the lock is free: a count made under the lock misses none, and what `take` drains lands
// after what the reader took before it.
ssize_t OutputCapture::read_chunk_locked() {
    char chunk[kReadChunk];
    const ssize_t n = ::read(read_end_.get(), chunk, sizeof chunk);
    if (n > 0) {
        if (!taken_ && buffer_.size() < kLoginShellOutputCap)
            buffer_.append(chunk, static_cast<std::size_t>(n));
        return n;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    return -1;
}

std::size_t OutputCapture::waiting_locked() const {
    int waiting = 0;
    if (::ioctl(read_end_.get(), FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<std::size_t>(waiting);
}

std::size_t OutputCapture::length() {
    std::lock_guard lock(mutex_);
    return buffer_.size() + waiting_locked();
}

std::string OutputCapture::take() {
    std::lock_guard lock(mutex_);
    // What the shell wrote before it ended may still wait in the pipe when the reader has not run for a
    // while (a busy machine): it is read here rather than lost. Only what waits now: a background job
    // that keeps writing cannot hold this up.
    for (std::size_t left = waiting_locked(); left > 0;) {
        const ssize_t n = read_chunk_locked();
        if (n <= 0)
            break;
        left -= std::min(left, static_cast<std::size_t>(n));
    }
    taken_ = true;
    return std::move(buffer_);
}

Result<std::string> await_login_shell(pid_t pid, OutputCapture& capture, milliseconds timeout) {
    const auto start = Clock::now();
    const auto deadline = start + timeout + kKillGrace;
    bool killed = false;
    std::optional<int> exit_status;
    auto quiet_since = start;
    std::size_t last_length = 0;
    for (;;) {
        const auto now = Clock::now();
        if (!exit_status) {
            int status = 0;
            const pid_t waited = ::waitpid(pid, &status, WNOHANG);
            if (waited < 0 && errno != EINTR)
                return make_error("failed to observe login shell exit: {}", system_error_text(errno));
            if (waited == pid) {
                exit_status = status;
                quiet_since = now;
                last_length = capture.length();
            } else if (now >= deadline) {
                ::kill(pid, SIGKILL);
                return Error{"login shell probe deadline exceeded"};
            } else if (!killed && now - start >= timeout) {
                // Only the shell: what its start-up files started (an agent, a daemon) is the user's.
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        if (exit_status) {
            if (capture.finished())
                break;
            const std::size_t length = capture.length();
            if (length != last_length) {
                last_length = length;
                quiet_since = now;
            } else if (now - quiet_since >= kQuietPeriod) {
                break;
            }
            // A background job that writes without pause would keep the wait going; the probe's own
            // deadline bounds it, and what was captured until then counts.
            if (now >= deadline)
                break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }

    if (!WIFEXITED(*exit_status) || WEXITSTATUS(*exit_status) != 0) {
        const std::string code = WIFEXITED(*exit_status) ? std::to_string(WEXITSTATUS(*exit_status)) : "null";
        return make_error("login shell exited with code {}", code);
    }
    return decode_utf8_lossy(capture.take());
}

}  // namespace travik::platform::detail
