#include "travik/app/refusal.h"

#include "travik/app/process_exit.h"
#include "travik/app/window_gate.h"
#include "travik/base/diagnostics.h"

namespace travik::app {

void refuse_to_start(const webshell::AppHandle& app, const std::string& text, bool smoke_run,
                     const std::shared_ptr<std::atomic<bool>>& prevent_exit) {
    warn("[startup] {}", text);
    if (smoke_run) {
        close_window(app, kSplashWindow);
        warn("[smoke] {}", text);
        exit_or_end(app, 1);
        return;
    }

    // The flag goes up before anything else, so that any exit request that arrives while the dialog is up
    // (from a signal's teardown, for one) is refused and the dialog stays.
    prevent_exit->store(true, std::memory_order_seq_cst);
    close_window(app, kSplashWindow);

    webshell::MessageDialog dialog;
    dialog.kind = webshell::MessageKind::error;
    dialog.title = std::string(kRefusalTitle);
    dialog.text = text;
    auto shown = app.show_message_dialog(std::move(dialog), [app, prevent_exit] {
        prevent_exit->store(false, std::memory_order_seq_cst);
        exit_or_end(app, 1);
    });
    if (!shown.ok()) {
        // Without an event loop there is no dialog to wait for.
        prevent_exit->store(false, std::memory_order_seq_cst);
        end_process(1);
    }
}

}  // namespace travik::app
