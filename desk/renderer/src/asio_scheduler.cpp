/*
 * Each task gets its own steady timer; the wait handler holds that timer alive and runs the task
 * only when the wait ends without error.
 */
#include "travik/renderer/asio_scheduler.h"

#include <memory>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace travik::renderer {

void AsioScheduler::schedule_after(std::chrono::milliseconds delay, std::function<void()> task) {
    auto timer = std::make_shared<asio::steady_timer>(executor_, delay);
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
        if (!error)
            task();
    });
}

}  // namespace travik::renderer
