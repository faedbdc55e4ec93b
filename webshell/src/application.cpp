/*
 * Implements the public window, app-handle, application and builder types on top of the shared
 * window host. Calls that touch native state hop to the main thread through the host's
 * `call_on_main`, which blocks the caller until the work has run or the loop has ended. `post`,
 * `request_exit`, the dialogs and opened URLs only queue their work and return at once. Each
 * `Window` holds a shared pointer to its hosted window and reaches the host through a weak
 * pointer, so a `Window` that outlives its application answers a "no longer exists" error. The
 * builder collects a configuration; `build` checks it, sizes the command runtime and creates the
 * backend.
 */
#include "travik/webshell/application.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "text.h"
#include "travik/base/diagnostics.h"
#include "window_host.h"

namespace travik::webshell {

using detail::HostedWindow;
using detail::WindowHost;

namespace {

Error gone(const HostedWindow& window) {
    return make_error("the window {} no longer exists", window.label);
}

// Runs `op` on the window's backend on the main thread, or fails when the window or the loop is gone.
template <typename Op>
auto on_window(const std::shared_ptr<HostedWindow>& window, Op op)
    -> std::invoke_result_t<Op&, detail::WindowBackend&> {
    using R = std::invoke_result_t<Op&, detail::WindowBackend&>;
    // The weak owner is locked first, so a window whose application is gone fails here without
    // touching the queue.
    auto app = window->app.lock();
    // Checking `alive` before posting avoids a round trip to the main thread for a window already
    // known to be dead.
    if (!app || !window->alive)
        return R(gone(*window));
    // The lambda captures the shared pointer, which keeps the hosted window's object alive while
    // the job waits in the queue.
    return app->call_on_main([window, op = std::move(op)]() mutable -> R {
        // The checks are repeated on the main thread because the window may have been destroyed
        // between posting and running. `impl` is read only here, on the main thread, where it is
        // owned.
        if (!window->alive || !window->impl)
            return R(gone(*window));
        return op(*window->impl);
    });
}

}  // namespace

// ---- Window

const std::string& Window::label() const noexcept {
    return hosted_->label;
}

bool Window::exists() const noexcept {
    // An atomic read, so this answers from any thread without a hop, but the window may die right
    // after it answers true.
    return hosted_->alive.load();
}

AppHandle Window::app() const {
    return AppHandle(hosted_->app.lock());
}

Result<void> Window::show() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.show_impl(); });
}

Result<void> Window::hide() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.hide_impl(); });
}

Result<void> Window::focus() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.focus_impl(); });
}

Result<void> Window::unminimize() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.unminimize_impl(); });
}

Result<void> Window::close() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.request_close_impl(); });
}

Result<void> Window::destroy() const {
    // Destroying goes through the host, not the backend, so the window also leaves the registry;
    // closing merely asks and lets the host's close handling decide.
    auto app = hosted_->app.lock();
    if (!app || !hosted_->alive)
        return gone(*hosted_);
    auto window = hosted_;
    return app->call_on_main([app, window]() -> Result<void> {
        // A second destroy queued behind the first finds `alive` false and answers an error
        // instead of destroying twice.
        if (!window->alive)
            return gone(*window);
        app->destroy(window);
        return {};
    });
}

Result<std::string> Window::title() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.title_impl(); });
}

Result<void> Window::set_title(std::string title) const {
    return on_window(
        hosted_, [title = std::move(title)](detail::WindowBackend& w) { return w.set_title_impl(title); });
}

Result<PhysicalSize> Window::inner_size() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.inner_size_impl(); });
}

Result<void> Window::set_inner_size(LogicalSize size) const {
    // The negated comparisons also reject NaN, which fails every comparison; 0 × 600 and NaN × 600
    // are both refused before any hop.
    if (!(size.width > 0) || !(size.height > 0))
        return make_error("{} × {} is not a window size", size.width, size.height);
    return on_window(hosted_, [size](detail::WindowBackend& w) { return w.set_inner_size_impl(size); });
}

Result<PhysicalPosition> Window::outer_position() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.outer_position_impl(); });
}

Result<void> Window::set_outer_position(PhysicalPosition position) const {
    return on_window(hosted_,
                     [position](detail::WindowBackend& w) { return w.set_outer_position_impl(position); });
}

Result<double> Window::scale_factor() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.scale_factor_impl(); });
}

Result<bool> Window::is_visible() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.is_visible_impl(); });
}

Result<bool> Window::is_focused() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.is_focused_impl(); });
}

Result<void> Window::set_always_on_top(bool on_top) const {
    return on_window(hosted_,
                     [on_top](detail::WindowBackend& w) { return w.set_always_on_top_impl(on_top); });
}

Result<void> Window::set_visible_on_all_workspaces(bool all) const {
    return on_window(hosted_,
                     [all](detail::WindowBackend& w) { return w.set_visible_on_all_workspaces_impl(all); });
}

Result<std::optional<Monitor>> Window::current_monitor() const {
    auto app = hosted_->app.lock();
    if (!app || !hosted_->alive)
        return gone(*hosted_);
    auto window = hosted_;
    return app->call_on_main([app, window]() -> Result<std::optional<Monitor>> {
        if (!window->alive || !window->impl)
            return gone(*window);
        // All three reads happen in one main-thread job, so the position, size and monitor list
        // describe the same moment.
        auto position = TRAVIK_TRY(window->impl->outer_position_impl());
        auto size = TRAVIK_TRY(window->impl->inner_size_impl());
        auto monitors = TRAVIK_TRY(app->backend->monitors_impl());
        // The monitor holding the window's centre; a window off every screen has none.
        const double cx = position.x + size.width / 2.0;
        const double cy = position.y + size.height / 2.0;
        for (const auto& monitor : monitors) {
            const auto& b = monitor.bounds;
            // Each range is half-open, so a centre on the edge shared by two side-by-side monitors
            // belongs to the right or lower one only.
            if (cx >= b.position.x && cx < b.position.x + static_cast<double>(b.size.width) &&
                cy >= b.position.y && cy < b.position.y + static_cast<double>(b.size.height))
                return std::optional<Monitor>(monitor);
        }
        return std::optional<Monitor>();
    });
}

Result<std::string> Window::url() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.url_impl(); });
}

Result<void> Window::reload() const {
    return on_window(hosted_, [](detail::WindowBackend& w) { return w.reload_impl(); });
}

Result<void> Window::show_error_page(std::string html) const {
    return on_window(
        hosted_, [html = std::move(html)](detail::WindowBackend& w) { return w.show_error_page_impl(html); });
}

Result<void> Window::eval(std::string script) const {
    return on_window(hosted_,
                     [script = std::move(script)](detail::WindowBackend& w) { return w.eval_impl(script); });
}

Result<void> Window::on_event(WindowEventHandler handler) const {
    auto app = hosted_->app.lock();
    if (!app || !hosted_->alive)
        return gone(*hosted_);
    auto window = hosted_;
    // Handlers are appended on the main thread because `handlers` is a main-thread member; they
    // accumulate and are never replaced.
    return app->call_on_main([window, handler = std::move(handler)]() mutable -> Result<void> {
        if (!window->alive)
            return gone(*window);
        window->handlers.push_back(std::move(handler));
        return {};
    });
}

Result<void*> Window::native_handle() const {
    auto app = hosted_->app.lock();
    if (!app || !hosted_->alive)
        return gone(*hosted_);
    // Unlike the other getters this does not hop: a native pointer is of no use off the main
    // thread, so other threads get an error.
    if (!app->on_main_thread())
        return make_error("the native window of {} is only reachable on the main thread", label());
    if (!hosted_->impl)
        return gone(*hosted_);
    return hosted_->impl->native_handle_impl();
}

// ---- AppHandle

Result<Window> AppHandle::create_window(WindowDefinition definition) const {
    auto host = host_;
    // Creation runs whole on the main thread; an error from the host's `create_window` passes
    // straight through `TRAVIK_TRY` to the caller.
    return host->call_on_main([host, definition = std::move(definition)]() mutable -> Result<Window> {
        auto window = TRAVIK_TRY(host->create_window(std::move(definition)));
        return Window::from_hosted(std::move(window));
    });
}

std::optional<Window> AppHandle::window(std::string_view label) const {
    // `find` is guarded by the registry lock, so this works from any thread without waiting on the
    // main loop.
    auto found = host_->find(label);
    if (!found)
        return std::nullopt;
    return Window::from_hosted(std::move(found));
}

std::vector<Window> AppHandle::windows() const {
    std::vector<Window> out;
    for (auto& window : host_->all_windows())
        out.push_back(Window::from_hosted(std::move(window)));
    return out;
}

Result<void> AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    return host_->emit(event, payload);
}

Result<void> AppHandle::post(std::function<void()> task) const {
    // `post` is refused once the loop can no longer run tasks; otherwise the task runs later on
    // the main thread and this returns at once.
    if (!host_->queue->post(std::move(task)))
        return make_error("the event loop is no longer running");
    return {};
}

bool AppHandle::is_main_thread() const noexcept {
    return host_->on_main_thread();
}

Result<void> AppHandle::request_exit(int code) const {
    auto host = host_;
    // Exiting is queued rather than run inline, so a call from inside a handler on the main thread
    // still unwinds before the exit handling starts.
    if (!host->queue->post([host, code] { host->exit_requested(code); }))
        return make_error("the event loop is no longer running");
    return {};
}

Result<void> AppHandle::deliver_opened_urls(std::vector<std::string> urls) const {
    auto host = host_;
    if (!host->queue->post([host, urls = std::move(urls)]() mutable { host->urls_opened(std::move(urls)); }))
        return make_error("the event loop is no longer running");
    return {};
}

Result<void> AppHandle::show_message_dialog(MessageDialog dialog, std::function<void()> on_close) const {
    auto host = host_;
    if (!host->queue->post([host, dialog = std::move(dialog), on_close = std::move(on_close)]() mutable {
            // Failures to show the dialog can only be logged: the caller already had its success
            // answer when the post was accepted.
            if (auto shown = host->backend->show_message_dialog_impl(std::move(dialog), std::move(on_close));
                !shown)
                travik::warn("[shell] the message dialog could not be shown: {}", shown.error().message);
        }))
        return make_error("the event loop is no longer running");
    return {};
}

Result<void> AppHandle::pick_folder(FolderDialog dialog, std::function<void(FolderChoice)> on_choice) const {
    auto host = host_;
    if (!host->queue->post([host, dialog = std::move(dialog), on_choice = std::move(on_choice)]() mutable {
            if (auto shown = host->backend->pick_folder_impl(std::move(dialog), on_choice); !shown) {
                travik::warn("[shell] the folder dialog could not be shown: {}", shown.error().message);
            }
        }))
        return make_error("the event loop is no longer running");
    return {};
}

void AppHandle::prepare_web_view(std::optional<DataStoreId> data_store) const {
    auto host = host_;
    (void)host->call_on_main([host, data_store]() -> Result<void> {
        host->backend->prepare_web_view_impl(data_store);
        return {};
    });
}

Result<std::vector<Monitor>> AppHandle::monitors() const {
    auto host = host_;
    return host->call_on_main([host] { return host->backend->monitors_impl(); });
}

Result<std::optional<Monitor>> AppHandle::monitor_from_point(double x, double y) const {
    // Fetches the monitor list through one main-thread hop, then tests the point on the calling
    // thread with the same half-open bounds as `current_monitor`. With monitors at x 0–1920 and x
    // 1920–3840, the point x = 1920 falls in the second.
    auto monitors = TRAVIK_TRY(this->monitors());
    for (const auto& monitor : monitors) {
        const auto& b = monitor.bounds;
        if (x >= b.position.x && x < b.position.x + static_cast<double>(b.size.width) && y >= b.position.y &&
            y < b.position.y + static_cast<double>(b.size.height))
            return std::optional<Monitor>(monitor);
    }
    return std::optional<Monitor>();
}

CommandRuntime& AppHandle::runtime() const {
    return *host_->runtime;
}

const std::string& AppHandle::asset_origin() const {
    return host_->asset_origin;
}

std::string AppHandle::app_url(std::string_view path) const {
    // Leading slashes are stripped so the join below yields exactly one. For example,
    // "//index.html" gives "<origin>/index.html", and an empty path gives "<origin>/".
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return host_->asset_origin + "/" + std::string(path);
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    return host_->manage(type, std::move(value));
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
    return host_->state(type);
}

// ---- Application

Application::~Application() {
    // `host_` can be null here; shutdown stops the runtime and destroys the windows still
    // registered.
    if (host_)
        host_->shut_down();
}

Result<int> Application::run(RunEventHandler handler) {
    return host_->run(std::move(handler));
}

// ---- ApplicationBuilder

ApplicationBuilder::ApplicationBuilder() : config_(std::make_unique<detail::AppConfig>()) {}
ApplicationBuilder::~ApplicationBuilder() = default;
ApplicationBuilder::ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
ApplicationBuilder& ApplicationBuilder::operator=(ApplicationBuilder&&) noexcept = default;

ApplicationBuilder& ApplicationBuilder::backend(BackendKind kind) {
    config_->backend = kind;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::app_name(std::string name) {
    config_->app_name = std::move(name);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::data_directory(std::string path) {
    config_->data_directory = std::move(path);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::cache_directory(std::string path) {
    config_->cache_directory = std::move(path);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::asset_scheme(std::string scheme, SchemeHandler handler) {
    config_->asset_scheme = std::move(scheme);
    config_->asset_handler = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::uri_scheme(std::string scheme, SchemeHandler handler) {
    config_->schemes.emplace_back(std::move(scheme), std::move(handler));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    config_->managed.emplace_back(type, std::move(value));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
    config_->setup = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandHandler handler) {
    config_->invoke = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::grant_check(GrantCheck check) {
    config_->grant = std::move(check);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_page_load(PageLoadHandler handler) {
    config_->page_load = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_web_process_terminated(WebProcessTerminatedHandler handler) {
    config_->web_process_terminated = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_window_event(WindowEventHandler handler) {
    config_->window_event = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_external_link(ExternalLinkHandler handler) {
    config_->external_link = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::on_navigation_refused(NavigationRefusedHandler handler) {
    config_->navigation_refused = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::devtools(bool enabled) {
    config_->devtools = enabled;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::media_capture(bool allowed) {
    config_->media_capture = allowed;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::mock_capture_devices(bool enabled) {
    config_->mock_capture_devices = enabled;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::default_window_icon(std::uint32_t width, std::uint32_t height,
                                                            std::vector<std::uint8_t> rgba) {
    config_->icon = detail::Icon{width, height, std::move(rgba)};
    return *this;
}

ApplicationBuilder& ApplicationBuilder::command_threads(std::size_t count) {
    config_->command_threads = count;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::headless_monitors(std::vector<Monitor> monitors) {
    config_->headless_monitors = std::move(monitors);
    return *this;
}

Result<void> load_toolkit(const std::string& app_name) {
    return detail::initialise_gtk(app_name);
}

Result<Application> ApplicationBuilder::build() {
    // The configuration is null only after it has been moved out of this builder.
    if (!config_)
        return make_error("the builder was already used");
    detail::AppConfig config = std::move(*config_);
    // A fresh default configuration replaces the one taken, so a second `build` without a new
    // asset scheme fails on the check below.
    config_ = std::make_unique<detail::AppConfig>();

    // The asset scheme serves the application's pages, so both its name and its handler are
    // required.
    if (config.asset_scheme.empty() || !config.asset_handler)
        return make_error("the application needs an asset scheme for its pages");
    TRAVIK_TRY(detail::check_scheme_name(config.asset_scheme));
    for (const auto& [scheme, handler] : config.schemes) {
        TRAVIK_TRY(detail::check_scheme_name(scheme));
        if (!handler)
            return make_error("the scheme {} has no handler", scheme);
        // An extra scheme may not reuse the asset scheme's name, since the two would then compete
        // for the same requests.
        if (scheme == config.asset_scheme)
            return make_error("the scheme {} is registered twice", scheme);
    }
    // Pairwise comparison finds duplicates among the extra schemes; for example, "a", "b", "a"
    // fails on i = 0, j = 2.
    for (std::size_t i = 0; i < config.schemes.size(); ++i) {
        for (std::size_t j = i + 1; j < config.schemes.size(); ++j) {
            if (config.schemes[i].first == config.schemes[j].first)
                return make_error("the scheme {} is registered twice", config.schemes[i].first);
        }
    }
    // The asset scheme is placed first so the host sees it ahead of the extra schemes in
    // `schemes`.
    config.schemes.insert(config.schemes.begin(), {config.asset_scheme, config.asset_handler});
    // An icon needs 4 bytes per pixel; a 16 × 16 icon must hold 1024 bytes, and a 0 × 0 icon must
    // hold none. The product is computed in `std::size_t`.
    if (config.icon && config.icon->rgba.size() != std::size_t{4} * config.icon->width * config.icon->height)
        return make_error("the window icon holds {} bytes, not 4 × {} × {}", config.icon->rgba.size(),
                          config.icon->width, config.icon->height);
    // Without configured monitors a single default monitor is added, so monitor queries always
    // have a screen to answer with.
    if (config.headless_monitors.empty()) {
        config.headless_monitors.push_back(
            Monitor{"headless-0", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1048}}, 1.0});
    }

    auto host = std::make_shared<WindowHost>(std::move(config));
    std::size_t threads = host->config.command_threads;
    // Zero means automatic: the processor count clamped to 2–8. `hardware_concurrency` may report
    // 0, which gives 2; 16 processors give 8.
    if (threads == 0)
        threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    // The runtime is created before the backend, so it exists if the backend constructor needs it.
    host->runtime = std::make_unique<CommandRuntime>(CommandRuntime::Options{threads, 64});

    if (host->config.backend == BackendKind::gtk) {
        Result<void> status;
        host->backend = detail::make_gtk_backend(*host, status);
        // On backend failure the half-built host is shut down here, because no `Application`
        // exists whose destructor would do it.
        if (!status) {
            host->shut_down();
            return Error{status.error()};
        }
    } else {
        host->backend = detail::make_headless_backend(*host);
    }
    return Application(std::move(host));
}

}  // namespace travik::webshell
