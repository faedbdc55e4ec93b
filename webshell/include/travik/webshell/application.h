// The window host: an application with web-view windows on GTK 3 + WebKitGTK 4.1, or on a headless backend
// that keeps windows as records and runs the same command and event handling in process.
//
// An application is built once with `ApplicationBuilder` and run with `Application::run` on the thread that
// built it, the main thread, which then runs the event loop until the application exits. The application
// plugs in through callbacks: custom URI schemes (its pages live on the asset scheme, at
// "<scheme>://localhost/..."), the single command handler, the grant check for framework commands, page-load,
// web-process and window-event handlers, the setup hook and the run-event handler.
//
// Pages. Every page of the asset origin gets, in its top frame and before any of its own scripts, the host
// object `window.__TRAVIK_HOST__` (webshell/host-api/travik-host.d.ts), then the window's init scripts.
// Sub-frames and pages of other origins get neither, and the host accepts calls only from the top frame of
// its own windows on the asset origin (a same-origin frame that reaches into its parent can use the parent's
// host object, as the parent page itself could; the application frames only its own pages). Every frame of a
// window stays on the asset origin (a window opened on another scheme of the application may also show that
// scheme's pages); `window.open`, new-window requests, downloads and dropped files never create a web view.
// Links to http and https pages that the user follows go to the external-link handler, when the application
// set one. The web inspector stays off unless the application turns it on.
//
// Window dragging is the page's own: it calls "plugin:window|start_dragging" (and
// "plugin:window|internal_toggle_maximize" on a double press) from its press handlers.
//
// Page calls. A call to a name beginning "plugin:" is a framework command: the host serves
// "plugin:event|listen", "plugin:event|unlisten", "plugin:window|hide", "plugin:window|start_dragging" and
// "plugin:window|internal_toggle_maximize" where the grant check allows them for the calling window, and
// refuses every other such name. Every other call goes to the command handler; when it answers false, the
// page's call is rejected with "Command {name} not found".
//
// Threads.
// - Callbacks (setup hook, command handler, grant check, page-load, web-process, window-event, run-event,
//   external-link and navigation handlers) run on the main thread, one at a time. They must not block on
//   other threads that may in turn wait for the main thread.
// - Scheme handlers run on the command runtime's blocking threads, possibly several at once.
// - Dialog callbacks run on a blocking thread of the command runtime, never on the main thread.
// - `AppHandle` and `Window` members may be called from any thread. Work on windows is carried out on the
//   main thread; a call from another thread waits for it. While the event loop has not started, such a call
//   waits until it starts; once the loop has ended, calls fail with an error.
// - Events from native code to pages (`emit`) are queued for the main thread and return at once; a page
//   receives the events emitted from one thread in the order they were emitted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/webshell/command_runtime.h"
#include "travik/webshell/invoke.h"
#include "travik/webshell/types.h"

namespace travik::webshell {

namespace detail {
class WindowHost;
class HostedWindow;
struct AppConfig;
}  // namespace detail

class AppHandle;

using WindowEventHandler = std::function<void(const Window& window, WindowEvent& event)>;

// A handle to one window, found by label in the application's registry. Copies refer to the same window.
// Once the window is destroyed every operation fails with "the window {label} no longer exists".
class Window {
  public:
    const std::string& label() const noexcept;
    bool exists() const noexcept;
    AppHandle app() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> focus() const;
    Result<void> unminimize() const;
    // Asks the window to close, exactly as the desktop's close button does: the window-event handlers see a
    // close request and may veto it. Returns once the request is queued.
    Result<void> close() const;
    // Destroys the window without a close request. Returns once the window is gone from the registry.
    Result<void> destroy() const;

    Result<std::string> title() const;
    Result<void> set_title(std::string title) const;
    Result<PhysicalSize> inner_size() const;
    Result<void> set_inner_size(LogicalSize size) const;
    Result<PhysicalPosition> outer_position() const;
    Result<void> set_outer_position(PhysicalPosition position) const;
    Result<double> scale_factor() const;
    Result<bool> is_visible() const;
    Result<bool> is_focused() const;
    Result<void> set_always_on_top(bool on_top) const;
    Result<void> set_visible_on_all_workspaces(bool all) const;
    Result<std::optional<Monitor>> current_monitor() const;
    // The page currently shown in the top frame.
    Result<std::string> url() const;
    // Loads the window's page again, as the page's own reload does. After the page's web process ended, a
    // new one takes its place. Returns once the load is started.
    Result<void> reload() const;
    // Shows `html` in place of the window's page, under the page's address, until the next load; reloading
    // it (the page's own reload or `reload`) loads the page itself again. For a page that cannot be shown:
    // the document is shown as it is and loads nothing of the page's. Returns once the load is started.
    Result<void> show_error_page(std::string html) const;

    // Runs `script` in the top frame of the window's page. Returns once it is queued; the script's result
    // and errors stay in the page.
    Result<void> eval(std::string script) const;

    // Adds a handler of this window's events, called after the application-wide handler.
    Result<void> on_event(WindowEventHandler handler) const;

    // The native window (a GtkWindow*), for parenting native surfaces. Only valid on the main thread and only
    // while the window exists; the headless backend has none.
    Result<void*> native_handle() const;

    friend bool operator==(const Window& a, const Window& b) noexcept { return a.hosted_ == b.hosted_; }

    // For the host's own files.
    static Window from_hosted(std::shared_ptr<detail::HostedWindow> hosted) {
        return Window(std::move(hosted));
    }
    const std::shared_ptr<detail::HostedWindow>& hosted() const noexcept { return hosted_; }

  private:
    explicit Window(std::shared_ptr<detail::HostedWindow> hosted) : hosted_(std::move(hosted)) {}
    std::shared_ptr<detail::HostedWindow> hosted_;
};

struct MessageDialog {
    MessageKind kind = MessageKind::info;
    std::string title;
    std::string text;
    std::string button_label = "OK";
    std::optional<Window> parent;
};

struct FolderDialog {
    std::string title;  // empty: the desktop's default
    std::optional<std::string> starting_folder;
    std::optional<Window> parent;
};

// The outcome of a folder dialog: the chosen folder's local path (bytes as the file system gives them), no
// value when the user cancelled, or an error when the chosen location has no local path.
using FolderChoice = Result<std::optional<std::string>>;

struct GrantQuery {
    std::string_view window_label;
    std::string_view command;  // the full name, e.g. "plugin:window|hide"
};

// Loads the window toolkit (and opens the display) on the calling thread, which must be the thread that
// later builds and runs the application, so that start-up can have it done while work of its own runs
// elsewhere; building the application loads it otherwise. `app_name` is the name the builder is given.
Result<void> load_toolkit(const std::string& app_name);

using SetupHook = std::function<void(AppHandle& app)>;
// Owns the invocation when it answers true; answers false, without settling, for a name it does not know.
using CommandHandler = std::function<bool(Invocation invocation)>;
using GrantCheck = std::function<bool(const GrantQuery& query)>;
using PageLoadHandler = std::function<void(const Window& window, const PageLoad& load)>;
using WebProcessTerminatedHandler = std::function<void(const Window& window, WebProcessTermination reason)>;
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest& request)>;
using ExternalLinkHandler = std::function<void(const std::string& url)>;
using NavigationRefusedHandler = std::function<void(const Window& window, const std::string& url)>;

class AppHandle {
  public:
    // Creates a window. Fails for an unusable or taken label, a page outside the application's own schemes,
    // or an event loop that has ended.
    Result<Window> create_window(WindowDefinition definition) const;
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;  // in creation order

    // Sends a named event to every page that listens for it. Event names are letters and digits, '-', '/',
    // ':' and '_'. Returns once the deliveries are queued.
    Result<void> emit(std::string_view event, const nlohmann::json& payload) const;

    // The state store: one shared value per type. `manage` keeps the first value of a type and answers
    // false for later ones.
    template <typename T>
    bool manage(std::shared_ptr<T> value) const {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <typename T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Runs `task` on the main thread, after the work already queued. Fails once the loop has ended.
    Result<void> post(std::function<void()> task) const;
    bool is_main_thread() const noexcept;

    // Asks the loop to exit with `code`; the run-event handler sees the request and may veto it.
    Result<void> request_exit(int code) const;
    // Hands the run-event handler URLs the desktop opened the application with.
    Result<void> deliver_opened_urls(std::vector<std::string> urls) const;

    // Shows a message dialog with one button without blocking; `on_close` runs once it is dismissed in any
    // way.
    Result<void> show_message_dialog(MessageDialog dialog, std::function<void()> on_close) const;
    // Shows a folder chooser; `on_choice` runs once with the outcome.
    Result<void> pick_folder(FolderDialog dialog, std::function<void(FolderChoice)> on_choice) const;

    // Starts, ahead of time, the web processes that the next window built with this data store will use
    // (none: the default store), so that its page loads without waiting for them. Does nothing where no
    // web view is built (the headless backend) or once the loop has ended.
    void prepare_web_view(std::optional<DataStoreId> data_store) const;

    Result<std::vector<Monitor>> monitors() const;
    // The monitor whose bounds contain the physical point, or no value.
    Result<std::optional<Monitor>> monitor_from_point(double x, double y) const;

    CommandRuntime& runtime() const;
    // "<asset scheme>://localhost", and a page URL on it.
    const std::string& asset_origin() const;
    std::string app_url(std::string_view path) const;

    // For the host's own files.
    const std::shared_ptr<detail::WindowHost>& host() const noexcept { return host_; }
    explicit AppHandle(std::shared_ptr<detail::WindowHost> host) : host_(std::move(host)) {}

  protected:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;

    std::shared_ptr<detail::WindowHost> host_;
};

// The application itself: owns the event loop and the command runtime.
class Application : public AppHandle {
  public:
    Application(Application&&) noexcept = default;
    Application& operator=(Application&&) = delete;
    // Stops the command runtime and destroys the remaining windows. Call on the main thread.
    ~Application();

    // Runs the event loop on the main thread until the application exits; answers the exit status. The setup
    // hook runs first, inside the loop, before any other event; then `handler` sees `ready`. An application
    // runs once.
    Result<int> run(RunEventHandler handler);

  private:
    friend class ApplicationBuilder;
    explicit Application(std::shared_ptr<detail::WindowHost> host) : AppHandle(std::move(host)) {}
};

enum class BackendKind { gtk, headless };

class ApplicationBuilder {
  public:
    ApplicationBuilder();
    ~ApplicationBuilder();
    ApplicationBuilder(ApplicationBuilder&&) noexcept;
    ApplicationBuilder& operator=(ApplicationBuilder&&) noexcept;

    ApplicationBuilder& backend(BackendKind kind);
    // Names the folders of web storage ("<user data>/<name>/webview/...", likewise under the user cache).
    ApplicationBuilder& app_name(std::string name);
    ApplicationBuilder& data_directory(std::string path);
    ApplicationBuilder& cache_directory(std::string path);

    // The scheme of the application's own pages (secure and CORS-enabled): pages live at
    // "<scheme>://localhost/...".
    ApplicationBuilder& asset_scheme(std::string scheme, SchemeHandler handler);
    // A further custom scheme, e.g. for a splash page.
    ApplicationBuilder& uri_scheme(std::string scheme, SchemeHandler handler);

    template <typename T>
    ApplicationBuilder& manage(std::shared_ptr<T> value) {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }

    ApplicationBuilder& setup(SetupHook hook);
    ApplicationBuilder& invoke_handler(CommandHandler handler);
    ApplicationBuilder& grant_check(GrantCheck check);
    ApplicationBuilder& on_page_load(PageLoadHandler handler);
    ApplicationBuilder& on_web_process_terminated(WebProcessTerminatedHandler handler);
    ApplicationBuilder& on_window_event(WindowEventHandler handler);
    ApplicationBuilder& on_external_link(ExternalLinkHandler handler);
    // Told when the host keeps a window's page from leaving its origins; without one, the host writes a
    // "[shell]" warning naming the refused origin.
    ApplicationBuilder& on_navigation_refused(NavigationRefusedHandler handler);

    ApplicationBuilder& devtools(bool enabled);
    // Lets the top frame of a page of the asset origin use the microphone (never the camera or the screen);
    // off by default.
    ApplicationBuilder& media_capture(bool allowed);
    // Replaces the machine's capture devices by WebKit's mock ones, which give a tone without any hardware:
    // for tests only, off by default.
    ApplicationBuilder& mock_capture_devices(bool enabled);
    // The icon of windows that set none: width × height pixels, RGBA, rows top to bottom.
    ApplicationBuilder& default_window_icon(std::uint32_t width, std::uint32_t height,
                                            std::vector<std::uint8_t> rgba);
    ApplicationBuilder& command_threads(std::size_t count);
    // The displays the headless backend pretends to have (default: one 1920 × 1080 display at scale 1).
    ApplicationBuilder& headless_monitors(std::vector<Monitor> monitors);

    // Fails when the GTK backend finds no display, or the configuration is unusable (no asset scheme, a
    // scheme named twice or not a valid scheme name).
    Result<Application> build();

  private:
    ApplicationBuilder& manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::unique_ptr<detail::AppConfig> config_;
};

}  // namespace travik::webshell
