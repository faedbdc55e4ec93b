// The window side of the shell's methods, driven by the stand-in core over the real link into a headless
// window host: the gate, the folder dialog and the broadcast to the pages.
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "headless_app.h"
#include "standin_link.h"
#include "travik/app/window_gate.h"
#include "travik/app/window_gateway.h"
#include "travik/broadcast/host_adapters.h"
#include "travik/dialogs/folder_dialog.h"
#include "travik/shell_methods/method_table.h"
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

// The method table with the window methods over the headless host's windows: the pages, the gate and the
// folder dialog as the program has them (the status-area item and notifications are left out).
class WindowMethods {
  public:
    // Starts one terminal runtime over the link's gateway, working in the link's folder; every
    // handler table built later shares it.
    explicit WindowMethods(const StandInLink& link) {
        terminals::TerminalRuntimeConfig config;
        config.default_working_directory = link.folder().string();
        terminals_ = terminals::TerminalRuntime::start(link.gateway(), config);
    }

    // Builds a fresh gateway on each call; its callbacks hold their own copy of the app handle, so
    // they do not depend on the caller's handle.
    rpc::Handlers handlers(const webshell::AppHandle& app) const {
        shell_methods::WindowGateway gateway;
        gateway.emit = broadcast::make_emit_callback(broadcast::page_emitter(app));
        gateway.apply_auth_gate = [app](bool entitled) { apply_auth_gate_to_windows(app, entitled); };
        // The dialog calls done later, once the user has chosen; the request stays unanswered
        // until then.
        gateway.pick_directory = [app](std::optional<std::string> start,
                                       std::function<void(shell_methods::FolderPick)> done) {
            dialogs::pick_directory(app, std::move(start), std::move(done));
        };
        // The gateway is passed as a shared pointer to const, so the handlers can share it but
        // cannot change it.
        return shell_methods::shell_handlers(terminals_,
                                             std::make_shared<const shell_methods::WindowGateway>(gateway));
    }

  private:
    std::shared_ptr<terminals::TerminalRuntime> terminals_;
};

TEST(WindowMethods, TheCoreSwapsTheGateAndIsAnsweredAfterTheSwap) {
    // One valid call, one with a string where a boolean belongs, and one whose parameters are an
    // array of two elements.
    StandInLink link(json{{"cues",
                           {cue(0, "window.applyAuthGate", {{"entitled", true}}),
                            cue(0, "window.applyAuthGate", {{"entitled", "yes"}}),
                            cue(0, "window.applyAuthGate", json::array({true, false}))}}});
    WindowMethods methods(link);
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        // The handlers must exist before the link starts, because the cues fire as soon as it is
        // ready.
        link.start(methods.handlers(app));
        ASSERT_TRUE(testing::eventually([&] {
            return testing::answers_from_shell(link.record_path(), "window.applyAuthGate").size() == 3;
        }));
        EXPECT_TRUE(app.window("main").has_value());
    });
    // An accepted call answers with no result or a null one; a refused call carries
    // "handler-failed" and the parser's message.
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
    // Sorted because the refusals can come back in any order.
    std::sort(refusals.begin(), refusals.end());
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "unreadable parameters: invalid length 2, expected fewer elements in array",
                            "unreadable parameters: invalid type: string \"yes\", expected a boolean"}));
}

TEST(WindowMethods, TheFolderPickerAnswersTheChosenFolderOnceTheUserChoseIt) {
    StandInLink link(
        json{{"cues", {cue(0, "dialog.pickDirectory", {{"startingDirectoryPath", "/srv/projects"}})}}});
    WindowMethods methods(link);
    HeadlessApp harness;
    harness.run([&](webshell::AppHandle app) {
        link.start(methods.handlers(app));
        std::vector<headless::DialogRecord> dialogs;
        ASSERT_TRUE(testing::eventually([&] {
            // The wait repeats until the picker request has made the host open a dialog.
            dialogs = headless::open_dialogs(app).value();
            return !dialogs.empty();
        }));
        EXPECT_EQ(dialogs[0].kind, headless::DialogRecord::Kind::folder);
        EXPECT_EQ(dialogs[0].folder.starting_folder, "/srv/projects");
        // The request waits for the user, however long that takes.
        EXPECT_TRUE(testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").empty());
        // Answering the dialog as the user would finishes the pick and releases the waiting
        // request.
        ASSERT_TRUE(headless::answer_folder_dialog(app, dialogs[0].id,
                                                   std::optional<std::string>("/srv/projects/atlas"))
                        .ok());
        ASSERT_TRUE(testing::eventually([&] {
            return !testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").empty();
        }));
    });
    const auto answer = testing::answers_from_shell(link.record_path(), "dialog.pickDirectory").at(0);
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // The answer is the chosen path as it was given, not the starting folder.
    EXPECT_EQ(answer["result"], "/srv/projects/atlas");
}

// The core broadcasts to the pages through "ui.broadcast": a listening page receives the payload as it
// was sent, and the shell's own channel is refused with the error body the core reads.
TEST(WindowMethods, TheCoreBroadcastsToListeningPages) {
    // The nested object checks that the payload reaches the page unchanged.
    const json payload = {{"state", "signed-in"}, {"account", {{"name", "Ana"}}}};
    const auto after_invoke = [](json params) {
        return json{{"after", "ipc.invoke"}, {"request", {{"method", "ui.broadcast"}, {"params", params}}}};
    };
    StandInLink link(json{{"cues",
                           {after_invoke({{"channel", "auth:changed"}, {"payload", payload}}),
                            after_invoke({{"channel", "terminal:status"}, {"payload", nullptr}})}}});
    WindowMethods methods(link);
    HeadlessApp harness(testing::HeadlessOptions{.grants = true});
    harness.run([&](webshell::AppHandle app) {
        link.start(methods.handlers(app));
        ASSERT_TRUE(open_main_window(app, platform::AppEnvironment::Development,
                                     platform::derive_data_store_identifier("travik-oru-test"))
                        .ok());
        const webshell::Window main = *app.window("main");
        // The page listens only on auth:changed.
        auto listening = headless::listen(main, "auth:changed");
        ASSERT_TRUE(listening.ok()) << listening.error().message;
        // The stand-in sends its broadcasts once it has answered a call, which the page now listens for.
        EXPECT_TRUE(
            link.gateway()
                ->call_blocking("ipc.invoke", json{{"channel", "workstation:list"}, {"args", json::array()}})
                .ok());
        ASSERT_TRUE(testing::eventually(
            [&] { return testing::answers_from_shell(link.record_path(), "ui.broadcast").size() >= 2; }));
        auto delivered = headless::delivered_events(main);
        ASSERT_TRUE(delivered.ok());
        // One delivery only, because the terminal:status broadcast is refused before it reaches
        // any page.
        ASSERT_EQ(delivered->size(), 1u);
        EXPECT_EQ((*delivered)[0].event, "auth:changed");
        EXPECT_EQ((*delivered)[0].payload, payload);
    });
    // Answers are keyed by outcome, so a second answer with the same outcome would replace the
    // first; a size of two means one of each.
    std::map<std::string, json> answers;
    for (const auto& answer : testing::answers_from_shell(link.record_path(), "ui.broadcast"))
        answers[answer.value("ok", false) ? "ok" : "error"] = answer;
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers["ok"].at("result"), nullptr);
    EXPECT_EQ(
        answers["error"].at("error"),
        (json{{"code", "handler-failed"},
              {"message",
               "terminal:status is owned by the shell in this phase; the core must not broadcast it"}}));
}

}  // namespace
}  // namespace travik::app
