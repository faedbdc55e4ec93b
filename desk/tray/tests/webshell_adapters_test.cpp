// The panel controller and the folder picker on the window host's headless backend: real windows as the
// host keeps them (records with geometry, visibility, focus, evaluated scripts and dialogs), driven from
// the threads the application drives them from.
#include "travik/tray/webshell_adapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "travik/tray/folder_picker.h"
#include "travik/webshell/headless.h"

namespace travik::tray {
namespace {

using namespace std::chrono_literals;
namespace ws = webshell;

// A headless application whose event loop runs on the test's thread while `script` runs on another
// thread, as commands and RPC handlers do; the loop ends when the script returns.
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
void on_main(ws::AppHandle& app, std::function<void()> step) {
    std::promise<void> done;
    ASSERT_TRUE(app.post([&] {
                       step();
                       done.set_value();
                   })
                    .ok());
    done.get_future().wait();
}

ws::Monitor retina_monitor() {
    ws::Monitor monitor;
    monitor.name = "built-in";
    monitor.bounds = {{0, 0}, {3024, 1964}};
    monitor.work_area = {{0, 0}, {3024, 1964}};
    monitor.scale_factor = 2;
    return monitor;
}

ws::WindowDefinition plain_window(const std::string& label) {
    ws::WindowDefinition definition;
    definition.label = label;
    definition.visible = false;
    definition.focused = false;
    return definition;
}

TEST(TrayOnWindowHost, PanelOpensPlacedHidesOnFocusLossFitsAndHandsOver) {
    HeadlessShell shell(retina_monitor());
    WebshellPanelWindows windows(shell.app(), {{"window.__failureScript = 1;"}, ws::DataStoreId{7}});
    auto now = std::chrono::steady_clock::time_point{} + 100s;
    PanelController panel(windows, [&] { return now; });
    const IconRect icon{PhysicalPosition{2990, 0}, PhysicalSize{20, 48}};

    shell.run([&](ws::AppHandle& app) {
        // The item's click arrives on the main thread.
        on_main(app, [&] { panel.toggle(icon); });
        auto menubar = app.window("menubar");
        ASSERT_TRUE(menubar.has_value());
        auto record = ws::headless::record(*menubar);
        ASSERT_TRUE(record.ok());
        EXPECT_FALSE(record->definition.visible);
        EXPECT_FALSE(record->definition.focused);
        EXPECT_FALSE(record->definition.decorations);
        EXPECT_TRUE(record->definition.transparent);
        EXPECT_TRUE(record->definition.always_on_top);
        EXPECT_EQ(record->definition.url.text(), "index.html?window=menubar");
        EXPECT_EQ(record->definition.title, "Uso & limites");
        EXPECT_EQ(record->definition.data_store_identifier, ws::DataStoreId{7});
        EXPECT_TRUE(record->visible_on_all_workspaces);
        EXPECT_TRUE(record->visible);
        EXPECT_TRUE(record->focused);
        EXPECT_EQ(record->position.x, 1976);
        EXPECT_EQ(record->position.y, 56);
        auto scripts = ws::headless::evaluated_scripts(*menubar);
        ASSERT_TRUE(scripts.ok());
        ASSERT_FALSE(scripts->empty());
        EXPECT_EQ(scripts->back(), "document.documentElement.style.setProperty('--menubar-arrow-x','511px')");
        auto injected = ws::headless::injected_scripts(*menubar);
        ASSERT_TRUE(injected.ok());
        EXPECT_EQ(injected->back(), "window.__failureScript = 1;");

        // Another window takes the focus: the panel hides, and a click right after does not reopen it.
        auto main = app.create_window(plain_window("main"));
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(main->focus().ok());
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        on_main(app, [&] { panel.toggle(icon); });
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        on_main(app, [&] { panel.toggle(icon); });
        EXPECT_TRUE(ws::headless::record(*menubar)->visible);

        // The page asks for more height than the screen has (982 logical): it gets 966, and the panel
        // moves up so that its bottom keeps the 8-pixel margin (1964 - 1932 - 8 = 24).
        panel.fit(5000);
        record = ws::headless::record(*menubar);
        EXPECT_DOUBLE_EQ(record->inner_size.height, 966);
        EXPECT_DOUBLE_EQ(record->inner_size.width, 520);
        EXPECT_EQ(record->position.x, 1976);
        EXPECT_EQ(record->position.y, 24);

        // "Providers": the panel hides and the work window comes forward.
        testing::internal::CaptureStdout();
        panel.open_app();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(ws::headless::record(*menubar)->visible);
        EXPECT_TRUE(ws::headless::record(*main)->visible);
        EXPECT_TRUE(ws::headless::record(*main)->focused);
    });
}

TEST(TrayOnWindowHost, RaiseWorkWindowRestoresAMinimisedMain) {
    HeadlessShell shell(retina_monitor());
    shell.run([&](ws::AppHandle& app) {
        raise_work_window(app);  // no work window yet: nothing happens
        auto main = app.create_window(plain_window("main"));
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(main->show().ok());
        ASSERT_TRUE(ws::headless::minimize(*main).ok());
        raise_work_window(app);
        auto record = ws::headless::record(*main);
        EXPECT_FALSE(record->minimized);
        EXPECT_TRUE(record->visible);
        EXPECT_TRUE(record->focused);
    });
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

TEST(TrayOnWindowHost, FolderPickerAnswersPathsCancelsAndErrors) {
    HeadlessShell shell(retina_monitor());
    shell.run([&](ws::AppHandle& app) {
        struct Case {
            std::string name;
            nlohmann::json params;
            bool with_main;
            ws::FolderChoice choice;
            std::optional<std::string> starting_folder;
            std::string parent;
            Result<nlohmann::json> answer;
        };
        std::vector<Case> cases;
        cases.push_back({"ChosenWithParent",
                         {{"startingDirectoryPath", "/tmp"}},
                         true,
                         std::optional<std::string>("/home/ana/projeto"),
                         "/tmp",
                         "main",
                         nlohmann::json("/home/ana/projeto")});
        cases.push_back({"InvalidBytesReplaced", nullptr, true, std::optional<std::string>("/tmp/caf\xe9"),
                         std::nullopt, "main", nlohmann::json("/tmp/caf\xEF\xBF\xBD")});
        cases.push_back({"Cancelled",
                         {{"startingDirectoryPath", 5}},
                         true,
                         std::optional<std::string>(),
                         std::nullopt,
                         "main",
                         nlohmann::json(nullptr)});
        cases.push_back({"NotALocalFolder", nlohmann::json::array(), true,
                         make_error("the chosen location smb://host/share is not a local folder"),
                         std::nullopt, "main",
                         make_error("the picked folder has no filesystem path: the chosen location "
                                    "smb://host/share is not a local folder")});
        cases.push_back({"NoWorkWindow",
                         {{"startingDirectoryPath", ""}},
                         false,
                         std::optional<std::string>("/srv"),
                         "",
                         "",
                         nlohmann::json("/srv")});

        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto main = app.window("main");
            if (c.with_main && !main) {
                ASSERT_TRUE(app.create_window(plain_window("main")).ok());
            }
            if (!c.with_main && main) {
                ASSERT_TRUE(main->destroy().ok());
            }

            std::promise<FolderPick> picked;
            pick_directory(app, starting_directory_of(c.params),
                           [&](FolderPick pick) { picked.set_value(std::move(pick)); });
            const auto dialog = answer_dialog(app, std::move(c.choice));
            EXPECT_EQ(dialog.kind, ws::headless::DialogRecord::Kind::folder);
            EXPECT_EQ(dialog.folder.starting_folder, c.starting_folder);
            EXPECT_EQ(dialog.parent_label, c.parent);
            auto future = picked.get_future();
            ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
            const auto answer = pick_directory_answer(future.get());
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

TEST(FolderPicker, StartingFolderNeverFails) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"startingDirectoryPath": "/tmp", "other": 1})", "/tmp"},
        {R"({"startingDirectoryPath": ""})", ""},
        {R"({"startingDirectoryPath": null})", std::nullopt},
        {R"({"startingDirectoryPath": 5})", std::nullopt},
        {R"({"StartingDirectoryPath": "/tmp"})", std::nullopt},
        {R"({})", std::nullopt},
        {"null", std::nullopt},
        {R"(["/tmp"])", std::nullopt},
        {R"("/tmp")", std::nullopt},
    };
    for (const auto& [params, folder] : cases) {
        EXPECT_EQ(starting_directory_of(nlohmann::json::parse(params)), folder) << params;
    }
}

}  // namespace
}  // namespace travik::tray
