/*
 * Runs work on a GLib main context: post wraps a callable in an idle source attached to that
 * context, and is_current compares the calling thread with the id given at construction. A null
 * context means GLib's default context; whichever is used is referenced for the object's lifetime.
 */
#include "travik/tray/main_thread.h"

#include <glib.h>

#include <exception>

#include "travik/base/diagnostics.h"

namespace travik::tray {

GlibMainThread::GlibMainThread(GMainContext* context, std::thread::id main_thread)
    : context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      main_thread_(main_thread) {}

GlibMainThread::~GlibMainThread() {
    g_main_context_unref(context_);
}

Result<void> GlibMainThread::post(std::function<void()> step) {
    // The callable is boxed on the heap; the destroy notify deletes it once the source is removed,
    // whether or not it ran.
    auto* boxed = new std::function<void()>(std::move(step));
    GSource* source = g_idle_source_new();
    // Default priority runs steps among ordinary events rather than only when the loop is idle.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            // No exception may cross GLib's C frames: a step that throws is reported and dropped.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                warn("[shell] a step on the main thread failed: {}", e.what());
            } catch (...) {
                warn("[shell] a step on the main thread failed");
            }
            // Each step runs once and its source is then removed.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
    return {};
}

bool GlibMainThread::is_current() const {
    return std::this_thread::get_id() == main_thread_;
}

}  // namespace travik::tray
