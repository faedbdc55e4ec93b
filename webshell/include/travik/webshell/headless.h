// Access to the headless backend's records, for tests of the application's logic and for runs without a
// display.
//
// A headless window is a record: it "loads" its page (page-load handlers see `started`, the scheme handler
// answers the URL, then `finished`), keeps its geometry, visibility and focus and raises the same window
// events a real window raises when they change, and acts as its page for calls: `invoke` sends one call
// exactly as the page's `__TRAVIK_HOST__.invoke` would, through the same command handling, grants and
// refusals. Events emitted to pages are recorded per window, for the windows that listen (`listen`).
//
// Thread safety: every function may be called from any thread. The waiting ones (`invoke`, `listen`) must
// not be called on the main thread, which serves them. All fail on an application of the GTK backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/webshell/application.h"

namespace travik::webshell::headless {

// How a call was settled: resolved with `value`, or rejected with `value` as the page would see it.
struct Reply {
    bool resolved = false;
    nlohmann::json value;
};

// Sends one call as the window's page and calls `done` with the settlement, on the settling thread.
Result<void> invoke_async(const Window& window, std::string command, InvokeArguments arguments,
                          std::function<void(Reply)> done);
// Sends one call and waits for its settlement, at most `timeout`.
Result<Reply> invoke(const Window& window, std::string command,
                     nlohmann::json arguments = nlohmann::json::object(),
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Subscribes the window's page to `event` through "plugin:event|listen", as the page's `listen` does, and
// answers the listener id for `unlisten`.
Result<std::uint64_t> listen(const Window& window, const std::string& event);
Result<void> unlisten(const Window& window, const std::string& event, std::uint64_t id);

struct DeliveredEvent {
    std::string event;
    nlohmann::json payload;
};
// The events delivered to the window's page so far, oldest first.
Result<std::vector<DeliveredEvent>> delivered_events(const Window& window);
// The scripts evaluated in the window's page so far (`Window::eval`), oldest first.
Result<std::vector<std::string>> evaluated_scripts(const Window& window);
// The scripts injected at document start: the host object's script first, then the window's init scripts.
Result<std::vector<std::string>> injected_scripts(const Window& window);

struct WindowRecord {
    WindowDefinition definition;  // as created
    std::string title;
    LogicalSize inner_size;
    PhysicalPosition position;
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    std::uint32_t drag_requests = 0;
    std::uint32_t reloads = 0;              // `Window::reload` calls, each loading the page again
    std::optional<std::string> error_page;  // the document `Window::show_error_page` shows, until a reload
};
Result<WindowRecord> record(const Window& window);
// Minimises the window, as the user would.
Result<void> minimize(const Window& window);
// Ends the window's page as a crashed web process would: listeners are gone and the application's
// web-process handler runs.
Result<void> end_page_process(const Window& window, WebProcessTermination reason);

struct DialogRecord {
    std::uint64_t id = 0;
    enum class Kind { message, folder } kind = Kind::message;
    MessageDialog message;  // kind message
    FolderDialog folder;    // kind folder
    std::string parent_label;
};
Result<std::vector<DialogRecord>> open_dialogs(const AppHandle& app);
// Dismisses a message dialog, as a click on its button would.
Result<void> dismiss_message_dialog(const AppHandle& app, std::uint64_t id);
// Answers a folder dialog with `choice` (a path, no value for a cancel, or an error).
Result<void> answer_folder_dialog(const AppHandle& app, std::uint64_t id, FolderChoice choice);

// Runs the handler of the URL's scheme on the calling thread, as a page's request would.
Result<SchemeResponse> fetch(const AppHandle& app, const std::string& uri, const std::string& method = "GET");

}  // namespace travik::webshell::headless
