// The surface in a real web view (GTK + WebKitGTK under Xvfb): a page served from an embedded asset table
// under the served content security policy, the renderer failure script as the window's init script, a
// forwarded command answered by a core, an event emitted from native code, and an uncaught error, all seen
// as the shell's diagnostic lines.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "command_fakes.h"
#include "standin_core.h"
#include "travik/assets/scheme_handler.h"
#include "travik/broadcast/host_adapters.h"
#include "travik/commands/host_adapters.h"
#include "travik/config/host_adapters.h"
#include "travik/renderer/host_adapters.h"
#include "travik/testing/eventually.h"
#include "travik/testing/temporary_folder.h"

namespace travik::assets::testing {
// The asset table the web view serves; the scheme handler below reads it in place of web_ui_table.
const EmbeddedAssetTable& webview_table();
}

namespace travik::commands {
namespace {

using nlohmann::json;

// Web storage, caches and GTK settings go to a fresh folder, never to the machine's own.
const travik::testing::TemporaryFolder kHome;
// Runs during static initialisation, before any test, and after kHome, which is declared earlier
// in this file. Each setenv overwrites, so a machine's own values never leak in.
const bool kEnvironment = [] {
    const std::string home = kHome.path().string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // The GSettings memory backend keeps GTK settings in memory; NO_AT_BRIDGE=1 keeps GTK from
    // starting the accessibility bridge.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return true;
}();

// A scheduler that never fires: this test looks at page failures, not at load watchdogs.
class NeverScheduler : public renderer::Scheduler {
  public:
    // Drops the callback, so the bridge-missing watchdog never reports; the watch also treats the
    // bridge as always answered.
    void schedule_after(std::chrono::milliseconds, std::function<void()>) override {}
};

TEST(SurfaceInAWebView, PageReportsReachTheShellUnderTheServedPolicy) {
    // Answers every call with a one-element array holding its channel, e.g. ["workstation:list"],
    // which the page shows as its answer= field.
    auto core = std::make_shared<travik::testing::ScriptedCore>(
        [](const json& params) { return Result<json>(json::array({params.at("channel")})); });
    auto commands = std::make_shared<WebshellCommands>();
    renderer::LoadWatch watch{std::make_shared<renderer::RendererLoadTracker>(),
                              std::make_shared<NeverScheduler>(), [] { return true; }};

    webshell::ApplicationBuilder builder;
    builder.backend(webshell::BackendKind::gtk)
        .data_directory(kHome.file("data"))
        .cache_directory(kHome.file("cache"))
        .asset_scheme("travik", assets::asset_scheme_handler(assets::testing::webview_table(),
                                                             {std::string(config::kAssetOrigin),
                                                              std::string(config::content_security_policy()),
                                                              std::string(config::kAssetOrigin)}))
        .invoke_handler(commands->handler())
        .grant_check(config::grant_check(config::GrantMode::standard))
        .on_page_load(renderer::page_load_handler(watch))
        .manage(
            std::make_shared<CommandState>(CommandState{core, std::make_shared<BridgeAnswered>(), nullptr}));
    // Applies the default window icon to the builder before it is built.
    config::apply_default_window_icon(builder);
    auto built = builder.build();
    ASSERT_TRUE(built.ok()) << built.error().message;
    webshell::Application app = std::move(built).value();
    commands->attach(app);

    // Both descriptors are redirected only after the build; stdout is restored first when both go
    // out of scope.
    travik::testing::CapturedOutput errors(STDERR_FILENO);
    travik::testing::CapturedOutput out(STDOUT_FILENO);
    // Polls stderr without stopping the capture, so the driver can wait for each line in turn.
    const auto seen = [&](const std::string& text) {
        return travik::testing::eventually([&] { return errors.peek().find(text) != std::string::npos; });
    };

    std::thread driver;
    auto status = app.run([&](webshell::AppHandle& handle, webshell::RunEvent& event) {
        if (event.kind != webshell::RunEvent::Kind::ready)
            return;
        // The driver captures by reference; the objects it uses live until the join after run
        // returns.
        driver = std::thread([&, handle] {
            webshell::WindowDefinition main =
                config::to_window_definition(*config::application_manifest().find_window("main"));
            // The window is made visible, and the failure script runs as its init script; the
            // page's reports arrive on stderr as [renderer-error] lines.
            main.visible = true;
            main.init_scripts.emplace_back(renderer::RENDERER_FAILURE_SCRIPT);
            auto window = handle.create_window(main);
            EXPECT_TRUE(window.ok());

            // One line gives the page's results: eval refused, whether the inline script ran, the
            // core's answer and the computed background.
            EXPECT_TRUE(
                seen("[renderer-error] ready eval=refused EvalError inline=true "
                     "answer=[\"workstation:list\"] background=rgb(6, 7, 10)\n"))
                << errors.peek();
            EXPECT_TRUE(seen("[renderer-error] Error: boom later (travik://localhost/assets/app.js:"))
                << errors.peek();

            // An event emitted from native code must reach the page, which echoes its payload back
            // as a line.
            const broadcast::EmitCallback emit =
                broadcast::make_emit_callback(broadcast::page_emitter(handle));
            EXPECT_TRUE(emit("auth:changed", json{{"state", "signed-in"}}).ok());
            EXPECT_TRUE(seen("[renderer-error] event {\"state\":\"signed-in\"}\n")) << errors.peek();
            (void)handle.request_exit(0);
        });
    });
    if (driver.joinable())
        driver.join();
    EXPECT_TRUE(status.ok());
    const std::string stdout_text = out.finish();
    // Called only to restore stderr; the text was already checked through peek.
    errors.finish();

    EXPECT_NE(stdout_text.find("[renderer] Finished travik://localhost/index.html in window main"),
              std::string::npos)
        << stdout_text;
    // The page made exactly one forwarded call, with empty args on channel workstation:list.
    ASSERT_EQ(core->calls().size(), 1u);
    EXPECT_EQ(core->calls()[0].params, (json{{"args", json::array()}, {"channel", "workstation:list"}}));
}

}  // namespace
}  // namespace travik::commands
