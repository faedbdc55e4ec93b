/*
 * Runs posted tasks, through a custom GSource, on the thread that iterates GLib's default main
 * context. post appends under the mutex and wakes the context. prepare and check report whether
 * tasks are waiting, and dispatch drains one batch. close stops new posts and drops the waiting
 * tasks, and the destructor closes the queue before it removes the source.
 */
#include "main_queue.h"

#include <exception>
#include <utility>

#include "travik/base/diagnostics.h"

namespace travik::webshell::detail {

// GSource comes first, so the pointer that g_source_new returns for sizeof(Source) bytes can be
// cast to Source to reach the queue.
struct MainQueue::Source {
    GSource base;
    MainQueue* queue;
};

namespace {
// One table is shared by every instance; each constructor writes the same three callbacks into it.
GSourceFuncs source_funcs = {};
}

MainQueue::MainQueue() {
    source_funcs.prepare = &MainQueue::prepare;
    source_funcs.check = &MainQueue::check;
    source_funcs.dispatch = &MainQueue::dispatch;
    source_ = g_source_new(&source_funcs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->queue = this;
    g_source_set_name(source_, "travik-main-queue");
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, nullptr);
}

MainQueue::~MainQueue() {
    close();
    g_source_destroy(source_);
    g_source_unref(source_);
}

bool MainQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return false;
        tasks_.push_back(std::move(task));
    }
    g_main_context_wakeup(nullptr);
    return true;
}

void MainQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        dropped.swap(tasks_);
    }
    // `dropped` goes out of scope here, outside the lock: a task's destructor may post or settle replies.
}

bool MainQueue::has_work() {
    std::lock_guard lock(mutex_);
    return !tasks_.empty();
}

void MainQueue::run_pending() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    // Tasks posted while this batch runs wait for the next dispatch, so a task that re-posts itself cannot
    // starve the GTK events.
    for (auto& task : batch) {
        try {
            if (task)
                task();
        } catch (const std::exception& e) {
            travik::warn("[shell] a task on the main thread failed: {}", e.what());
        } catch (...) {
            travik::warn("[shell] a task on the main thread failed");
        }
        // Destroys the task's captures right after it runs, before the next task starts.
        task = nullptr;
    }
}

// A timeout of -1 lets the loop sleep until some source is ready; the wakeup in post makes it run
// prepare again.
gboolean MainQueue::prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<Source*>(source)->queue->has_work();
}

gboolean MainQueue::check(GSource* source) {
    return reinterpret_cast<Source*>(source)->queue->has_work();
}

gboolean MainQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->queue->run_pending();
    return G_SOURCE_CONTINUE;
}

}  // namespace travik::webshell::detail
