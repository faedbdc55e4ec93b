#include "travik/renderer/host_adapters.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace travik::renderer {

webshell::PageLoadHandler page_load_handler(LoadWatch watch) {
    return [watch = std::move(watch)](const webshell::Window& window, const webshell::PageLoad& load) {
        track_page_load(watch, window.label(), load.url,
                        load.kind == webshell::PageLoad::Kind::started ? PageLoadEvent::started
                                                                       : PageLoadEvent::finished);
    };
}

webshell::WebProcessTerminatedHandler web_process_terminated_handler() {
    return [](const webshell::Window& window, webshell::WebProcessTermination) {
        report_renderer_gone(window.label());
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
