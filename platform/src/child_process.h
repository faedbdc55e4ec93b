// Running a short-lived helper program and collecting what it prints. Internal to the platform library.
//
// Thread safety: each call is independent; the call blocks its thread until the program has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "travik/base/result.h"

namespace travik::platform::detail {

struct CapturedRun {
    int wait_status = 0;  // as waitpid reports it
    std::string standard_output;
    std::string standard_error;
};

// Starts `program` with `arguments` (argv[0] is the program itself) and exactly `environment` ("NAME=value"
// entries), standard input on the null device, in a process group of its own; reads both output streams to
// their end (keeping up to 1 MiB of each) and waits for the exit. When `timeout` passes first, the group is
// killed and an error returned.
Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment,
                                    std::chrono::milliseconds timeout);

}  // namespace travik::platform::detail
