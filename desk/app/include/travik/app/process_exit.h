// Ending the process.
//
// An exit is normally asked of the window host's event loop (`exit_or_end`), so that the run-event handler
// sees the request and runs the ordered teardown before the loop ends. When the loop can no longer take a
// request (it has ended), the process ends at once with the code: there is nothing left to tear down
// through it.
//
// `end_process` flushes both standard streams and ends the process without running static destructors:
// the RPC runtime's workers, the terminal threads and the window host may still be running, and none of
// them may be torn down from under each other by the C++ run-time's exit handlers.
//
// Thread safety: callable from any thread.
#pragma once

#include "travik/webshell/application.h"

namespace travik::app {

[[noreturn]] void end_process(int status) noexcept;

// Asks the event loop to exit with `code`; ends the process with that status when the loop cannot take it.
void exit_or_end(const webshell::AppHandle& app, int code);

}  // namespace travik::app
