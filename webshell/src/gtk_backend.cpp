// The GTK 3 + WebKitGTK 4.1 backend: one GtkWindow holding one WebKitWebView per window.
//
// Every GTK and WebKit call here runs on the main thread; work that arrives from other threads reaches it
// through the host's main queue.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "host_script.h"
#include "text.h"
#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"
#include "travik/base/json_text.h"
#include "travik/base/system_error.h"
#include "window_host.h"

namespace travik::webshell::detail {

namespace {

class GtkBackend;

// Lowercases byte by byte with g_ascii_tolower, so only A–Z change and other bytes pass through
// unchanged; "Content-Type" becomes "content-type", which lets header names be compared without
// regard to case.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

// Scales a logical GTK coordinate to physical pixels and rounds to the nearest integer, halves
// away from zero: 101 at scale 2 gives 202, and -3 at scale 2 gives -6.
std::int32_t to_physical(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

// A registered scheme: what WebKit's C callback needs to reach the application's handler.
struct SchemeBinding {
    // Neither pointer owns its target; `handler` points at an element of the host's configured
    // scheme list, so that list must keep its elements in place for as long as any context can
    // call `on_scheme_request`.
    WindowHost* host;
    const SchemeHandler* handler;
};

// The body is moved into a heap string that the GBytes wraps without copying, and the bytes' free
// function deletes it when the last reference drops. The stream reads from those bytes, and the
// declared length is their size. Once the response is handed to WebKit, this function drops its
// own references to the response, stream and bytes.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        // Example: "text/html; charset=utf-8" is cut at the first ';' to "text/html", and trailing
        // spaces are removed; leading spaces stay. With no ';', find returns npos and the whole
        // value is kept.
        if (lower_ascii(name) == "content-type") {
            // WebKit wants the bare media type here; the full header below keeps the parameters.
            std::string media = value.substr(0, value.find(';'));
            while (!media.empty() && media.back() == ' ')
                media.pop_back();
            webkit_uri_scheme_response_set_content_type(answer, media.c_str());
        }
        // Every header, Content-Type included, is appended unchanged, so the parameters cut away
        // above still reach the page.
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Copies the WebKit request into a plain SchemeRequest so the handler never touches WebKit
// objects. The method falls back to "GET" when WebKit gives none, and headers keep WebKit's order.
// The request is answered only through the completion handed to `serve_scheme`.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    SchemeRequest copy;
    copy.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    copy.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name,
                                                                                                  value);
            },
            &copy.headers);
    }
    // Only views built by GtkWindowImpl carry the label (set in its constructor); a request from
    // any other view, such as a prepared one, leaves `window_label` empty.
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
        if (auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "travik-window-label")))
            copy.window_label = label;
    }
    // The extra reference keeps the request alive until the completion runs. Each run of the
    // completion finishes the request and drops that reference, so it has to run exactly once.
    g_object_ref(request);
    binding->host->serve_scheme(*binding->handler, std::move(copy), [request](SchemeResponse response) {
        finish_scheme_request(request, std::move(response));
        g_object_unref(request);
    });
}

// A window as the host sees it: direct GTK and WebKit calls implement the WindowBackend
// operations, and GTK and WebKit signals are turned into host calls, each checked through
// `live_window` first.
class GtkWindowImpl final : public WindowBackend {
  public:
    GtkWindowImpl(WindowHost& host, GtkBackend& backend, const std::shared_ptr<HostedWindow>& window,
                  const WindowDefinition& definition, const std::string& url, WebKitWebContext* context,
                  WebKitWebView* related = nullptr);
    ~GtkWindowImpl() override;

    Result<void> show_impl() override;
    Result<void> hide_impl() override {
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    }
    Result<void> focus_impl() override {
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        return {};
    }
    Result<void> unminimize_impl() override {
        gtk_window_deiconify(window_);
        return {};
    }
    Result<void> request_close_impl() override {
        // Only a realized window takes the queued delete event.
        if (gtk_widget_get_realized(GTK_WIDGET(window_))) {
            // The same delete event the desktop's close button sends, queued; `on_delete` takes it from
            // there.
            gtk_window_close(window_);
            return {};
        }
        // GTK drops close requests for a window that was never on screen; the close handling still applies.
        std::weak_ptr<HostedWindow> window = hosted_;
        WindowHost* host = &host_;
        if (!host_.queue->post([host, window] {
                if (auto w = window.lock())
                    host->close_requested(w);
            }))
            return make_error("the event loop is no longer running");
        return {};
    }
    void destroy_impl() override;
    Result<std::string> title_impl() override {
        const char* title = gtk_window_get_title(window_);
        return std::string(title ? title : "");
    }
    Result<void> set_title_impl(const std::string& title) override {
        gtk_window_set_title(window_, title.c_str());
        return {};
    }
    // gtk_window_get_size reports application pixels, which are multiplied by the integer scale:
    // 800×600 at scale 2 gives 1600×1200. A negative result is clamped to 0 before the unsigned
    // cast.
    Result<PhysicalSize> inner_size_impl() override {
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        const double s = scale();
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, to_physical(width, s))),
                            static_cast<std::uint32_t>(std::max(0, to_physical(height, s)))};
    }
    Result<void> set_inner_size_impl(LogicalSize size) override {
        // The size arrives in logical pixels and is rounded to whole GTK units: 640.6 becomes 641.
        const int width = static_cast<int>(std::lround(size.width));
        const int height = static_cast<int>(std::lround(size.height));
        // A window that cannot be resized keeps its size through its content's size request.
        if (!resizable_)
            gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
        gtk_window_resize(window_, width, height);
        return {};
    }
    Result<PhysicalPosition> outer_position_impl() override {
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        const double s = scale();
        return PhysicalPosition{to_physical(x, s), to_physical(y, s)};
    }
    Result<void> set_outer_position_impl(PhysicalPosition position) override {
        // Physical pixels are divided by the scale for GTK: x 301 at scale 2 is 150.5, which
        // lround moves to 151.
        const double s = scale();
        gtk_window_move(window_, static_cast<int>(std::lround(position.x / s)),
                        static_cast<int>(std::lround(position.y / s)));
        return {};
    }
    Result<double> scale_factor_impl() override { return scale(); }
    Result<bool> is_visible_impl() override {
        return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
    }
    Result<bool> is_focused_impl() override { return static_cast<bool>(gtk_window_is_active(window_)); }
    Result<void> set_always_on_top_impl(bool on_top) override {
        gtk_window_set_keep_above(window_, on_top);
        return {};
    }
    Result<void> set_visible_on_all_workspaces_impl(bool all) override {
        if (all)
            gtk_window_stick(window_);
        else
            gtk_window_unstick(window_);
        return {};
    }
    Result<std::string> url_impl() override {
        const char* uri = webkit_web_view_get_uri(view_);
        return std::string(uri ? uri : "");
    }
    Result<void> reload_impl() override {
        webkit_web_view_reload(view_);
        return {};
    }
    Result<void> show_error_page_impl(const std::string& html) override {
        // As the page's address, the error page keeps its origin, and a reload from it reaches the page.
        const char* uri = webkit_web_view_get_uri(view_);
        // The current address is preferred. Before any address is known, or when it is empty, the
        // window's first URL is used.
        const std::string address = uri && *uri ? uri : first_url_;
        webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), address.c_str());
        return {};
    }
    // Fire and forget: no cancellable and no callback, so the script's result and any error it
    // raises are discarded. A null world name runs it in the page's own world.
    Result<void> eval_impl(const std::string& script) override {
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }
    // Events reach the page as scripts; a failed evaluation is not reported back.
    void deliver_event_impl(const EventDelivery& event) override { (void)eval_impl(event.script); }
    Result<void> start_dragging_impl() override;
    Result<void> toggle_maximize_impl() override {
        // A window that can't be resized is never maximized or restored from here, and the call
        // still succeeds.
        if (!resizable_)
            return {};
        if (gtk_window_is_maximized(window_))
            gtk_window_unmaximize(window_);
        else
            gtk_window_maximize(window_);
        return {};
    }
    // The pointer is the GtkWindow itself; `GtkBackend::parent_of` casts it back.
    Result<void*> native_handle_impl() override { return static_cast<void*>(window_); }

    GtkWindow* gtk_window() const noexcept { return window_; }

  private:
    // GTK's scale factor is an integer, so the result is a whole number and at least 1, even if
    // GTK reports less.
    double scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }
    // Null once the host has released the window or marked it no longer alive. Every signal
    // handler goes through this before calling the host, so no event reaches a window being torn
    // down.
    std::shared_ptr<HostedWindow> live_window() const {
        auto window = hosted_.lock();
        return window && window->alive ? window : nullptr;
    }
    void raise(WindowEvent& event) {
        if (auto window = live_window())
            host_.window_event(window, event);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

    // True only when the view has an address and its origin equals the asset origin. Both the
    // permission handler and the invoke channel require it.
    bool is_own_page() const {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri && origin_of(uri) == host_.asset_origin;
    }
    void leave_blocked(const char* uri, bool user_gesture);

    WindowHost& host_;
    std::weak_ptr<HostedWindow> hosted_;
    std::string label_;
    std::string first_url_;  // the page the window opened with
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Owned by this object. It carries the host script and the init scripts, and it holds the
    // invoke channel's message handler registration.
    WebKitUserContentManager* content_ = nullptr;
    bool resizable_ = true;
    // Taken from the definition; it decides only whether the first showing takes focus (see
    // `show_impl` and `on_map`).
    bool focus_on_first_show_ = true;
    bool shown_once_ = false;
    // Set by `destroy_impl`, so teardown runs once, whether it comes from the host or from the
    // destructor.
    bool destroyed_ = false;
    // Start values no real report can equal, so the first configure event always raises a moved
    // event, and a resized event as soon as the size is nonzero.
    PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
    PhysicalSize last_size_{0, 0};
};

// Runs the GLib main loop and owns one WebKitWebContext per data store, created on first use and
// kept until shutdown. It also owns views prepared ahead of a store's first window and the scheme
// bindings each context's handlers point to. Windows get their context from here and hand their
// native handles back for dialog parents.
class GtkBackend final : public Backend {
  public:
    // The loop uses the default main context and does not run until `run_loop_impl`.
    explicit GtkBackend(WindowHost& host) : host_(host), loop_(g_main_loop_new(nullptr, FALSE)) {}

    ~GtkBackend() override {
        shut_down_impl();
        g_main_loop_unref(loop_);
    }

    // Drops the backend's own references. The maps are cleared as they go, so the destructor's
    // second call finds nothing left to release.
    void shut_down_impl() override {
        for (auto& [key, view] : prepared_views_)
            g_object_unref(view);
        prepared_views_.clear();
        for (auto& [key, context] : contexts_)
            g_object_unref(context);
        contexts_.clear();
    }

    Result<void> start();

    Result<std::unique_ptr<WindowBackend>> create_window_impl(const std::shared_ptr<HostedWindow>& window,
                                                              const WindowDefinition& definition,
                                                              const std::string& url) override {
        // context_for creates the store's context on first use and fails when its storage folders
        // can't be created.
        WebKitWebContext* context = TRAVIK_TRY(context_for(definition.data_store_identifier));
        // The first window of a prepared data store shares the web process its prepared view started.
        WebKitWebView* prepared = nullptr;
        // Each prepared view is used at most once: it leaves the map here, and the map's reference
        // is dropped as soon as the window has been built on top of it.
        if (auto found = prepared_views_.find(store_key(definition.data_store_identifier));
            found != prepared_views_.end()) {
            prepared = found->second;
            prepared_views_.erase(found);
        }
        auto impl = std::make_unique<GtkWindowImpl>(host_, *this, window, definition, url, context, prepared);
        if (prepared)
            g_object_unref(prepared);
        return std::unique_ptr<WindowBackend>(std::move(impl));
    }

    void prepare_web_view_impl(const std::optional<DataStoreId>& data_store) override {
        const std::string key = store_key(data_store);
        // At most one prepared view per store; repeated calls for the same store do nothing.
        if (prepared_views_.count(key))
            return;
        auto context = context_for(data_store);
        if (!context.ok())
            return;  // the window built later reports the problem
        // The network process starts for the store; the page-less view starts a web process, which the
        // first window of the store takes over as its related view.
        webkit_web_context_prefetch_dns(context.value(), "localhost");
        auto* view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.value(), nullptr));
        // A new web view starts out floating; sinking it gives the map a real reference, released
        // in `create_window_impl` or `shut_down_impl`.
        g_object_ref_sink(view);
        webkit_web_view_load_uri(view, "about:blank");
        prepared_views_.emplace(key, view);
    }

    Result<std::vector<Monitor>> monitors_impl() override;
    Result<void> show_message_dialog_impl(MessageDialog dialog, std::function<void()> on_close) override;
    Result<void> pick_folder_impl(FolderDialog dialog, std::function<void(FolderChoice)> on_choice) override;
    // Blocks the calling thread until `quit_loop_impl` stops the loop.
    void run_loop_impl() override { g_main_loop_run(loop_); }
    void quit_loop_impl() override { g_main_loop_quit(loop_); }

    WindowHost& host() { return host_; }
    std::optional<GdkRectangle> work_area_at(int x, int y);

  private:
    Result<WebKitWebContext*> context_for(const std::optional<DataStoreId>& id);
    static std::string store_key(const std::optional<DataStoreId>& id);
    // Null for no parent, a parent that no longer exists, one without a backend, or a failed
    // handle. The cast holds because every window backend this class creates is a GtkWindowImpl,
    // whose handle is its GtkWindow.
    GtkWindow* parent_of(const std::optional<Window>& parent) {
        if (!parent || !parent->exists() || !parent->hosted()->impl)
            return nullptr;
        auto handle = parent->hosted()->impl->native_handle_impl();
        return handle ? static_cast<GtkWindow*>(*handle) : nullptr;
    }

    WindowHost& host_;
    GMainLoop* loop_;
    std::string data_root_;
    std::string cache_root_;
    // Keyed by `store_key`, so "default" is the store used when none is named.
    std::map<std::string, WebKitWebContext*> contexts_;
    // Views that started a data store's web process for its first window (`prepare_web_view_impl`).
    std::map<std::string, WebKitWebView*> prepared_views_;
    // Kept in the same order as the configured schemes; `context_for` pairs `schemes[i]` with
    // `bindings_[i]`.
    std::vector<std::unique_ptr<SchemeBinding>> bindings_;
};

// ---- GtkBackend

Result<void> GtkBackend::start() {
    // GTK has to be initialised before any window, icon or dialog call below.
    TRAVIK_TRY(initialise_gtk(host_.config.app_name));

    // With no folder configured, the per-user XDG data and cache directories are used, with the
    // application name appended: an app named "notes" stores under "<user data dir>/notes".
    data_root_ = host_.config.data_directory.empty()
                     ? std::string(g_get_user_data_dir()) + "/" + host_.config.app_name
                     : host_.config.data_directory;
    cache_root_ = host_.config.cache_directory.empty()
                      ? std::string(g_get_user_cache_dir()) + "/" + host_.config.app_name
                      : host_.config.cache_directory;

    if (const auto& icon = host_.config.icon) {
        // g_bytes_new copies the pixels, so the icon need not outlive this call. The data is read
        // as 8-bit RGBA with alpha and a row stride of width × 4: a 32×32 icon needs 4096 bytes,
        // in rows of 128.
        GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                      static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    // One binding per scheme, in the configured order that `context_for` relies on.
    for (const auto& [scheme, handler] : host_.config.schemes)
        bindings_.push_back(std::make_unique<SchemeBinding>(SchemeBinding{&host_, &handler}));
    return {};
}

// An absent id maps to "default". Otherwise each byte becomes two lowercase hex digits, high
// nibble first: bytes 0x01, 0xFF give "01ff". Distinct ids therefore get distinct folders and
// contexts.
std::string GtkBackend::store_key(const std::optional<DataStoreId>& id) {
    std::string key = "default";
    if (id) {
        static constexpr char kHex[] = "0123456789abcdef";
        key.clear();
        for (auto byte : *id) {
            key += kHex[byte >> 4];
            key += kHex[byte & 0xF];
        }
    }
    return key;
}

Result<WebKitWebContext*> GtkBackend::context_for(const std::optional<DataStoreId>& id) {
    const std::string key = store_key(id);
    // Each store gets exactly one context, and the cached one is returned from then on.
    if (auto found = contexts_.find(key); found != contexts_.end())
        return found->second;

    const std::string data = data_root_ + "/webview/" + key;
    const std::string cache = cache_root_ + "/webview/" + key;
    // Web storage can hold what the user typed into pages: keep it private to the user.
    for (const auto& folder : {data, cache}) {
        // An existing folder counts as success. The 0700 mode applies only to folders this call
        // creates.
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
            return make_error("the web storage folder {} could not be created: {}", folder,
                              system_error_text(errno));
    }
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps the data manager; this function's own reference is dropped.
    g_object_unref(manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Pages of the asset origin are a secure context, and their module scripts (loaded with `crossorigin`)
    // need CORS on the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, host_.config.asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, host_.config.asset_scheme.c_str());
    // Every configured scheme is served by `on_scheme_request` with its binding as data. No
    // destroy function is given, because the bindings belong to `bindings_`.
    for (std::size_t i = 0; i < host_.config.schemes.size(); ++i) {
        webkit_web_context_register_uri_scheme(context, host_.config.schemes[i].first.c_str(),
                                               &on_scheme_request, bindings_[i].get(), nullptr);
    }
    contexts_.emplace(key, context);
    return context;
}

// Lists every monitor GDK reports, in GDK's order. Geometry and work area are converted from
// logical to physical pixels with that monitor's integer scale: 1920×1080 at scale 2 becomes
// 3840×2160. A monitor without a model is named "monitor-<index>".
Result<std::vector<Monitor>> GtkBackend::monitors_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return make_error("there is no display");
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry{}, work{};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        const double s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const char* model = gdk_monitor_get_model(monitor);
        auto physical = [s](const GdkRectangle& r) {
            return PhysicalRect{{to_physical(r.x, s), to_physical(r.y, s)},
                                {static_cast<std::uint32_t>(to_physical(r.width, s)),
                                 static_cast<std::uint32_t>(to_physical(r.height, s))}};
        };
        monitors.push_back(
            Monitor{model ? model : fmt::format("monitor-{}", i), physical(geometry), physical(work), s});
    }
    return monitors;
}

// Returns the work area, in logical pixels, of the monitor containing the point. A point outside
// every monitor falls back to the primary one, and std::nullopt means there is no display or no
// monitor at all.
std::optional<GdkRectangle> GtkBackend::work_area_at(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        return std::nullopt;
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return work;
}

// Both dialogs answer on a blocking thread of the command runtime, never on the main thread, so that an
// answer may wait for the main thread.
struct MessageDialogState {
    WindowHost* host;
    std::function<void()> on_close;
    bool answered = false;

    // Called by both the response and the destroy handlers; the flag makes sure the callback is
    // posted at most once. The callback is moved into the task, so this state holds nothing
    // afterwards.
    void answer() {
        if (answered)
            return;
        answered = true;
        if (!host->runtime->post_blocking([on_close = std::move(on_close)] {
                if (on_close)
                    on_close();
            }))
            travik::warn("[shell] a dialog closed while the application was stopping; its answer is lost");
    }
};

Result<void> GtkBackend::show_message_dialog_impl(MessageDialog dialog, std::function<void()> on_close) {
    // Any kind other than error or warning is shown as information.
    GtkMessageType type = dialog.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                          : dialog.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                                : GTK_MESSAGE_INFO;
    // GTK_BUTTONS_NONE leaves room for the single button below, which carries the caller's label.
    // The title serves as both the primary text and the window title.
    GtkWidget* widget = gtk_message_dialog_new(parent_of(dialog.parent), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.button_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

    auto* state = new MessageDialogState{&host_, std::move(on_close)};
    // The response answers first, then destroys the dialog. The destroy that follows calls
    // `answer` again, and that call is ignored.
    g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
                         static_cast<MessageDialogState*>(data)->answer();
                         gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     state);
    // A dialog can also go without an answer (its parent window closed): that is a dismissal too.
    g_signal_connect_data(
        widget, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<MessageDialogState*>(data)->answer(); }),
        state, [](gpointer data, GClosure*) { delete static_cast<MessageDialogState*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(widget);
    gtk_window_present(GTK_WINDOW(widget));
    return {};
}

// The folder the user accepted: the selected one, or, with nothing selected, the folder the chooser shows
// (what its own Select button answers).
GFile* chosen_folder(GtkFileChooser* chooser) {
    if (GFile* selected = gtk_file_chooser_get_file(chooser))
        return selected;
    char* current = gtk_file_chooser_get_current_folder(chooser);
    if (!current)
        return nullptr;
    GFile* folder = g_file_new_for_path(current);
    g_free(current);
    return folder;
}

struct FolderDialogState {
    WindowHost* host;
    std::function<void(FolderChoice)> on_choice;
    bool answered = false;

    void answer(FolderChoice choice) {
        if (answered)
            return;
        answered = true;
        // The task captures a shared_ptr rather than the choice itself and moves the choice out
        // when it runs, so the choice is handed over exactly once.
        auto shared = std::make_shared<FolderChoice>(std::move(choice));
        if (!host->runtime->post_blocking([on_choice = std::move(on_choice), shared] {
                if (on_choice)
                    on_choice(std::move(*shared));
            }))
            travik::warn("[shell] a dialog closed while the application was stopping; its answer is lost");
    }
};

Result<void> GtkBackend::pick_folder_impl(FolderDialog dialog, std::function<void(FolderChoice)> on_choice) {
    // An empty title passes null. The button labels come from GTK's own translation domain, so
    // they match GTK's dialogs in the user's language.
    GtkWidget* widget = gtk_file_chooser_dialog_new(
        dialog.title.empty() ? nullptr : dialog.title.c_str(), parent_of(dialog.parent),
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
        g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    if (dialog.starting_folder)
        gtk_file_chooser_set_current_folder(chooser, dialog.starting_folder->c_str());

    auto* state = new FolderDialogState{&host_, std::move(on_choice)};
    // Anything but Select answers with no folder. On Select, a local folder answers with its path;
    // a location without a local path answers with an error that shows only a redacted URI. A
    // Select with nothing chosen answers with no folder. The dialog is destroyed last in every
    // case.
    g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                         auto* answering = static_cast<FolderDialogState*>(data);
                         if (response != GTK_RESPONSE_ACCEPT) {
                             answering->answer(FolderChoice(std::optional<std::string>()));
                         } else if (GFile* file = chosen_folder(GTK_FILE_CHOOSER(self))) {
                             if (char* path = g_file_get_path(file)) {
                                 answering->answer(FolderChoice(std::optional<std::string>(path)));
                                 g_free(path);
                             } else {
                                 char* uri = g_file_get_uri(file);
                                 answering->answer(make_error("the chosen location {} is not a local folder",
                                                              redact_url(uri ? uri : "")));
                                 g_free(uri);
                             }
                             g_object_unref(file);
                         } else {
                             answering->answer(FolderChoice(std::optional<std::string>()));
                         }
                         gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     state);
    // A dialog destroyed without a response, for instance with its parent, counts as a cancel. The
    // deleter frees the state once this handler is released.
    g_signal_connect_data(
        widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            static_cast<FolderDialogState*>(data)->answer(FolderChoice(std::optional<std::string>()));
        }),
        state, [](gpointer data, GClosure*) { delete static_cast<FolderDialogState*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(widget);
    gtk_window_present(GTK_WINDOW(widget));
    return {};
}

// ---- GtkWindowImpl

GtkWindowImpl::GtkWindowImpl(WindowHost& host, GtkBackend& backend,
                             const std::shared_ptr<HostedWindow>& window, const WindowDefinition& definition,
                             const std::string& url, WebKitWebContext* context, WebKitWebView* related)
    : host_(host),
      hosted_(window),
      label_(window->label),
      first_url_(url),
      resizable_(definition.resizable),
      focus_on_first_show_(definition.focused) {
    // The content manager belongs to this window alone and holds the invoke channel together with
    // the page scripts.
    content_ = webkit_user_content_manager_new();
    // The signal detail names the channel, so only messages posted to `kInvokeChannel` reach
    // `on_message`.
    const std::string message_signal = fmt::format("script-message-with-reply-received::{}", kInvokeChannel);
    g_signal_connect(content_, message_signal.c_str(), G_CALLBACK(&GtkWindowImpl::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, std::string(kInvokeChannel).c_str(), nullptr);
    // Scripts go into the top frame only and run at document start, before the page's own scripts.
    // The host script is added first, then the definition's init scripts in their given order.
    auto add_script = [this](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    };
    add_script(host_script(window->label, window->token, host.asset_origin));
    for (const auto& script : definition.init_scripts)
        add_script(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, host.config.devtools);
    // Pages can't open windows on their own; window requests that do arrive are refused in
    // `on_decide_policy` and `on_create`.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, host.config.media_capture);
    // Mock capture devices are used only when media capture itself is enabled.
    webkit_settings_set_enable_mock_capture_devices(
        settings, host.config.media_capture && host.config.mock_capture_devices);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    // A related view lends its context and its running web process; the window's own settings and
    // content manager still apply.
    view_ =
        related
            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                           "user-content-manager", content_, "settings", settings, nullptr))
            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content_, "settings", settings, nullptr));
    // The view holds the settings it was built with; this function's reference is dropped.
    g_object_unref(settings);
    g_object_ref_sink(view_);
    // The label goes with the view and is freed with it; `on_scheme_request` reads it to tell
    // which window sent a request.
    g_object_set_data_full(G_OBJECT(view_), "travik-window-label", g_strdup(label_.c_str()), g_free);
    // Transparency wins over a background colour. Channels of 0–255 are mapped to 0–1: 255 gives
    // 1.0 and 128 about 0.502.
    if (definition.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    } else if (const auto& c = definition.background_color) {
        GdkRGBA color{c->red / 255.0, c->green / 255.0, c->blue / 255.0, c->alpha / 255.0};
        webkit_web_view_set_background_color(view_, &color);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWindowImpl::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWindowImpl::on_process_terminated),
                     this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWindowImpl::on_permission), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, definition.title.c_str());
    gtk_window_set_role(window_, label_.c_str());
    if (definition.transparent) {
        // Without an RGBA visual the window can't show through, and with app-paintable GTK does
        // not paint its own background over the page.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
            gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }

    double width = definition.inner_size.width;
    double height = definition.inner_size.height;
    std::optional<LogicalPosition> position = definition.position;
    // With no position, the monitor at (0, 0) is used, and only the size is limited. The size is
    // reduced first, so each clamp's upper bound is at least its lower bound. Example: work area x
    // 0, width 1920, width 800 and x 1500 give clamp(1500, 0, 1120), so x becomes 1120.
    if (definition.prevent_overflow) {
        const int px = position ? static_cast<int>(position->x) : 0;
        const int py = position ? static_cast<int>(position->y) : 0;
        if (auto area = backend.work_area_at(px, py)) {
            width = std::min(width, static_cast<double>(area->width));
            height = std::min(height, static_cast<double>(area->height));
            if (position) {
                position->x =
                    std::clamp(position->x, static_cast<double>(area->x), area->x + area->width - width);
                position->y =
                    std::clamp(position->y, static_cast<double>(area->y), area->y + area->height - height);
            }
        }
    }
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    gtk_window_set_default_size(window_, w, h);
    // A window that can't be resized pins its view to the starting size. Otherwise the minimums
    // become the view's size request, with -1 for a minimum that isn't set.
    if (!definition.resizable) {
        gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    } else if (definition.min_width || definition.min_height) {
        gtk_widget_set_size_request(
            GTK_WIDGET(view_),
            definition.min_width ? static_cast<int>(std::lround(*definition.min_width)) : -1,
            definition.min_height ? static_cast<int>(std::lround(*definition.min_height)) : -1);
    }
    gtk_window_set_resizable(window_, definition.resizable);
    gtk_window_set_decorated(window_, definition.decorations);
    gtk_window_set_keep_above(window_, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, definition.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, definition.skip_taskbar);
    if (definition.visible_on_all_workspaces)
        gtk_window_stick(window_);
    // Centring takes precedence over an explicit position.
    if (definition.center)
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    else if (position)
        gtk_window_move(window_, static_cast<int>(std::lround(position->x)),
                        static_cast<int>(std::lround(position->y)));
    if (definition.maximized)
        gtk_window_maximize(window_);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // Window signals are connected only after the window is fully set up, and the first load
    // starts last, so every handler is in place before any page event.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWindowImpl::on_configure), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkWindowImpl::on_active), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkWindowImpl::on_scale), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&GtkWindowImpl::on_map), this);

    webkit_web_view_load_uri(view_, url.c_str());
}

// Windows destroyed earlier by the host skip teardown here.
GtkWindowImpl::~GtkWindowImpl() {
    if (!destroyed_)
        destroy_impl();
}

// Handlers are disconnected first, so nothing arriving during teardown reaches this object.
// gtk_widget_destroy takes the window off screen and removes the view from it. After that, the
// window, the view and the content manager lose this object's references.
void GtkWindowImpl::destroy_impl() {
    if (destroyed_)
        return;
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_,
                                                                  std::string(kInvokeChannel).c_str());
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(view_);
    g_object_unref(content_);
}

Result<void> GtkWindowImpl::show_impl() {
    // The first showing honours the definition's focus choice through focus-on-map, which `on_map`
    // then sets back to TRUE. Later showings simply show the window again.
    if (!shown_once_) {
        shown_once_ = true;
        gtk_window_set_focus_on_map(window_, focus_on_first_show_);
        gtk_widget_show(GTK_WIDGET(window_));
        if (focus_on_first_show_)
            gtk_window_present(window_);
        return {};
    }
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Result<void> GtkWindowImpl::start_dragging_impl() {
    // Any missing link (display, seat or pointer) ends in the same error.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return make_error("there is no pointer to drag the window {} with", label_);
    int x = 0, y = 0;
    // The drag starts from the pointer's current screen position with button 1, so it works
    // without a button event to pass on.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

// Returning TRUE stops GTK's default handling, so a close from the window manager never destroys
// the window directly.
gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (auto window = self->live_window())
        self->host_.close_requested(window);
    // The host destroys the window itself when nobody vetoed the close.
    return TRUE;
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // A handler of the first event may destroy the window, and this object with it; the host's record
    // outlives that and says so.
    auto window = self->live_window();
    if (!window)
        return FALSE;
    // The position is read from the window rather than the event, and both values are turned into
    // physical pixels before comparing with the last report, so only real changes raise events.
    const double s = self->scale();
    int x = 0, y = 0;
    gtk_window_get_position(self->window_, &x, &y);
    const PhysicalPosition position{to_physical(x, s), to_physical(y, s)};
    const PhysicalSize size{static_cast<std::uint32_t>(std::max(0, to_physical(event->width, s))),
                            static_cast<std::uint32_t>(std::max(0, to_physical(event->height, s)))};
    if (position != self->last_position_) {
        self->last_position_ = position;
        WindowEvent moved;
        moved.kind = WindowEvent::Kind::moved;
        moved.position = position;
        self->raise(moved);
        // The moved handler may have closed the window; the local shared_ptr keeps the record
        // readable, and `self` is not used once it reads not alive.
        if (!window->alive)
            return FALSE;
    }
    if (size != self->last_size_) {
        self->last_size_ = size;
        WindowEvent resized;
        resized.kind = WindowEvent::Kind::resized;
        resized.size = size;
        self->raise(resized);
    }
    // FALSE lets GTK go on with its own handling of the configure event.
    return FALSE;
}

void GtkWindowImpl::on_active(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::focused;
    // Raised on each change of the is-active property, so both gaining focus (true) and losing it
    // (false) are reported.
    event.focused = gtk_window_is_active(self->window_);
    self->raise(event);
}

void GtkWindowImpl::on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::scale_factor_changed;
    event.scale_factor = self->scale();
    // The event also carries the inner size in physical pixels at the new scale.
    event.size = *self->inner_size_impl();
    self->raise(event);
}

gboolean GtkWindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer data) {
    // Not taking focus applies to the first showing only; later showings follow the desktop's rules.
    gtk_window_set_focus_on_map(static_cast<GtkWindowImpl*>(data)->window_, TRUE);
    return FALSE;
}

// A web link followed by the user goes to the application's external link handler, if one is
// configured. Anything else, including a null URI (taken as empty), is reported to the host as a
// refused navigation while the window is live.
void GtkWindowImpl::leave_blocked(const char* uri, bool user_gesture) {
    const std::string target = uri ? uri : "";
    const std::string scheme = scheme_of(target);
    // A web link the user followed goes to the system's browser, when the application offers one.
    if ((scheme == "http" || scheme == "https") && user_gesture && host_.config.external_link) {
        host_.external_link(target);
        return;
    }
    if (auto window = live_window())
        host_.navigation_refused(window, target);
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    switch (type) {
        // Returning FALSE leaves the request to WebKit's default handling. A refused request is
        // ignored explicitly, and TRUE claims the decision.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto window = self->live_window();
            // WebKit does not say which frame navigates, so every frame keeps to the window's origins.
            if (window && uri && self->host_.navigation_allowed(*window, uri))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            self->leave_blocked(uri, webkit_navigation_action_is_user_gesture(action));
            return TRUE;
        }
        // New-window requests are never allowed: each one is either handed to the external browser
        // or reported as refused.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            webkit_policy_decision_ignore(decision);
            self->leave_blocked(uri, webkit_navigation_action_is_user_gesture(action));
            return TRUE;
        }
        // A response whose media type the view can display goes ahead as usual.
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // Nothing is ever downloaded: a response the view cannot show is dropped.
            if (webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Returning null means WebKit creates no new view.
GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// Started and finished loads are reported to the host with the view's current address, or an empty
// one. Other events are ignored.
void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto window = self->live_window();
    if (!window)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->host_.page_load(window, PageLoad{PageLoad::Kind::started, uri ? uri : ""});
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The new document has none of the old one's listeners.
            window->clear_listeners();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->host_.page_load(window, PageLoad{PageLoad::Kind::finished, uri ? uri : ""});
            break;
        default:
            break;
    }
}

void GtkWindowImpl::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto window = self->live_window();
    if (!window)
        return;
    // Any reason other than the memory limit or a termination by the host is reported as a crash.
    WebProcessTermination why =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessTermination::exceeded_memory_limit
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? WebProcessTermination::terminated_by_host
                                                           : WebProcessTermination::crashed;
    self->host_.web_process_terminated(window, why);
}

// What the permission handler asks the top frame, in a script world of the host's own that the page's scripts
// cannot reach or change: where the frame is, when it holds no frame of its own.
constexpr std::string_view kTopFrameQuestion = "window.length === 0 ? location.origin : ''";
constexpr const char* kHostWorld = "travik-host";

// The permission request, with the reference taken in `on_permission`, and the origin the top
// frame must report for the grant to go through.
struct PendingGrant {
    WebKitPermissionRequest* request;
    std::string origin;
};

// The unique_ptr frees the pending grant on every path. A failed evaluation or a non-string answer
// denies the request. So does a top frame that holds a frame: it answers '' and does not match.
// The extra reference is dropped only after the request has been allowed or denied.
void settle_grant(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingGrant> pending(static_cast<PendingGrant*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool allowed = false;
    if (value && jsc_value_is_string(value)) {
        char* origin = jsc_value_to_string(value);
        allowed = origin && pending->origin == origin;
        g_free(origin);
    }
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
    if (allowed)
        webkit_permission_request_allow(pending->request);
    else
        webkit_permission_request_deny(pending->request);
    g_object_unref(pending->request);
}

gboolean GtkWindowImpl::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // Only the microphone, and the list of devices it is chosen from, may ever be granted: never the camera,
    // the screen or any other permission.
    bool microphone = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        microphone = webkit_user_media_permission_is_for_audio_device(media) &&
                     !webkit_user_media_permission_is_for_video_device(media) &&
                     !webkit_user_media_permission_is_for_display_device(media);
    }
    // Returning TRUE claims the request; here it is denied at once.
    if (!microphone || !self->host_.config.media_capture || !self->is_own_page()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // WebKit does not say which frame asks, and a frame of the asset origin asks like its top frame. So the
    // top frame is asked where it is and whether it holds frames: only a top frame on the asset origin
    // without any frame can be the one asking.
    g_object_ref(request);
    webkit_web_view_evaluate_javascript(
        view, kTopFrameQuestion.data(), static_cast<gssize>(kTopFrameQuestion.size()), kHostWorld, nullptr,
        nullptr, &settle_grant, new PendingGrant{request, self->host_.asset_origin});
    return TRUE;
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto window = self->live_window();

    // A call counts only from the top frame of the window's own page on the asset origin. Sub-frames reach
    // the same message channel, but only the top frame's host script knows the window's secret.
    std::optional<nlohmann::json> message;
    bool too_deep = false;
    // Every check must pass: a live window, the view on the asset origin, a string message, a
    // token equal to the window's, and a string command.
    if (window && self->is_own_page() && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        PageCall parsed = parse_page_call(text ? text : "");
        g_free(text);
        const std::string* token = json_fields::as_string(json_fields::member(parsed.message, "token"));
        if (token != nullptr && *token == window->token &&
            json_fields::as_string(json_fields::member(parsed.message, "command")) != nullptr) {
            message = std::move(parsed.message);
            too_deep = parsed.too_deep;
        }
    }
    if (!message) {
        webkit_script_message_reply_return_error_message(reply, "the invoke channel is closed to this frame");
        return TRUE;
    }

    InvokeArguments arguments;
    // A "bytes" member has to be a base64 string, and its decoded bytes become the arguments.
    // Otherwise "args", if present, is moved in, and without either the arguments stay empty.
    if (const nlohmann::json* encoded = json_fields::member(*message, "bytes")) {
        const std::string* text = json_fields::as_string(encoded);
        auto bytes = text != nullptr ? base64_decode(*text) : std::nullopt;
        if (!bytes) {
            webkit_script_message_reply_return_error_message(reply, "the call carried unreadable bytes");
            return TRUE;
        }
        arguments.value = std::move(*bytes);
    } else if (message->contains("args")) {
        arguments.value = std::move((*message)["args"]);
    }
    // Taken out of the message rather than copied: a page may send a name of any length.
    std::string command = std::move((*message)["command"].get_ref<std::string&>());

    // The answer may come from any thread; WebKit takes it on the main thread only.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    WindowHost* host = &self->host_;
    std::weak_ptr<WindowHost> weak_host = host->weak_from_this();
    // Both ways of answering end in the envelope's text, handed to WebKit on the main thread.
    auto send = [weak_host, reply, context](std::string envelope) {
        auto owner = weak_host.lock();
        if (!owner)
            return;
        auto text = std::make_shared<std::string>(std::move(envelope));
        owner->queue->post([reply, context, text] {
            JSCValue* result = jsc_value_new_string(context, text->c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    InvokeResponder responder(
        command,
        [send](bool resolved, nlohmann::json answer) {
            // Resolved answers become {"ok":true,"value":…} and rejections {"ok":false,"error":…}.
            nlohmann::json envelope = {{"ok", resolved}};
            envelope[resolved ? "value" : "error"] = std::move(answer);
            send(json_text::script_text(envelope));
        },
        // An answer written as JSON text (the terminal stream's frames) goes into the envelope as it is.
        [send](std::string json) { send("{\"ok\":true,\"value\":" + json + "}"); });
    if (too_deep) {
        // The arguments were cut while reading; no handler sees what is left of them.
        responder.reject(fmt::format("the arguments of command {} are nested deeper than {} levels",
                                     short_quote(command), kMaxArgumentDepth));
        return TRUE;
    }
    // `window` is non-null here, since a message is only accepted from a live window.
    host->invoke(window, std::move(command), std::move(arguments), std::move(responder));
    return TRUE;
}

}  // namespace

// GTK is initialised once per process, by whichever comes first: start-up loading the toolkit early, or
// the backend's start.
Result<void> initialise_gtk(const std::string& app_name) {
    // gtk_init_check runs once per process. Its result is kept, so every later call returns the
    // same outcome.
    static std::once_flag init_once;
    static bool initialised = false;
    // A program name is set only when none exists, and it has to happen before GTK is initialised
    // to have any effect there.
    if (!g_get_prgname())
        g_set_prgname(app_name.c_str());
    std::call_once(init_once, [] { initialised = gtk_init_check(nullptr, nullptr); });
    if (!initialised)
        return make_error("GTK could not open a display (is DISPLAY or WAYLAND_DISPLAY set and reachable?)");
    return {};
}

// The backend is returned even when starting fails; the caller must check `status` before using
// it.
std::unique_ptr<Backend> make_gtk_backend(WindowHost& host, Result<void>& status) {
    auto backend = std::make_unique<GtkBackend>(host);
    status = backend->start();
    return backend;
}

}  // namespace travik::webshell::detail
