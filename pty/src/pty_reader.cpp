/*
 * Polls one descriptor for input within a timeout and maps the result to PtyReadiness, telling an
 * interruption by a signal apart from other failures.
 */
#include "travik/pty/pty_reader.h"

#include <poll.h>

#include <cerrno>

namespace travik::pty {

PtyReadiness PtyReader::wait(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready > 0)
        return PtyReadiness::Readable;
    if (ready == 0)
        return PtyReadiness::TimedOut;
    return errno == EINTR ? PtyReadiness::Interrupted : PtyReadiness::PollFailed;
}

}  // namespace travik::pty
