/*
 * Checks the compiled-in manifest and the given asset table, then assembles a context of pointers
 * to them, the package info, the icon and the grant table. The checks run in the order version,
 * main window, entry page, and only the first failure is reported.
 */
#include "travik/config/application_context.h"

namespace travik::config {

Result<ApplicationContext> build_application_context(const assets::EmbeddedAssetTable& assets) {
    const ApplicationManifest& manifest = application_manifest();
    if (!parse_semantic_version(manifest.version)) {
        return make_error("the version {} is not a semantic version", manifest.version);
    }
    if (manifest.find_window("main") == nullptr)
        return make_error("the manifest defines no \"main\" window");
    if (!assets.contains("/index.html"))
        return make_error("the embedded assets hold no /index.html");
    ApplicationContext context;
    context.manifest = &manifest;
    context.package = &package_info();
    context.default_window_icon = &default_window_icon();
    context.grants = grant_table();
    // Only a pointer is kept, so the caller's asset table must outlive the context.
    context.assets = &assets;
    return context;
}

}  // namespace travik::config
