// A headless application of the window host for tests of what the desk plugs onto it: its event loop runs
// on the test's thread while the test's script runs on another thread, as commands and the core's requests
// do; the loop ends when the script returns.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "travik/webshell/application.h"

namespace travik::testing {

namespace ws = webshell;

class HeadlessShell {
  public:
    explicit HeadlessShell(ws::Monitor monitor) {
        auto built =
            ws::ApplicationBuilder()
                .backend(ws::BackendKind::headless)
                .asset_scheme(
                    "travik",
                    [](const ws::SchemeRequest&) {
                        return ws::SchemeResponse{200, {{"Content-Type", "text/html"}}, "<!doctype html>"};
                    })
                .headless_monitors({monitor})
                .build();
        if (!built.ok())
            throw std::runtime_error(built.error().message);
        app_.emplace(std::move(built).value());
    }

    ws::AppHandle& app() { return *app_; }

    void run(const std::function<void(ws::AppHandle&)>& script) {
        std::thread worker;
        std::atomic<bool> finished{false};
        auto status = app_->run([&](ws::AppHandle& app, ws::RunEvent& event) {
            // The application under test stays until the script ends.
            if (event.kind == ws::RunEvent::Kind::exit_requested && !finished)
                event.prevent_exit();
            if (event.kind != ws::RunEvent::Kind::ready)
                return;
            worker = std::thread([&script, &finished, app]() mutable {
                script(app);
                finished = true;
                (void)app.request_exit(0);
            });
        });
        if (worker.joinable())
            worker.join();
        ASSERT_TRUE(status.ok()) << status.error().message;
    }

  private:
    std::optional<ws::Application> app_;
};

// Runs `step` on the main thread and waits for it.
inline void on_main(ws::AppHandle& app, std::function<void()> step) {
    std::promise<void> done;
    ASSERT_TRUE(app.post([&] {
                       step();
                       done.set_value();
                   })
                    .ok());
    done.get_future().wait();
}

// One monitor whose work area is the whole screen.
inline ws::Monitor whole_screen_monitor(int width, int height, double scale_factor) {
    ws::Monitor monitor;
    monitor.name = "built-in";
    const ws::PhysicalSize size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    monitor.bounds = {{0, 0}, size};
    monitor.work_area = {{0, 0}, size};
    monitor.scale_factor = scale_factor;
    return monitor;
}

inline ws::WindowDefinition plain_window(const std::string& label) {
    ws::WindowDefinition definition;
    definition.label = label;
    definition.visible = false;
    definition.focused = false;
    return definition;
}

}  // namespace travik::testing
