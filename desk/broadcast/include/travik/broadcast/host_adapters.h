// The emission of named events over the window host.
//
// Thread safety: the emitter may run on any thread, concurrently.
#pragma once

#include "travik/broadcast/broadcast.h"
#include "travik/webshell/application.h"

namespace travik::broadcast {

// The window host's emission of a named event to every window.
PageEmitter page_emitter(webshell::AppHandle app);

}  // namespace travik::broadcast
