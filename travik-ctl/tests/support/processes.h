// Test support: run a program with a chosen environment and arguments, feed it nothing, and collect what
// it writes on its two streams and how it ends. The process is waited for with a generous upper bound;
// past it, it is killed and the run is marked as timed out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace travik::ctl::testing {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status; -1 when it ended by a signal or timed out
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
};

// Where the program's standard output goes: a pipe the test reads (the default), the device that is
// always full, a pipe whose reading end is already closed, or nowhere (descriptor 1 closed).
enum class OutputSink { pipe, full_device, broken_pipe, closed };

// Runs `program` with `arguments` (argv[1..]) and exactly the environment given.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment,
                      std::chrono::seconds limit = std::chrono::seconds(60),
                      OutputSink output = OutputSink::pipe);

// Makes this process the reaper of its orphaned descendants, so that tests which end process trees can
// collect them (this machine's init does not).
void become_child_subreaper();

// A loopback port on which nothing listens (bound, then released).
int unused_port();

}  // namespace travik::ctl::testing
