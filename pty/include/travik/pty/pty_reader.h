// One wait for output on a pseudo-terminal's master side, used by each terminal's reader thread.
//
// Thread safety: a plain function.
#pragma once

#include <chrono>

namespace travik::pty {

enum class PtyReadiness {
    Readable,     // input, an error condition or a hang-up is pending
    TimedOut,     // nothing within the time-out
    Interrupted,  // a signal cut the wait short
    PollFailed,   // the wait failed otherwise
};

struct PtyReader {
    static PtyReadiness wait(int fd, std::chrono::milliseconds timeout);
};

}  // namespace travik::pty
