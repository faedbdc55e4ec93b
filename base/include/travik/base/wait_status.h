// A child process's wait status (as `waitpid` reports it) in its usual text form, for the lines and error
// texts that say how a program ended: "exit status: 3", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core
// dumped)", "stopped (not terminated) by signal: 19 (SIGSTOP)", "continued (WIFCONTINUED)".
//
// Thread safety: a pure function.
#pragma once

#include <string>

namespace travik {

std::string describe_wait_status(int status);

}  // namespace travik
