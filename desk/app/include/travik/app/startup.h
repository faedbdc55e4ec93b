// The start-up sequence of travik-desk: from the process environment to the shared runtime objects, the
// window host's application and its event loop, which the main thread runs for the rest of the process.
//
// The steps, in order: the compiled-in application context (on a start-up thread with an 8 MiB stack); the
// launch (the environment snapshot, the deep link, the smoke flag and scope); the placement (the environment
// kind, the profile, the executable, the application layout and the data directories); the single-instance
// claim (a busy profile hands its deep link over and ends with status 0); the summary note, the login-shell
// environment, the Node runtime and the core's script; the shared objects (the RPC runtime, the
// `SidecarGateway`, the terminal runtime, the shutdown coordinator, the renderer load tracker, the
// prevent-exit flag and the data-store identifier); the window host's application with its schemes, handlers,
// state and setup hook; its event loop.
//
// Exit statuses: 101 when start-up itself breaks (the application context, its thread, the RPC runtime or
// the window host's application); 0 for a busy profile; otherwise whatever the event loop's end decides.
//
// Without a display a smoke run uses the window host's headless backend (windows kept as records), so the
// smoke checks run on machines with no display; any other start without a display ends with status 101.
//
// Threading contract: call `run` once, on the main thread; it never returns.
#pragma once

namespace travik::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace travik::app
