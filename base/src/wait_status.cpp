/*
 * Turns a status from the wait family into readable text: an exit code, a terminating signal with
 * any core dump, a stop signal, or a continuation, and otherwise the raw number in decimal and
 * hex. Signals show their number and, where glibc's sigabbrev_np knows one, their SIG name.
 */
#include "travik/base/wait_status.h"

#include <string.h>
#include <sys/wait.h>

#include <fmt/format.h>

namespace travik {
namespace {

// "9 (SIGKILL)", or the number alone for a signal without an abbreviation.
std::string signal_text(int signal_number) {
    // Null for a number it has no name for, which leaves only the number.
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation ? fmt::format("{} (SIG{})", signal_number, abbreviation)
                        : fmt::format("{}", signal_number);
}

}  // namespace

std::string describe_wait_status(int status) {
    if (WIFEXITED(status))
        return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::string text = "signal: " + signal_text(WTERMSIG(status));
        if (WCOREDUMP(status))
            text += " (core dumped)";
        return text;
    }
    if (WIFSTOPPED(status))
        return "stopped (not terminated) by signal: " + signal_text(WSTOPSIG(status));
    if (WIFCONTINUED(status))
        return "continued (WIFCONTINUED)";
    return fmt::format("unrecognised wait status: {} {:#x}", status, status);
}

}  // namespace travik
