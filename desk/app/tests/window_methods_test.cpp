// The window side of the shell's methods, driven by the stand-in core over the real link into a headless
// window host: the gate, the folder picker, and the whole table of methods.
#include <unistd.h>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "headless_app.h"
#include "standin_link.h"
#include "travik/app/window_gate.h"
#include "travik/app/window_gateway.h"
#include "travik/handlers/pty_handlers.h"
#include "travik/terminals/runtime.h"

namespace travik::app {
namespace {

namespace headless = webshell::headless;
using nlohmann::json;
using testing::HeadlessApp;
using testing::StandInLink;

json cue(int delay_ms, const std::string& method, json params) {
    return json{
        {"after", "ready"}, {"delayMs", delay_ms}, {"request", {{"method", method}, {"params", params}}}};
}

// The window methods over a gateway whose native surfaces are the headless host's windows.
rpc::Handlers window_handlers(const webshell::AppHandle& app,
                              const std::shared_ptr<rpc::RpcRuntime>& runtime) {
    WindowGateway gateway;
    gateway.emit = [](std::string_view, json) -> Result<void> { return {}; };
    gateway.apply_auth_gate = [app](bool entitled) { apply_auth_gate_to_windows(app, entitled); };
    gateway.pick_directory = [app](std::optional<std::string> start,
                                   std::function<void(tray::FolderPick)> done) {
        tray::pick_directory(app, std::move(start), std::move(done));
    };
    rpc::Handlers handlers;
    register_window_handlers(handlers, std::make_shared<const WindowGateway>(std::move(gateway)), runtime);
    return handlers;
}

TEST(WindowMethods, TheCoreSwapsTheGateAndIsAnsweredAfterTheSwap) {
    StandInLink link(json{{"cues",
                           {cue(0, "window.applyAuthGate", {{"entitled", true}}),
                            cue(0, "window.applyAuthGate", {{"entitled", "yes"}}),
                            cue(0, "window.applyAuthGate", json::array({true, false}))}}});
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        link.start(window_handlers(app, link.runtime()));
        ASSERT_TRUE(testing::eventually([&] {
            return testing::answers_from_shell(link.record_path(), "window.applyAuthGate").size() == 3;
        }));
        EXPECT_TRUE(app.window("main").has_value());
    });
    int answered_null = 0;
    std::vector<std::string> refusals;
    for (const auto& answer : testing::answers_from_shell(link.record_path(), "window.applyAuthGate")) {
        if (answer.value("ok", false)) {
            EXPECT_TRUE(!answer.contains("result") || answer["result"].is_null()) << answer.dump();
            ++answered_null;
        } else {
            EXPECT_EQ(answer["error"]["code"], "handler-failed");
            refusals.push_back(answer["error"]["message"]);
        }
    }
    EXPECT_EQ(answered_null, 1);
    std::sort(refusals.begin(), refusals.end());
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "unreadable parameters: invalid length 2, expected fewer elements in array",
                            "unreadable parameters: invalid type: string \"yes\", expected a boolean"}));
}

TEST(WindowMethods, TheFolderPickerAnswersTheChosenFolderOnceTheUserChoseIt) {
    StandInLink link(
        json{{"cues", {cue(0, "dialog.pickDirectory", {{"startingDirectoryPath", "/srv/projects"}})}}});
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        link.start(window_handlers(app, link.runtime()));
        std::vector<headless::DialogRecord> dialogs;
        ASSERT_TRUE(testing::eventually([&] {
            dialogs = headless::open_dialogs(app).value();
            return !dialogs.empty();
        }));
        EXPECT_EQ(dialogs[0].kind, headless::DialogRecord::Kind::folder);
        EXPECT_EQ(dialogs[0].folder.starting_folder, "/srv/projects");
        // The request waits for the user, however long that takes.
        EXPECT_TRUE(testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").empty());
        ASSERT_TRUE(headless::answer_folder_dialog(app, dialogs[0].id,
                                                   std::optional<std::string>("/srv/projects/atlas"))
                        .ok());
        ASSERT_TRUE(testing::eventually([&] {
            return !testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").empty();
        }));
    });
    const auto answer = testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").at(0);
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["result"], "/srv/projects/atlas");
}

TEST(WindowMethods, TheTableHoldsTheTwentyOneMethodsExactlyOnce) {
    StandInLink link;
    terminals::TerminalRuntimeConfig config;
    config.default_working_directory = link.folder().string();
    auto terminals = terminals::TerminalRuntime::start(link.gateway(), config);
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        rpc::Handlers handlers;
        handlers::register_pty_handlers(handlers, terminals);
        register_window_handlers(handlers, std::make_shared<const WindowGateway>(WindowGateway{}),
                                 link.runtime());
        EXPECT_EQ(handlers.size(), 21u);
        for (auto method : handlers::kPtyMethods)
            EXPECT_NE(handlers.find(std::string(method)), nullptr) << method;
        for (auto method : kWindowMethods)
            EXPECT_NE(handlers.find(std::string(method)), nullptr) << method;
        EXPECT_EQ(handlers.find("window.applyauthgate"), nullptr);
        (void)app;
    });
}

}  // namespace
}  // namespace travik::app
