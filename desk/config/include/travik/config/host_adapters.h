// The manifest and the grant in the window host's terms.
//
// Thread safety: pure conversions; the grant check may run on any thread.
#pragma once

#include "travik/config/grants.h"
#include "travik/config/manifest.h"
#include "travik/webshell/application.h"

namespace travik::config {

// The window host's grant check: it asks only for framework commands of its own pages.
webshell::GrantCheck grant_check(GrantMode mode);

// A manifest window as the window host builds it. The caller adds the title it wants, the init scripts
// and the data store.
webshell::WindowDefinition to_window_definition(const WindowDefinition& definition);

// Gives the builder the default window icon.
void apply_default_window_icon(webshell::ApplicationBuilder& builder);

}  // namespace travik::config
