// The compiled-in application context: the manifest, the package information, the default window icon,
// the capability grant and the embedded asset table, assembled once at start-up and handed to the window
// host. Start-up builds it on a thread of its own and ends the process with status 101 when building fails.
//
// Thread safety: `build_application_context` may run on any thread; the context it returns is read-only
// and refers only to immutable data, so any thread may read it afterwards.
#pragma once

#include <span>

#include "travik/assets/asset_table.h"
#include "travik/base/result.h"
#include "travik/config/grants.h"
#include "travik/config/manifest.h"

namespace travik::config {

struct ApplicationContext {
    const ApplicationManifest* manifest = nullptr;
    const PackageInfo* package = nullptr;
    const WindowIconPixels* default_window_icon = nullptr;
    std::span<const GrantEntry> grants;
    const assets::EmbeddedAssetTable* assets = nullptr;
};

// Fails when the compiled-in data is unusable: a version that does not parse, no "main" window, or an
// asset table without the entry page "/index.html". Each is a defect of the build, never of input.
Result<ApplicationContext> build_application_context(const assets::EmbeddedAssetTable& assets);

}  // namespace travik::config
