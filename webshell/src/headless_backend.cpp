// The headless backend: windows as records, the same command and event handling as the GTK backend.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

#include "host_script.h"
#include "text.h"
#include "travik/base/diagnostics.h"
#include "travik/webshell/headless.h"
#include "window_host.h"

namespace travik::webshell::detail {

namespace {

class HeadlessBackend;

// HeadlessWindow keeps a window's whole state in a plain record and in public lists of injected
// scripts, evaluated scripts and delivered events. The query functions in the headless namespace
// read these lists. Focus changes go through the backend, which tracks a single focused window.
class HeadlessWindow final : public WindowBackend {
  public:
    HeadlessWindow(WindowHost& host, HeadlessBackend& backend, const std::shared_ptr<HostedWindow>& window,
                   WindowDefinition definition, std::string url);

    Result<void> show_impl() override;
    Result<void> hide_impl() override;
    Result<void> focus_impl() override;
    Result<void> unminimize_impl() override;
    Result<void> request_close_impl() override;
    void destroy_impl() override;
    // Title, position, visibility, focus and the always-on-top and workspace flags are read from
    // and written to the record alone. These setters raise no window events.
    Result<std::string> title_impl() override { return record_.title; }
    Result<void> set_title_impl(const std::string& title) override {
        record_.title = title;
        return {};
    }
    Result<PhysicalSize> inner_size_impl() override;
    Result<void> set_inner_size_impl(LogicalSize size) override;
    Result<PhysicalPosition> outer_position_impl() override { return record_.position; }
    Result<void> set_outer_position_impl(PhysicalPosition position) override;
    // The scale depends on which monitor's bounds hold the record's position, so it can change
    // when the window moves.
    Result<double> scale_factor_impl() override { return scale(); }
    Result<bool> is_visible_impl() override { return record_.visible; }
    Result<bool> is_focused_impl() override { return record_.focused; }
    Result<void> set_always_on_top_impl(bool on_top) override {
        record_.always_on_top = on_top;
        return {};
    }
    Result<void> set_visible_on_all_workspaces_impl(bool all) override {
        record_.visible_on_all_workspaces = all;
        return {};
    }
    Result<std::string> url_impl() override { return url_; }
    // A reload counts itself, drops any error page being shown, and starts the asynchronous page
    // load again.
    Result<void> reload_impl() override {
        ++record_.reloads;
        record_.error_page.reset();
        load_page();
        return {};
    }
    Result<void> show_error_page_impl(const std::string& html) override {
        record_.error_page = html;
        return {};
    }
    // Scripts are only recorded, never run; evaluated_scripts reads them back in the order they
    // came.
    Result<void> eval_impl(const std::string& script) override {
        evaluated_.push_back(script);
        return {};
    }
    // Events are stored by name and payload in delivery order, for delivered_events.
    void deliver_event_impl(const EventDelivery& event) override {
        delivered_.push_back({event.name, event.payload});
    }
    Result<void> start_dragging_impl() override {
        ++record_.drag_requests;
        return {};
    }
    // A window whose definition is not resizable keeps its state, and the call still succeeds.
    Result<void> toggle_maximize_impl() override {
        if (record_.definition.resizable)
            record_.maximized = !record_.maximized;
        return {};
    }
    // Any request for a native handle gets this error.
    Result<void*> native_handle_impl() override {
        return make_error("the headless backend has no native windows");
    }

    void set_focused(bool focused);
    void minimize();
    void load_page();

    // These members are public so the headless query functions can copy them through with_record,
    // which runs on the main thread.
    headless::WindowRecord record_;
    std::string url_;
    std::vector<std::string> injected_;
    std::vector<std::string> evaluated_;
    std::vector<headless::DeliveredEvent> delivered_;

  private:
    double scale() const;
    // Events reach the host only while the hosted window still exists. Once its last shared owner
    // is gone, the event is dropped without an error.
    void raise(WindowEvent& event) {
        if (auto window = window_.lock())
            host_.window_event(window, event);
    }

    WindowHost& host_;
    HeadlessBackend& backend_;
    std::weak_ptr<HostedWindow> window_;
    // Marks the first show, which is the only one that applies the definition's focused flag.
    bool shown_once_ = false;
};

// A dialog waiting for an answer: the record that open_dialogs reports, plus the callback for its
// kind. Message dialogs use on_close and folder dialogs use on_choice.
struct OpenDialog {
    headless::DialogRecord record;
    std::function<void()> on_close;
    std::function<void(FolderChoice)> on_choice;
};

// HeadlessBackend runs a plain GLib main loop and hands out headless windows. It tracks the
// focused window and holds open dialogs until dismiss_message_dialog or answer_folder_dialog takes
// them.
class HeadlessBackend final : public Backend {
  public:
    explicit HeadlessBackend(WindowHost& host) : host_(host), loop_(g_main_loop_new(nullptr, FALSE)) {}
    ~HeadlessBackend() override { g_main_loop_unref(loop_); }

    Result<std::unique_ptr<WindowBackend>> create_window_impl(const std::shared_ptr<HostedWindow>& window,
                                                              const WindowDefinition& definition,
                                                              const std::string& url) override {
        // Loading starts right after construction. Because the load itself is queued, the caller
        // receives the window before any page-load event fires.
        auto impl = std::make_unique<HeadlessWindow>(host_, *this, window, definition, url);
        impl->load_page();
        return std::unique_ptr<WindowBackend>(std::move(impl));
    }

    // Monitors come straight from the configuration. New windows are sized and centred against the
    // first one.
    Result<std::vector<Monitor>> monitors_impl() override { return host_.config.headless_monitors; }

    // Nothing is displayed. The dialog is stored under a fresh id, and on_close waits until
    // dismiss_message_dialog takes it.
    Result<void> show_message_dialog_impl(MessageDialog dialog, std::function<void()> on_close) override {
        OpenDialog open;
        open.record.id = next_dialog_++;
        open.record.kind = headless::DialogRecord::Kind::message;
        if (dialog.parent)
            open.record.parent_label = dialog.parent->label();
        open.record.message = std::move(dialog);
        open.on_close = std::move(on_close);
        // The map is locked because open_dialogs, dismiss_message_dialog and answer_folder_dialog
        // call into the backend directly rather than through the main loop.
        std::lock_guard lock(dialog_mutex_);
        dialogs_.emplace(open.record.id, std::move(open));
        return {};
    }

    // Works like message dialogs, but the stored callback later receives the answer given to
    // answer_folder_dialog.
    Result<void> pick_folder_impl(FolderDialog dialog, std::function<void(FolderChoice)> on_choice) override {
        OpenDialog open;
        open.record.id = next_dialog_++;
        open.record.kind = headless::DialogRecord::Kind::folder;
        if (dialog.parent)
            open.record.parent_label = dialog.parent->label();
        open.record.folder = std::move(dialog);
        open.on_choice = std::move(on_choice);
        std::lock_guard lock(dialog_mutex_);
        dialogs_.emplace(open.record.id, std::move(open));
        return {};
    }

    void run_loop_impl() override { g_main_loop_run(loop_); }
    void quit_loop_impl() override { g_main_loop_quit(loop_); }

    // Moves focus to window, or to no window when it is null. The previous holder loses focus and
    // raises its event before the new one gains focus.
    void focus(HeadlessWindow* window) {
        // Refocusing the current holder does nothing, so no duplicate focus events are raised.
        if (focused_ == window)
            return;
        HeadlessWindow* previous = focused_;
        focused_ = window;
        if (previous)
            previous->set_focused(false);
        // A handler of the loss may have destroyed the window about to gain focus (`forget` then cleared it).
        if (window && focused_ == window)
            window->set_focused(true);
    }
    // Called on destroy so focused_ does not keep a destroyed window. It also makes a focus change
    // in progress skip that window.
    void forget(HeadlessWindow* window) {
        if (focused_ == window)
            focused_ = nullptr;
    }

    // Copies the records under the lock, so callers get a snapshot that later dismissals do not
    // change.
    std::vector<headless::DialogRecord> dialogs() {
        std::lock_guard lock(dialog_mutex_);
        std::vector<headless::DialogRecord> out;
        for (const auto& [id, open] : dialogs_)
            out.push_back(open.record);
        return out;
    }

    // Removes the dialog as it hands it out, so an id can be answered once. A second answer or an
    // unknown id gets nullopt.
    std::optional<OpenDialog> take_dialog(std::uint64_t id) {
        std::lock_guard lock(dialog_mutex_);
        auto found = dialogs_.find(id);
        if (found == dialogs_.end())
            return std::nullopt;
        OpenDialog open = std::move(found->second);
        dialogs_.erase(found);
        return open;
    }

  private:
    WindowHost& host_;
    GMainLoop* loop_;
    HeadlessWindow* focused_ = nullptr;
    std::mutex dialog_mutex_;
    std::map<std::uint64_t, OpenDialog> dialogs_;
    std::uint64_t next_dialog_ = 1;
};

// Builds the record from the definition against the first configured monitor: the size in logical
// units, the position in physical pixels.
HeadlessWindow::HeadlessWindow(WindowHost& host, HeadlessBackend& backend,
                               const std::shared_ptr<HostedWindow>& window, WindowDefinition definition,
                               std::string url)
    : url_(std::move(url)), host_(host), backend_(backend), window_(window) {
    record_.title = definition.title;
    record_.inner_size = definition.inner_size;
    record_.maximized = definition.maximized;
    record_.always_on_top = definition.always_on_top;
    record_.visible_on_all_workspaces = definition.visible_on_all_workspaces;
    const Monitor& monitor = host.config.headless_monitors.front();
    const double s = monitor.scale_factor;
    // prevent_overflow caps the logical size at the work area converted to logical units. For
    // example, a work area 2560 pixels wide at scale 2 caps the width at 1280.
    if (definition.prevent_overflow) {
        record_.inner_size.width = std::min(record_.inner_size.width, monitor.work_area.size.width / s);
        record_.inner_size.height = std::min(record_.inner_size.height, monitor.work_area.size.height / s);
    }
    // Centring places the physical window size in the middle of the work area. With a 1920x1080
    // area at the origin, scale 1 and an 800x600 window, the position is (560, 240). An explicit
    // position is logical and is scaled to pixels. With neither, the record keeps its default
    // position.
    if (definition.center) {
        const auto& area = monitor.work_area;
        record_.position.x =
            area.position.x +
            static_cast<std::int32_t>(std::lround((area.size.width - record_.inner_size.width * s) / 2));
        record_.position.y =
            area.position.y +
            static_cast<std::int32_t>(std::lround((area.size.height - record_.inner_size.height * s) / 2));
    } else if (definition.position) {
        record_.position.x = static_cast<std::int32_t>(std::lround(definition.position->x * s));
        record_.position.y = static_cast<std::int32_t>(std::lround(definition.position->y * s));
    }
    // The host script comes first, so it is in place before any of the definition's own init
    // scripts.
    injected_.push_back(host_script(window->label, window->token, host.asset_origin));
    for (const auto& script : definition.init_scripts)
        injected_.push_back(script);
    // The definition is moved last because the lines above still read from it.
    record_.definition = std::move(definition);
}

// Picks the first monitor whose bounds hold the window's top-left corner, excluding the right and
// bottom edges. For example, a monitor at x 0 with width 1920 holds x 1919 but not x 1920. If no
// monitor matches, the first monitor's scale is used. The edges are summed in 64 bits.
double HeadlessWindow::scale() const {
    const auto& monitors = host_.config.headless_monitors;
    for (const auto& monitor : monitors) {
        const auto& b = monitor.bounds;
        if (record_.position.x >= b.position.x &&
            record_.position.x < b.position.x + std::int64_t{b.size.width} &&
            record_.position.y >= b.position.y &&
            record_.position.y < b.position.y + std::int64_t{b.size.height})
            return monitor.scale_factor;
    }
    return monitors.front().scale_factor;
}

void HeadlessWindow::load_page() {
    // Loading is asynchronous as in a web view: the window exists before its page has started.
    auto window = window_;
    auto* host = &host_;
    // The task holds only a weak pointer and rechecks that the window is alive and still has an
    // implementation, since it may run after the window is destroyed.
    host_.queue->post([host, window] {
        auto w = window.lock();
        if (!w || !w->alive || !w->impl)
            return;
        auto* self = static_cast<HeadlessWindow*>(w->impl.get());
        // Listeners registered by the previous page are cleared before the new page reports that
        // it started.
        w->clear_listeners();
        host->page_load(w, PageLoad{PageLoad::Kind::started, self->url_});
        // The URL's scheme selects the handler. Without one, the load still reports finished,
        // through a 404 response built here.
        const SchemeHandler* handler = host->handler_for(scheme_of(self->url_));
        SchemeRequest request{self->url_, "GET", {}, w->label};
        // The response itself is ignored and only completion matters. The finished event is
        // skipped if the window died in the meantime.
        auto finish = [host, window, url = self->url_](SchemeResponse) {
            auto loaded = window.lock();
            if (!loaded || !loaded->alive)
                return;
            host->page_load(loaded, PageLoad{PageLoad::Kind::finished, url});
        };
        if (handler)
            host->serve_scheme(*handler, std::move(request), finish);
        else
            finish(SchemeResponse{404, {}, {}});
    });
}

// Showing also un-minimizes. Only the first show can take focus, and only when the definition asks
// for it.
Result<void> HeadlessWindow::show_impl() {
    record_.visible = true;
    record_.minimized = false;
    if (!shown_once_) {
        shown_once_ = true;
        if (record_.definition.focused)
            backend_.focus(this);
    }
    return {};
}

// Hiding the focused window leaves no window focused.
Result<void> HeadlessWindow::hide_impl() {
    record_.visible = false;
    if (record_.focused)
        backend_.focus(nullptr);
    return {};
}

// Focusing also un-minimizes. The backend raises the focus events for both the old and the new
// holder.
Result<void> HeadlessWindow::focus_impl() {
    record_.minimized = false;
    backend_.focus(this);
    return {};
}

Result<void> HeadlessWindow::unminimize_impl() {
    record_.minimized = false;
    return {};
}

// Reachable only through headless::minimize. It drops focus the way hiding does, but the window
// stays visible.
void HeadlessWindow::minimize() {
    record_.minimized = true;
    if (record_.focused)
        backend_.focus(nullptr);
}

// Closing is only requested. The host decides later in a queued task, and the call fails if the
// queue refuses that task.
Result<void> HeadlessWindow::request_close_impl() {
    auto window = window_;
    auto* host = &host_;
    if (!host_.queue->post([host, window] {
            if (auto w = window.lock())
                host->close_requested(w);
        }))
        return make_error("the event loop is no longer running");
    return {};
}

// Nothing native is released; only the backend's focus pointer has to be cleared.
void HeadlessWindow::destroy_impl() {
    backend_.forget(this);
}

// A focused event is raised only when the state actually changes.
void HeadlessWindow::set_focused(bool focused) {
    if (record_.focused == focused)
        return;
    record_.focused = focused;
    WindowEvent event;
    event.kind = WindowEvent::Kind::focused;
    event.focused = focused;
    raise(event);
}

// The logical size times the current scale, rounded. For example, 800x600 at scale 1.5 gives
// 1200x900.
Result<PhysicalSize> HeadlessWindow::inner_size_impl() {
    const double s = scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::lround(record_.inner_size.width * s)),
                        static_cast<std::uint32_t>(std::lround(record_.inner_size.height * s))};
}

// Clamps to the definition's minimums before comparing. A too-small request on a window already at
// its minimum therefore raises no resized event.
Result<void> HeadlessWindow::set_inner_size_impl(LogicalSize size) {
    if (record_.definition.min_width)
        size.width = std::max(size.width, *record_.definition.min_width);
    if (record_.definition.min_height)
        size.height = std::max(size.height, *record_.definition.min_height);
    if (size == record_.inner_size)
        return {};
    record_.inner_size = size;
    WindowEvent event;
    event.kind = WindowEvent::Kind::resized;
    // The resized event carries the physical size at the current scale.
    event.size = *inner_size_impl();
    raise(event);
    return {};
}

// A move raises moved. If the new position lands on a monitor with a different scale,
// scale_factor_changed follows.
Result<void> HeadlessWindow::set_outer_position_impl(PhysicalPosition position) {
    if (position == record_.position)
        return {};
    // The scale is sampled before the record moves, so a change of monitor can be detected
    // afterwards.
    const double before = scale();
    record_.position = position;
    WindowEvent moved;
    moved.kind = WindowEvent::Kind::moved;
    moved.position = position;
    // The lock is taken before the handler runs, so alive can still be read if the handler
    // destroys the window.
    auto window = window_.lock();
    raise(moved);
    // A handler may have destroyed the window, and this record with it.
    if (!window || !window->alive)
        return {};
    if (const double after = scale(); after != before) {
        WindowEvent scaled;
        scaled.kind = WindowEvent::Kind::scale_factor_changed;
        scaled.scale_factor = after;
        scaled.size = *inner_size_impl();
        raise(scaled);
    }
    return {};
}

// Returns the backend only when the configuration selects the headless kind; any other backend
// yields null.
HeadlessBackend* headless_backend_of(const WindowHost& host) {
    if (host.config.backend != BackendKind::headless)
        return nullptr;
    return static_cast<HeadlessBackend*>(host.backend.get());
}

// Runs `op` on the main thread with the window's record.
template <typename Op>
auto with_record(const Window& window, Op op) -> std::invoke_result_t<Op&, HeadlessWindow&, HostedWindow&> {
    using R = std::invoke_result_t<Op&, HeadlessWindow&, HostedWindow&>;
    auto hosted = window.hosted();
    auto app = hosted->app.lock();
    if (!app || !headless_backend_of(*app))
        return R(Error{"the application does not run on the headless backend"});
    // The liveness check runs inside the main-thread task, because the window may be destroyed
    // between this call and the task's run.
    return app->call_on_main([hosted, op = std::move(op)]() mutable -> R {
        if (!hosted->alive || !hosted->impl)
            return R(make_error("the window {} no longer exists", hosted->label));
        return op(static_cast<HeadlessWindow&>(*hosted->impl), *hosted);
    });
}

}  // namespace

std::unique_ptr<Backend> make_headless_backend(WindowHost& host) {
    return std::make_unique<HeadlessBackend>(host);
}

}  // namespace travik::webshell::detail

namespace travik::webshell::headless {

using detail::HeadlessWindow;
using detail::HostedWindow;

// Plays a page calling a command. The call is queued to the main loop, checked against the page's
// origin, and then dispatched like a real invoke. done receives the resolution or the rejection.
Result<void> invoke_async(const Window& window, std::string command, InvokeArguments arguments,
                          std::function<void(Reply)> done) {
    auto hosted = window.hosted();
    auto app = hosted->app.lock();
    if (!app || !detail::headless_backend_of(*app))
        return make_error("the application does not run on the headless backend");
    // The responder wraps done and skips it when it is empty, so callers may pass no callback.
    InvokeResponder responder(command, [done = std::move(done)](bool resolved, nlohmann::json value) {
        if (done)
            done(Reply{resolved, std::move(value)});
    });
    bool posted = app->queue->post(
        [app, hosted, command = std::move(command), arguments = std::move(arguments), responder]() mutable {
            // If the window was destroyed before the task ran, the caller gets a rejection rather
            // than no answer.
            if (!hosted->alive || !hosted->impl) {
                responder.reject(fmt::format("the window {} no longer exists", hosted->label));
                return;
            }
            auto* page = static_cast<HeadlessWindow*>(hosted->impl.get());
            // Only the application's own pages may call, as in a real web view.
            if (detail::origin_of(page->url_) != app->asset_origin) {
                responder.reject("the invoke channel is closed to this page");
                return;
            }
            app->invoke(hosted, std::move(command), std::move(arguments), responder);
        });
    if (!posted)
        return make_error("the event loop is no longer running");
    return {};
}

// The blocking form of invoke_async: waits up to timeout for the reply, then fails with an error
// naming the command.
Result<Reply> invoke(const Window& window, std::string command, nlohmann::json arguments,
                     std::chrono::milliseconds timeout) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Reply> reply;
    };
    // The state is shared, so a reply that arrives after a timeout still writes into memory that
    // exists.
    auto wait = std::make_shared<Wait>();
    InvokeArguments args;
    args.value = std::move(arguments);
    TRAVIK_TRY(invoke_async(window, command, std::move(args), [wait](Reply reply) {
        std::lock_guard lock(wait->mutex);
        wait->reply = std::move(reply);
        wait->done.notify_all();
    }));
    std::unique_lock lock(wait->mutex);
    // The predicate covers spurious wakeups and a reply that arrived before the wait began.
    if (!wait->done.wait_for(lock, timeout, [&] { return wait->reply.has_value(); }))
        return make_error("the call {} was not answered within {} ms", command, timeout.count());
    return std::move(*wait->reply);
}

// Registers a listener the way a page does, through the event plugin command. Ids come from a
// process-wide atomic counter, so each call gets a new one.
Result<std::uint64_t> listen(const Window& window, const std::string& event) {
    static std::atomic<std::uint64_t> next_id{1};
    const std::uint64_t id = next_id++;
    auto reply = TRAVIK_TRY(invoke(window, "plugin:event|listen", {{"event", event}, {"handler", id}}));
    // A rejection's value becomes the error text: strings as they are, any other JSON as its
    // dumped text.
    if (!reply.resolved)
        return Error{reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()};
    return id;
}

// Removes the listener registered under the id that listen returned.
Result<void> unlisten(const Window& window, const std::string& event, std::uint64_t id) {
    auto reply = TRAVIK_TRY(invoke(window, "plugin:event|unlisten", {{"event", event}, {"eventId", id}}));
    if (!reply.resolved)
        return Error{reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()};
    return {};
}

// Returns a copy of the recorded list, taken on the main thread; the lists below work the same
// way.
Result<std::vector<DeliveredEvent>> delivered_events(const Window& window) {
    return detail::with_record(
        window,
        [](HeadlessWindow& w, HostedWindow&) -> Result<std::vector<DeliveredEvent>> { return w.delivered_; });
}

Result<std::vector<std::string>> evaluated_scripts(const Window& window) {
    return detail::with_record(
        window,
        [](HeadlessWindow& w, HostedWindow&) -> Result<std::vector<std::string>> { return w.evaluated_; });
}

Result<std::vector<std::string>> injected_scripts(const Window& window) {
    return detail::with_record(
        window,
        [](HeadlessWindow& w, HostedWindow&) -> Result<std::vector<std::string>> { return w.injected_; });
}

// A copy of the whole record, including the definition, reload count and drag requests.
Result<WindowRecord> record(const Window& window) {
    return detail::with_record(
        window, [](HeadlessWindow& w, HostedWindow&) -> Result<WindowRecord> { return w.record_; });
}

// The window's WindowBackend methods here have no minimize, so callers reach it through this
// function.
Result<void> minimize(const Window& window) {
    return detail::with_record(window, [](HeadlessWindow& w, HostedWindow&) -> Result<void> {
        w.minimize();
        return {};
    });
}

// Reports the page process as ended for reason, handing the host a shared pointer to the window
// from the main thread.
Result<void> end_page_process(const Window& window, WebProcessTermination reason) {
    auto hosted = window.hosted();
    auto app = hosted->app.lock();
    return detail::with_record(window, [app, reason](HeadlessWindow&, HostedWindow& w) -> Result<void> {
        app->web_process_terminated(w.shared_from_this(), reason);
        return {};
    });
}

// A snapshot of the dialogs not yet answered, in ascending id order because the map is ordered.
Result<std::vector<DialogRecord>> open_dialogs(const AppHandle& app) {
    auto* backend = detail::headless_backend_of(*app.host());
    if (!backend)
        return make_error("the application does not run on the headless backend");
    return backend->dialogs();
}

Result<void> dismiss_message_dialog(const AppHandle& app, std::uint64_t id) {
    auto* backend = detail::headless_backend_of(*app.host());
    if (!backend)
        return make_error("the application does not run on the headless backend");
    // The dialog is removed from the backend before its callback is posted.
    auto open = backend->take_dialog(id);
    if (!open || open->record.kind != DialogRecord::Kind::message)
        return make_error("no message dialog {} is open", id);
    // The callback is handed to the runtime's post_blocking. If that call refuses it, the function
    // returns an error.
    if (!app.runtime().post_blocking([on_close = std::move(open->on_close)] {
            if (on_close)
                on_close();
        }))
        return make_error("the application is stopping");
    return {};
}

Result<void> answer_folder_dialog(const AppHandle& app, std::uint64_t id, FolderChoice choice) {
    auto* backend = detail::headless_backend_of(*app.host());
    if (!backend)
        return make_error("the application does not run on the headless backend");
    auto open = backend->take_dialog(id);
    if (!open || open->record.kind != DialogRecord::Kind::folder)
        return make_error("no folder dialog {} is open", id);
    // The choice is held in a shared pointer and moved into the callback when it runs.
    auto shared_choice = std::make_shared<FolderChoice>(std::move(choice));
    if (!app.runtime().post_blocking([on_choice = std::move(open->on_choice), shared_choice] {
            if (on_choice)
                on_choice(std::move(*shared_choice));
        }))
        return make_error("the application is stopping");
    return {};
}

// Calls the scheme handler directly on the calling thread, without a window or the main loop. The
// URI is redacted in error text, and an exception thrown by the handler becomes an error.
Result<SchemeResponse> fetch(const AppHandle& app, const std::string& uri, const std::string& method) {
    const SchemeHandler* handler = app.host()->handler_for(detail::scheme_of(uri));
    if (!handler)
        return make_error("no handler serves {}", detail::redact_url(uri));
    try {
        return (*handler)(SchemeRequest{uri, method, {}, {}});
    } catch (const std::exception& e) {
        return make_error("the handler of {} failed: {}", detail::redact_url(uri), e.what());
    }
}

}  // namespace travik::webshell::headless
