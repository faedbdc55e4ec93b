/*
 * Builds the chain environment from the real console, clock, sleeper and processes.
 */
#include "travik/ctl/chain.h"

namespace travik::ctl {

ChainEnvironment process_chain_environment() {
    return ChainEnvironment{process_console(), monotonic_clock(), real_sleeper(), real_tool_processes()};
}

}  // namespace travik::ctl
