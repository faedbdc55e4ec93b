// The folder dialog on the window host's headless backend: the dialog it opens (starting folder, parent
// window) and what each answer of the user becomes, including a request the host can no longer take.
#include "travik/dialogs/folder_dialog.h"

#include <gtest/gtest.h>

#include <future>

#include "headless_shell.h"
#include "travik/webshell/headless.h"

namespace travik::dialogs {
namespace {

using namespace std::chrono_literals;
namespace ws = webshell;
using travik::testing::HeadlessShell;
using travik::testing::on_main;
using travik::testing::plain_window;

ws::Monitor laptop_monitor() {
    return travik::testing::whole_screen_monitor(1920, 1080, 1);
}

// Answers the one open folder dialog with `choice`. The dialog is opened by a step queued on the main
// thread; a round trip through that queue makes sure it ran.
ws::headless::DialogRecord answer_dialog(ws::AppHandle& app, ws::FolderChoice choice) {
    on_main(app, [] {});
    const auto open = ws::headless::open_dialogs(app).value();
    EXPECT_EQ(open.size(), 1u);
    if (open.empty())
        return {};
    EXPECT_TRUE(ws::headless::answer_folder_dialog(app, open[0].id, std::move(choice)).ok());
    return open[0];
}

TEST(FolderDialog, AnswersPathsCancelsAndErrors) {
    HeadlessShell shell(laptop_monitor());
    shell.run([&](ws::AppHandle& app) {
        struct Case {
            std::string name;
            std::optional<std::string> starting_folder;
            bool with_main;
            ws::FolderChoice choice;
            std::string parent;
            FolderPick answer;
        };
        const std::vector<Case> cases = {
            {"ChosenWithParent", "/tmp", true, std::optional<std::string>("/home/ana/projeto"), "main",
             std::optional<std::string>("/home/ana/projeto")},
            {"InvalidBytesReplaced", std::nullopt, true, std::optional<std::string>("/tmp/caf\xe9"), "main",
             std::optional<std::string>("/tmp/caf\xEF\xBF\xBD")},
            {"Cancelled", std::nullopt, true, std::optional<std::string>(), "main",
             std::optional<std::string>()},
            {"NotALocalFolder", std::nullopt, true,
             make_error("the chosen location smb://host/share is not a local folder"), "main",
             make_error(
                 "the picked folder has no filesystem path: the chosen location smb://host/share is not a "
                 "local folder")},
            {"NoWorkWindow", "", false, std::optional<std::string>("/srv"), "",
             std::optional<std::string>("/srv")},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto main = app.window("main");
            if (c.with_main && !main) {
                ASSERT_TRUE(app.create_window(plain_window("main")).ok());
            }
            if (!c.with_main && main) {
                ASSERT_TRUE(main->destroy().ok());
            }

            std::promise<FolderPick> picked;
            pick_directory(app, c.starting_folder,
                           [&](FolderPick pick) { picked.set_value(std::move(pick)); });
            const auto dialog = answer_dialog(app, c.choice);
            EXPECT_EQ(dialog.kind, ws::headless::DialogRecord::Kind::folder);
            EXPECT_EQ(dialog.folder.starting_folder, c.starting_folder);
            EXPECT_EQ(dialog.parent_label, c.parent);
            auto future = picked.get_future();
            ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
            const FolderPick answer = future.get();
            ASSERT_EQ(answer.ok(), c.answer.ok());
            if (answer.ok()) {
                EXPECT_EQ(*answer, *c.answer);
            } else {
                EXPECT_EQ(answer.error().message, c.answer.error().message);
            }
        }
    });

    // Once the event loop has ended the request cannot be handed over: the caller still gets an answer.
    std::optional<FolderPick> late;
    pick_directory(shell.app(), std::nullopt, [&](FolderPick pick) { late = std::move(pick); });
    ASSERT_TRUE(late.has_value());
    ASSERT_FALSE(late->ok());
    EXPECT_EQ(late->error().message, "the folder dialog closed without an answer");
}

}  // namespace
}  // namespace travik::dialogs
