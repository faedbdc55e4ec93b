/*
 * Ends the process through the window host's exit request, or, when that request fails, directly.
 */
#include "travik/app/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace travik::app {

void end_process(int status) noexcept {
    std::fflush(stdout);
    std::fflush(stderr);
    // `_Exit` runs no destructors or atexit handlers, hence the flushes first.
    std::_Exit(status);
}

void exit_or_end(const webshell::AppHandle& app, int code) {
    if (!app.request_exit(code).ok())
        end_process(code);
}

}  // namespace travik::app
