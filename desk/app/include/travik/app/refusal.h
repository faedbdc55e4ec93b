// The refusal to start: when the shell cannot work (no data directory, no usable Node runtime, a core that
// did not boot, a work window that could not open), it says why on standard error and ends with status 1.
// Outside smoke runs the user also sees a native error dialog titled "Oxlen cannot start"; while it is up,
// the prevent-exit flag makes the run-event handler refuse every exit request, so the process keeps
// running with no window but the dialog. Dismissing the dialog in any way clears the flag and asks for the
// exit with code 1.
//
// Thread safety: `refuse_to_start` may be called from any thread (the setup hook calls it on the main
// thread, the boot task on an RPC worker); the dialog's close callback runs on the window host's dialog
// thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "travik/webshell/application.h"

namespace travik::app {

inline constexpr std::string_view kRefusalTitle = "Oxlen cannot start";

void refuse_to_start(const webshell::AppHandle& app, const std::string& text, bool smoke_run,
                     const std::shared_ptr<std::atomic<bool>>& prevent_exit);

}  // namespace travik::app
