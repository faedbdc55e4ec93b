// What the image and video generation chains need from the world besides the control endpoint: where
// their texts go, the time, and a way to run local tools. Tests replace the clock, the sleeper and the
// process runner; the program uses the real ones.
//
// Thread safety: a chain runs on the main thread; the seams are called from it only.
#pragma once

#include "travik/ctl/console.h"
#include "travik/ctl/time.h"
#include "travik/ctl/tool_process.h"

namespace travik::ctl {

struct ChainEnvironment {
    Console& console;
    Clock& clock;
    Sleeper& sleeper;
    ToolProcesses& processes;
};

// The process console, the monotonic clock, real sleeps and real child processes.
ChainEnvironment process_chain_environment();

}  // namespace travik::ctl
