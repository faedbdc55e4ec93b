// "ui.broadcast" and the emit callback over the real parts: the window host's emission and the core
// link's handler table.
//
// Thread safety: the emitter and the handler may run on any thread, concurrently.
#pragma once

#include "travik/broadcast/broadcast.h"
#include "travik/rpc/peer.h"
#include "travik/webshell/application.h"

namespace travik::broadcast {

// The window host's emission of a named event to every window.
PageEmitter page_emitter(webshell::AppHandle app);

// The handler of "ui.broadcast" for the core link's method table: decodes, refuses the shell's channels,
// emits through `emit`, and answers null or the error body {"handler-failed", message}.
rpc::Handler ui_broadcast_handler(EmitCallback emit);

}  // namespace travik::broadcast
