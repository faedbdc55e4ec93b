#include "travik/renderer/host_adapters.h"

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

}  // namespace travik::renderer
