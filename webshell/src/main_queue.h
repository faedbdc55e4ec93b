// Work posted to the main thread: a queue drained by a GLib source on the default main context, so tasks
// run between the GTK events of the loop (or the headless loop's iterations), in the order they were posted.
//
// Thread safety: `post` and `close` may be called from any thread; tasks run on the thread that iterates the
// default main context (the main thread). Once closed, the queue refuses new tasks and drops the waiting ones
// without running them (their destructors run on the closing thread).
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace travik::webshell::detail {

class MainQueue {
  public:
    using Task = std::function<void()>;

    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Queues `task`; false (and the task is dropped) once the queue is closed.
    bool post(Task task);
    void close();

  private:
    struct Source;
    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    bool has_work();
    void run_pending();

    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool open_ = true;
    GSource* source_ = nullptr;
};

}  // namespace travik::webshell::detail
