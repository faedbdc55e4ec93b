// The main thread as the native surfaces see it: a queue of steps that run one at a time, in posting
// order, on the thread that runs the GLib main context, and a way for a step to check where it runs.
//
// Native surfaces (the status-area item, the panel, notifications) are touched only from steps run here;
// other threads post to it.
//
// Thread safety: `post` may be called from any thread; `is_current` answers for the calling thread.
#pragma once

#include <functional>
#include <thread>

#include "travik/base/result.h"

typedef struct _GMainContext GMainContext;

namespace travik::tray {

class MainThread {
  public:
    virtual ~MainThread() = default;

    // Queues `step` to run on the main thread after every step posted before it. Fails only when the
    // main thread can no longer take work; the step is then dropped without running.
    virtual Result<void> post(std::function<void()> step) = 0;

    // Whether the calling thread is the main thread.
    virtual bool is_current() const = 0;
};

// A GLib main context as the main thread. Steps are idle sources of default priority, which GLib runs in
// the order they were attached.
class GlibMainThread final : public MainThread {
  public:
    // `context` null means the global default context (the one GTK's main loop runs). `main_thread` is the
    // thread that iterates the context; by default the constructing thread.
    explicit GlibMainThread(GMainContext* context = nullptr,
                            std::thread::id main_thread = std::this_thread::get_id());
    ~GlibMainThread() override;

    GlibMainThread(const GlibMainThread&) = delete;
    GlibMainThread& operator=(const GlibMainThread&) = delete;

    Result<void> post(std::function<void()> step) override;
    bool is_current() const override;

  private:
    GMainContext* context_;
    std::thread::id main_thread_;
};

}  // namespace travik::tray
