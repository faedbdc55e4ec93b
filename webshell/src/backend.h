// The seam between the window host's part that is the same for every backend (`WindowHost`) and its two
// backends (GTK + WebKitGTK, headless).
//
// The host owns every rule that does not depend on the platform (registry, commands, grants, events,
// exits); a backend only builds and drives native windows and dialogs. Every `*_impl` method runs on the
// main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/webshell/application.h"

namespace travik::webshell::detail {

class HostedWindow;

// One event, serialised once, on its way to the pages that listen for it.
struct EventDelivery {
    std::string name;
    nlohmann::json payload;
    std::string script;  // what a web view evaluates to deliver it
};

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;

    virtual Result<void> show_impl() = 0;
    virtual Result<void> hide_impl() = 0;
    virtual Result<void> focus_impl() = 0;
    virtual Result<void> unminimize_impl() = 0;
    // Starts the close path the desktop's close button starts; the host's close handling follows.
    virtual Result<void> request_close_impl() = 0;
    // Tears the native window down. Called once, after the window left the registry.
    virtual void destroy_impl() = 0;

    virtual Result<std::string> title_impl() = 0;
    virtual Result<void> set_title_impl(const std::string& title) = 0;
    virtual Result<PhysicalSize> inner_size_impl() = 0;
    virtual Result<void> set_inner_size_impl(LogicalSize size) = 0;
    virtual Result<PhysicalPosition> outer_position_impl() = 0;
    virtual Result<void> set_outer_position_impl(PhysicalPosition position) = 0;
    virtual Result<double> scale_factor_impl() = 0;
    virtual Result<bool> is_visible_impl() = 0;
    virtual Result<bool> is_focused_impl() = 0;
    virtual Result<void> set_always_on_top_impl(bool on_top) = 0;
    virtual Result<void> set_visible_on_all_workspaces_impl(bool all) = 0;
    virtual Result<std::string> url_impl() = 0;
    virtual Result<void> reload_impl() = 0;
    virtual Result<void> show_error_page_impl(const std::string& html) = 0;
    virtual Result<void> eval_impl(const std::string& script) = 0;
    virtual void deliver_event_impl(const EventDelivery& event) = 0;
    virtual Result<void> start_dragging_impl() = 0;
    virtual Result<void> toggle_maximize_impl() = 0;
    virtual Result<void*> native_handle_impl() = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Builds the native window for `window` (already in the registry) showing `url`.
    virtual Result<std::unique_ptr<WindowBackend>> create_window_impl(
        const std::shared_ptr<HostedWindow>& window, const WindowDefinition& definition,
        const std::string& url) = 0;
    // Starts the web processes of a data store ahead of its first window; nothing to do by default.
    virtual void prepare_web_view_impl(const std::optional<DataStoreId>& data_store) { (void)data_store; }
    virtual Result<std::vector<Monitor>> monitors_impl() = 0;
    virtual Result<void> show_message_dialog_impl(MessageDialog dialog, std::function<void()> on_close) = 0;
    virtual Result<void> pick_folder_impl(FolderDialog dialog,
                                          std::function<void(FolderChoice)> on_choice) = 0;
    // Runs the event loop until `quit_loop_impl`.
    virtual void run_loop_impl() = 0;
    virtual void quit_loop_impl() = 0;
    // Releases native resources once every window is gone; nothing is built afterwards.
    virtual void shut_down_impl() {}
};

std::unique_ptr<Backend> make_gtk_backend(WindowHost& host, Result<void>& status);
Result<void> initialise_gtk(const std::string& app_name);
std::unique_ptr<Backend> make_headless_backend(WindowHost& host);

}  // namespace travik::webshell::detail
