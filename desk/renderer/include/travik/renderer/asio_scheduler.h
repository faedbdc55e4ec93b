// A `Scheduler` on an Asio executor: each task waits on its own steady timer and then runs on the
// executor (in the application, the RPC runtime, so watchdogs sleep on its timers and not on a thread).
//
// Thread safety: `schedule_after` may be called from any thread. A task whose executor's context is
// destroyed before the delay ends never runs.
#pragma once

// A standard header must come before Asio's: Asio picks its aligned allocator from a libstdc++ macro, and a
// translation unit that includes Asio first would allocate and free its handlers differently from the rest.
#include <chrono>
#include <functional>

#include <asio/any_io_executor.hpp>

#include "travik/renderer/observability.h"

namespace travik::renderer {

class AsioScheduler : public Scheduler {
  public:
    explicit AsioScheduler(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    void schedule_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  private:
    asio::any_io_executor executor_;
};

}  // namespace travik::renderer
