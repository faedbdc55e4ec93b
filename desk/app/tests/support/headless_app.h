// A headless window host wired the way start-up wires the real one, as far as the window gate, the window
// methods and the run and window events need it: the asset scheme over the embedded web UI, the splash
// scheme, and the `AppState` in the state store. The event loop runs on the test's thread; the test's
// steps run on a driver thread once the loop is ready.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"
#include "travik/app/app_state.h"
#include "travik/assets/scheme_handler.h"
#include "travik/assets/web_ui.h"
#include "travik/config/host_adapters.h"
#include "travik/config/manifest.h"
#include "travik/platform/data_store_identifier.h"
#include "travik/platform/splash_page.h"
#include "travik/webshell/application.h"
#include "travik/webshell/headless.h"

namespace travik::app::testing {

struct HeadlessOptions {
    platform::AppEnvironment environment = platform::AppEnvironment::Development;
    std::shared_ptr<rpc::RpcRuntime> runtime;
    std::shared_ptr<rpc::SidecarGateway> gateway;
    webshell::WindowEventHandler window_events;
    // The program's capability grants, for tests whose pages call the framework's own commands.
    bool grants = false;
};

class HeadlessApp {
  public:
    explicit HeadlessApp(HeadlessOptions options = {}) {
        state_ = std::make_shared<AppState>();
        state_->environment = options.environment;
        state_->data_store_identifier = platform::derive_data_store_identifier("travik-oru-test");
        state_->rpc_runtime = options.runtime;
        state_->gateway = options.gateway;
        webshell::ApplicationBuilder builder;
        builder.backend(webshell::BackendKind::headless)
            .data_directory(folder_.path().string())
            .cache_directory(folder_.path().string())
            .asset_scheme(std::string(config::kAssetScheme),
                          assets::asset_scheme_handler(assets::web_ui_table(),
                                                       {std::string(config::kAssetOrigin),
                                                        std::string(config::content_security_policy()),
                                                        std::string(config::kAssetOrigin)}))
            .uri_scheme(
                std::string(platform::kSplashScheme),
                [](const webshell::SchemeRequest&) {
                    return webshell::SchemeResponse{200, {{"Content-Type", "text/html"}}, "<!doctype html>"};
                })
            .manage(state_);
        if (options.window_events)
            builder.on_window_event(options.window_events);
        if (options.grants)
            builder.grant_check(config::grant_check(config::GrantMode::standard));
        auto built = builder.build();
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
        app_.emplace(std::move(built).value());
    }

    // Runs the loop here and `drive` on a thread of its own once the loop is ready; `drive` ends the loop
    // itself or the harness asks for exit 0 after it. Answers the loop's exit status.
    int run(const std::function<void(webshell::AppHandle)>& drive, webshell::RunEventHandler events = nullptr,
            bool exit_after = true) {
        std::thread driver;
        auto status = app_->run([&](webshell::AppHandle& handle, webshell::RunEvent& event) {
            if (events)
                events(handle, event);
            if (event.kind == webshell::RunEvent::Kind::ready) {
                driver = std::thread([handle, drive, exit_after] {
                    drive(handle);
                    if (exit_after)
                        (void)handle.request_exit(0);
                });
            }
        });
        if (driver.joinable())
            driver.join();
        EXPECT_TRUE(status.ok());
        return status.ok() ? status.value() : -1;
    }

    webshell::Application& app() { return *app_; }
    const std::shared_ptr<AppState>& state() const { return state_; }

  private:
    TemporaryFolder folder_;
    std::shared_ptr<AppState> state_;
    std::optional<webshell::Application> app_;
};

inline webshell::headless::WindowRecord record_of(const webshell::AppHandle& app, std::string_view label) {
    auto window = app.window(label);
    EXPECT_TRUE(window.has_value()) << "no window " << label;
    if (!window)
        return {};
    auto record = webshell::headless::record(*window);
    EXPECT_TRUE(record.ok());
    return record.ok() ? record.value() : webshell::headless::WindowRecord{};
}

}  // namespace travik::app::testing
