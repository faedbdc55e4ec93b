// Signals to a terminal's process group: a probe that asks whether the group still has a member, SIGTERM
// and SIGKILL.
//
// `RealProcessGroupSignaller` answers the probe with ESRCH (the group is gone) also when every remaining
// member is a zombie: orphans whose reaper is slow, or missing, cannot be waited for, and a zombie no
// longer runs anything.
//
// Thread safety: stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <system_error>

namespace travik::pty {

// The index is the order the manager passes: probe (signal 0), SIGTERM, SIGKILL.
enum class ProcessGroupSignal : std::uint8_t { Probe = 0, Terminate = 1, Kill = 2 };

class SignalProcessGroup {
  public:
    virtual ~SignalProcessGroup() = default;
    // Sends the signal to the process group led by `pid`; an empty error code on success, else the system
    // error (ESRCH: no such group).
    virtual std::error_code signal(std::int32_t pid, ProcessGroupSignal kind) = 0;
};

class RealProcessGroupSignaller final : public SignalProcessGroup {
  public:
    std::error_code signal(std::int32_t pid, ProcessGroupSignal kind) override;
};

// True when some member of the process group `pgid` exists and is not a zombie. Reads /proc; when it
// cannot be read the group counts as alive.
bool process_group_has_live_member(std::int32_t pgid);

}  // namespace travik::pty
