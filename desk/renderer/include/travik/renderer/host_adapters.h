// The renderer handlers in the window host's terms.
//
// Thread safety: the window host calls both handlers on its main thread; they never block.
#pragma once

#include <memory>

#include "travik/renderer/observability.h"
#include "travik/renderer/recovery.h"
#include "travik/webshell/application.h"

namespace travik::renderer {

// The application's page-load handler: `track_page_load` with the window's label.
webshell::PageLoadHandler page_load_handler(LoadWatch watch);

// The application's handler for a web view whose web content process ended: writes the "[renderer-gone]"
// line, then brings the window back as `recovery` decides (its page loaded again, or the failure view),
// once the handler has returned. A process the window host itself ended is only reported.
webshell::WebProcessTerminatedHandler web_process_terminated_handler(
    std::shared_ptr<RendererRecovery> recovery = std::make_shared<RendererRecovery>());

// The application's handler for a web link the user followed in a page: the link opens in the system's
// default browser, never in a web view of the application; the outcome is noted with the link redacted.
webshell::ExternalLinkHandler external_link_handler();

}  // namespace travik::renderer
