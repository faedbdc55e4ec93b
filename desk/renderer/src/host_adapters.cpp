#include "travik/renderer/host_adapters.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "travik/base/diagnostics.h"

namespace travik::renderer {

webshell::PageLoadHandler page_load_handler(LoadWatch watch) {
    return [watch = std::move(watch)](const webshell::Window& window, const webshell::PageLoad& load) {
        track_page_load(watch, window.label(), load.url,
                        load.kind == webshell::PageLoad::Kind::started ? PageLoadEvent::started
                                                                       : PageLoadEvent::finished);
    };
}

namespace {

void recover(const webshell::Window& window, RecoveryStep step) {
    if (step == RecoveryStep::reload) {
        note("[renderer] window {} loads its page again after its web content process ended", window.label());
        if (auto reloaded = window.reload(); !reloaded.ok())
            warn("[renderer] window {} could not load its page again: {}", window.label(),
                 reloaded.error().message);
        return;
    }
    constexpr std::string_view kFailureViewLine =
        "[renderer-gone] window {} shows its failure view: its web content process ended {} times within {} "
        "s";
    warn(kFailureViewLine, window.label(), kReloadsPerPeriod + 1, kReloadPeriod.count());
    if (auto shown = window.show_error_page(failure_view_document()); !shown.ok())
        warn("[renderer] window {} could not show its failure view: {}", window.label(),
             shown.error().message);
}

}  // namespace

webshell::WebProcessTerminatedHandler web_process_terminated_handler(
    std::shared_ptr<RendererRecovery> recovery) {
    return [recovery](const webshell::Window& window, webshell::WebProcessTermination reason) {
        report_renderer_gone(window.label());
        // The application never ends a page's process on purpose; one the window host ended stays ended.
        if (reason == webshell::WebProcessTermination::terminated_by_host)
            return;
        const RecoveryStep step = recovery->after_termination(window.label());
        // The web view finishes its own handling of the ended process before the window loads anything.
        if (auto posted = window.app().post([window, step] { recover(window, step); }); !posted.ok())
            warn("[renderer] window {} stays without its page: {}", window.label(), posted.error().message);
    };
}

webshell::ExternalLinkHandler external_link_handler() {
    return [](const std::string& url) {
        // The launch runs in the background, so the window host's main thread is never held up by it; the
        // link's copy lives until the outcome is noted.
        auto* link = new std::string(url);
        g_app_info_launch_default_for_uri_async(
            link->c_str(), nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
                GError* error = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                    report_outside_link(*owned, std::nullopt);
                } else {
                    report_outside_link(*owned,
                                        std::string(error != nullptr ? error->message : "unknown failure"));
                    g_clear_error(&error);
                }
            },
            link);
    };
}

}  // namespace travik::renderer
