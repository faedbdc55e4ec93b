/*
 * Keeps the application's windows and routes traffic between their web views, the application's
 * callbacks and the page script. WindowHost holds a locked registry of HostedWindow objects, each
 * with a listener table, handlers and a backend impl. create_window registers a window before
 * asking the backend for its impl, and destroy undoes this in a fixed order. invoke sends
 * "plugin:" commands to framework_command and every other command to the configured invoke
 * callback; emit goes the other way, queueing event scripts for windows that listen. run sets the
 * loop running and exit_requested moves it to exiting. After the loop, run, like shut_down, marks
 * it ended, closes the main queue and destroys every window.
 */
#include "window_host.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "host_script.h"
#include "text.h"
#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"
#include "travik/base/json_text.h"

namespace travik::webshell::detail {

namespace {

// Calls an application callback; an exception must never unwind into the event loop's C code.
template <typename F, typename... Args>
void call_guarded(std::string_view what, const F& callback, Args&&... args) {
    // An empty std::function is skipped, since calling it would throw std::bad_function_call.
    if (!callback)
        return;
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        travik::warn("[shell] the {} failed: {}", what, e.what());
    } catch (...) {
        travik::warn("[shell] the {} failed", what);
    }
}

// Only these names are served; any other "plugin:" command is refused before the grant callback is
// asked.
constexpr std::array<std::string_view, 5> kServedFrameworkCommands = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|hide",
    "plugin:window|start_dragging",
    "plugin:window|internal_toggle_maximize",
};

}  // namespace

bool HostedWindow::listens_to(std::string_view event) const {
    std::lock_guard lock(listener_mutex_);
    // A window listens to an event when any of its listener ids maps to that name.
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const auto& entry) { return entry.second == event; });
}

void HostedWindow::add_listener(std::uint64_t id, std::string event) {
    std::lock_guard lock(listener_mutex_);
    // This is an assignment, not an emplace: a repeated id now points at the newer event name.
    listeners_[id] = std::move(event);
}

void HostedWindow::remove_listener(std::uint64_t id) {
    std::lock_guard lock(listener_mutex_);
    listeners_.erase(id);
}

void HostedWindow::clear_listeners() {
    std::lock_guard lock(listener_mutex_);
    listeners_.clear();
}

WindowHost::WindowHost(AppConfig config_in)
    : config(std::move(config_in)), main_thread(std::this_thread::get_id()) {
    // Pages served from the asset scheme live at this origin. navigation_allowed and the page
    // script's origin check both compare against it as text.
    asset_origin = config.asset_scheme + "://localhost";
    queue = std::make_unique<MainQueue>();
    // Managed values from the config seed the state map; emplace keeps the first value if a type
    // appears twice.
    for (auto& [type, value] : config.managed)
        states_.emplace(type, value);
}

WindowHost::~WindowHost() = default;

std::shared_ptr<HostedWindow> WindowHost::find(std::string_view label) const {
    std::lock_guard lock(registry_mutex_);
    for (const auto& window : windows_) {
        if (window->label == label)
            return window;
    }
    return nullptr;
}

std::vector<std::shared_ptr<HostedWindow>> WindowHost::all_windows() const {
    std::lock_guard lock(registry_mutex_);
    // Returns a copy, so callers can walk the windows, and destroy them, without holding
    // registry_mutex_.
    return windows_;
}

const SchemeHandler* WindowHost::handler_for(std::string_view scheme) const {
    for (const auto& [name, handler] : config.schemes) {
        // Points into config.schemes; the first handler with a matching name is used.
        if (name == scheme)
            return &handler;
    }
    return nullptr;
}

Result<std::shared_ptr<HostedWindow>> WindowHost::create_window(WindowDefinition definition) {
    // Refused once exit has begun, so no window opens while the loop winds down.
    if (loop_state_ == LoopState::exiting || loop_state_ == LoopState::ended)
        return make_error("the window {} cannot open: the application is exiting", definition.label);
    TRAVIK_TRY(check_window_label(definition.label));

    std::string url;
    std::optional<std::string> extra_origin;
    if (definition.url.kind() == WindowUrl::Kind::app) {
        std::string_view path = definition.url.text();
        // Leading slashes are dropped so that exactly one joins the path to the origin;
        // "//index.html" becomes asset_origin + "/index.html".
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        url = asset_origin + "/" + std::string(path);
    } else {
        url = definition.url.text();
        extra_origin = origin_of(url);
        if (!extra_origin || !handler_for(scheme_of(url)))
            return make_error(
                "the window {} cannot open {}: a window shows only the application's own schemes",
                definition.label, redact_url(url));
    }

    auto window = std::make_shared<HostedWindow>(weak_from_this(), definition.label, random_token());
    // Only an origin that differs from the asset origin is recorded, since every window already
    // allows the asset origin.
    if (extra_origin && *extra_origin != asset_origin)
        window->extra_origins.push_back(*extra_origin);
    {
        std::lock_guard lock(registry_mutex_);
        // The label check and the push_back happen under one lock, so no window with the same
        // label can slip in between them.
        for (const auto& other : windows_) {
            if (other->label == definition.label)
                return make_error("a window labelled {} already exists", definition.label);
        }
        windows_.push_back(window);
    }

    auto impl = backend->create_window_impl(window, definition, url);
    if (!impl) {
        // On failure the window is marked dead and unregistered, so find and all_windows stop
        // returning it.
        window->alive = false;
        std::lock_guard lock(registry_mutex_);
        windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
        return Error{impl.error()};
    }
    window->impl = std::move(*impl);
    if (definition.visible) {
        // A failure to show is only logged, and the window is still returned.
        if (auto shown = window->impl->show_impl(); !shown)
            travik::warn("[shell] the window {} did not show: {}", window->label, shown.error().message);
    }
    return window;
}

void WindowHost::close_requested(const std::shared_ptr<HostedWindow>& window) {
    if (!window->alive)
        return;
    WindowEvent event;
    event.kind = WindowEvent::Kind::close_requested;
    window_event(window, event);
    // Handlers see the close_requested event first and may prevent the close; otherwise the window
    // is destroyed.
    if (event.close_prevented())
        return;
    destroy(window);
}

void WindowHost::destroy(const std::shared_ptr<HostedWindow>& window) {
    // The exchange lets destroy run only once per window. Later calls, such as run's final sweep
    // after a window was closed, return here.
    if (!window->alive.exchange(false))
        return;
    {
        std::lock_guard lock(registry_mutex_);
        windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    }
    window->clear_listeners();
    // Moving impl out leaves window->impl null, so framework_command refuses window commands from
    // this point on. The impl is reset last, after the destroyed event has gone out.
    auto impl = std::move(window->impl);
    if (impl)
        impl->destroy_impl();
    WindowEvent event;
    event.kind = WindowEvent::Kind::destroyed;
    window_event(window, event);
    // The window's own handlers often hold handles of it; dropping them here ends that cycle.
    window->handlers.clear();
    impl.reset();
    // The last window's end asks for nothing: the application decides when it is done (a teardown may
    // still be running when its windows are gone, or a dialog may be up without any window).
}

void WindowHost::window_event(const std::shared_ptr<HostedWindow>& window, WindowEvent& event) {
    // The destroyed event still passes, because destroy clears alive before it sends that event.
    if (!window->alive && event.kind != WindowEvent::Kind::destroyed)
        return;
    Window handle = Window::from_hosted(window);
    call_guarded("window-event handler", config.window_event, handle, event);
    // The loop walks a copy, so a handler that adds or removes handlers does not disturb it.
    auto handlers = window->handlers;
    for (const auto& handler : handlers)
        call_guarded("window-event handler", handler, handle, event);
}

void WindowHost::page_load(const std::shared_ptr<HostedWindow>& window, const PageLoad& load) {
    if (!window->alive)
        return;
    call_guarded("page-load handler", config.page_load, Window::from_hosted(window), load);
}

void WindowHost::web_process_terminated(const std::shared_ptr<HostedWindow>& window,
                                        WebProcessTermination reason) {
    // Listeners are cleared even for a dead window, because the page's handler ids ended with the
    // terminated web process.
    window->clear_listeners();
    if (!window->alive)
        return;
    call_guarded("web-process handler", config.web_process_terminated, Window::from_hosted(window), reason);
}

void WindowHost::invoke(const std::shared_ptr<HostedWindow>& window, std::string command,
                        InvokeArguments arguments, InvokeResponder responder) {
    if (command.rfind("plugin:", 0) == 0) {
        framework_command(window, command, arguments, responder);
        return;
    }
    // The name goes to the handler whole; texts quote it short, since a page may send a name of any length.
    const std::string quoted = short_quote(command);
    bool handled = false;
    if (config.invoke) {
        try {
            // command and arguments are moved into the Invocation, which is why quoted was built
            // beforehand.
            handled =
                config.invoke(Invocation{window->label, std::move(command), std::move(arguments), responder});
        } catch (const std::exception& e) {
            travik::warn("[shell] the command handler failed on {}: {}", quoted, e.what());
            // If the handler already settled the responder, the shared reply state ignores this
            // reject.
            responder.reject(fmt::format("the command {} failed: {}", quoted, e.what()));
            return;
        } catch (...) {
            travik::warn("[shell] the command handler failed on {}", quoted);
            responder.reject(fmt::format("the command {} failed", quoted));
            return;
        }
    }
    // A handler that returns true is responsible for the answer. A false return, or no handler at
    // all, gets the not-found reply.
    if (!handled)
        responder.reject(fmt::format("Command {} not found", quoted));
}

void WindowHost::framework_command(const std::shared_ptr<HostedWindow>& window, const std::string& command,
                                   const InvokeArguments& arguments, const InvokeResponder& responder) {
    if (std::find(kServedFrameworkCommands.begin(), kServedFrameworkCommands.end(), command) ==
        kServedFrameworkCommands.end()) {
        responder.reject(fmt::format("{} is not a command of this application", short_quote(command)));
        return;
    }
    bool granted = false;
    try {
        // A missing grant callback, a false answer and a thrown exception all refuse the command.
        granted = config.grant && config.grant(GrantQuery{window->label, command});
    } catch (...) {
        granted = false;
    }
    if (!granted) {
        responder.reject(fmt::format("{} not allowed on window \"{}\"", command, window->label));
        return;
    }

    // Takes the part after '|', so "plugin:window|hide" gives "hide"; every name on the served
    // list contains a '|'.
    const std::string name = command.substr(command.find('|') + 1);
    // Named-argument reading in the same words the application's own commands use.
    auto argument = [&](std::string_view key) -> Result<const nlohmann::json*> {
        auto invalid = [&](std::string text) {
            return make_error("invalid args `{}` for command `{}`: {}", key, name, text);
        };
        // A bytes payload has no named keys, so it is refused with its own message.
        if (arguments.is_bytes())
            return invalid(fmt::format(
                "command {} expected a value for key {} but the IPC call used a bytes payload", name, key));
        const nlohmann::json* value = json_fields::member(arguments.json(), key);
        if (value == nullptr)
            return invalid(fmt::format("command {} missing required key {}", name, key));
        return value;
    };
    auto event_argument = [&]() -> Result<std::string> {
        const nlohmann::json* value = TRAVIK_TRY(argument("event"));
        const std::string* event = json_fields::as_string(value);
        if (event == nullptr)
            return make_error("invalid args `event` for command `{}`: expected a string, found {}", name,
                              value->type_name());
        TRAVIK_TRY(check_event_name(*event));
        return *event;
    };
    auto id_argument = [&](std::string_view key) -> Result<std::uint64_t> {
        const nlohmann::json* value = TRAVIK_TRY(argument(key));
        const std::optional<std::uint64_t> id = json_fields::as_unsigned_integer(value);
        if (!id)
            return make_error("invalid args `{}` for command `{}`: expected a whole number, found {}", key,
                              name, value->type_name());
        return *id;
    };
    auto answer = [&](Result<void> done) {
        if (done)
            responder.resolve(nullptr);
        else
            responder.reject(done.error().message);
    };

    if (name == "listen") {
        auto event = event_argument();
        if (!event)
            return responder.reject(event.error().message);
        auto id = id_argument("handler");
        if (!id)
            return responder.reject(id.error().message);
        // The key is the id the page script chose, so unlisten can name the same entry; the page
        // receives that id back as the result.
        window->add_listener(*id, std::move(*event));
        responder.resolve(*id);
    } else if (name == "unlisten") {
        // The event name is still validated here, even though only the id is used to remove the
        // listener.
        auto event = event_argument();
        if (!event)
            return responder.reject(event.error().message);
        auto id = id_argument("eventId");
        if (!id)
            return responder.reject(id.error().message);
        window->remove_listener(*id);
        responder.resolve(nullptr);
    } else if (!window->impl) {
        responder.reject(fmt::format("the window {} no longer exists", window->label));
    } else if (name == "hide") {
        answer(window->impl->hide_impl());
    } else if (name == "start_dragging") {
        answer(window->impl->start_dragging_impl());
    } else {
        // Only internal_toggle_maximize can reach this branch, since the served list admits no
        // other name.
        answer(window->impl->toggle_maximize_impl());
    }
}

bool WindowHost::navigation_allowed(const HostedWindow& window, std::string_view url) const {
    // Empty documents are allowed in any window. Every other URL needs an origin, so a "data:"
    // URL, which has none, is refused.
    if (url == "about:blank" || url == "about:srcdoc")
        return true;
    auto origin = origin_of(url);
    if (!origin)
        return false;
    if (*origin == asset_origin)
        return true;
    // Besides the asset origin, a window may only reach the custom-scheme origin it was opened on.
    return std::find(window.extra_origins.begin(), window.extra_origins.end(), *origin) !=
           window.extra_origins.end();
}

void WindowHost::external_link(const std::string& url) {
    call_guarded("external-link handler", config.external_link, url);
}

void WindowHost::navigation_refused(const std::shared_ptr<HostedWindow>& window, const std::string& url) {
    // Without a handler, only the origin or the scheme is logged, never the path or the query of
    // the URL.
    if (!config.navigation_refused) {
        auto origin = origin_of(url);
        const std::string scheme = scheme_of(url);
        travik::warn(
            "[shell] the window {} kept its page from leaving for {}", window->label,
            origin ? *origin : (scheme.empty() ? std::string("an address without a scheme") : scheme + ":"));
        return;
    }
    // Refused navigations in a dead window are not reported to the application.
    if (window->alive)
        call_guarded("navigation handler", config.navigation_refused, Window::from_hosted(window), url);
}

void WindowHost::run_event(RunEvent& event) {
    // shared_from_this requires the host to be owned by a shared_ptr.
    AppHandle handle(shared_from_this());
    call_guarded("run-event handler", run_handler_, handle, event);
}

void WindowHost::exit_requested(std::optional<int> code) {
    // Only a running loop can be asked to exit; any request in another state is ignored.
    if (loop_state_ != LoopState::running)
        return;
    RunEvent event;
    event.kind = RunEvent::Kind::exit_requested;
    event.exit_code = code;
    run_event(event);
    // The run-event handler may prevent the exit, or may itself have moved the loop out of
    // running; in either case this request stops here.
    if (event.exit_prevented() || loop_state_ != LoopState::running)
        return;
    exit_code_ = code.value_or(0);
    loop_state_ = LoopState::exiting;
    backend->quit_loop_impl();
}

void WindowHost::urls_opened(std::vector<std::string> urls) {
    if (loop_state_ != LoopState::running)
        return;
    RunEvent event;
    event.kind = RunEvent::Kind::opened;
    event.urls = std::move(urls);
    run_event(event);
}

Result<int> WindowHost::run(RunEventHandler handler) {
    // Runs once, and only on the thread that built the host.
    if (!on_main_thread())
        return make_error("the application must run on the thread that built it");
    if (ran_)
        return make_error("the application has already run");
    ran_ = true;
    run_handler_ = std::move(handler);
    loop_state_ = LoopState::running;

    AppHandle handle(shared_from_this());
    call_guarded("setup hook", config.setup, handle);
    // The setup hook or the ready handler may already have requested exit, so the state is checked
    // again before each step and the loop is never entered after that.
    if (loop_state_ == LoopState::running) {
        RunEvent ready;
        ready.kind = RunEvent::Kind::ready;
        run_event(ready);
    }
    if (loop_state_ == LoopState::running)
        backend->run_loop_impl();

    loop_state_ = LoopState::ended;
    // Work still queued for the main thread is dropped; callers waiting on it learn that the loop ended.
    queue->close();
    // Windows are destroyed after the queue is closed, so no queued event delivery can reach them
    // afterwards.
    for (const auto& window : all_windows())
        destroy(window);
    RunEvent exit;
    exit.kind = RunEvent::Kind::exit;
    exit.exit_code = exit_code_;
    run_event(exit);
    // Dropping the handler releases whatever it captured.
    run_handler_ = nullptr;
    return exit_code_;
}

void WindowHost::shut_down() {
    if (shut_down_)
        return;
    shut_down_ = true;
    if (runtime)
        runtime->stop();
    loop_state_ = LoopState::ended;
    queue->close();
    for (const auto& window : all_windows())
        destroy(window);
    // The backend is shut down only from the main thread; a call from another thread destroys the
    // windows and leaves the backend as it is.
    if (backend && on_main_thread())
        backend->shut_down_impl();
}

Result<void> WindowHost::emit(std::string_view event, const nlohmann::json& payload) {
    TRAVIK_TRY(check_event_name(event));
    // Windows without a listener for the event are skipped now, and each target is checked again
    // when its task runs.
    std::vector<std::shared_ptr<HostedWindow>> targets;
    for (auto& window : all_windows()) {
        if (window->listens_to(event))
            targets.push_back(std::move(window));
    }
    if (targets.empty())
        return {};
    // One immutable delivery, with its script built once, is shared by the task of every target
    // window.
    auto delivery = std::make_shared<const EventDelivery>(
        EventDelivery{std::string(event), payload,
                      event_script(json_text::string_text(event), json_text::script_text(payload))});
    for (auto& window : targets) {
        bool posted = queue->post([window, delivery] {
            // A page that reloaded since has no listener any more; it gets nothing.
            if (window->impl && window->listens_to(delivery->name))
                window->impl->deliver_event_impl(*delivery);
        });
        // Once the queue is closed, the first refused post returns this error.
        if (!posted)
            return make_error("the event loop is no longer running");
    }
    return {};
}

void WindowHost::serve_scheme(const SchemeHandler& handler, SchemeRequest request,
                              std::function<void(SchemeResponse)> done) {
    // self keeps the host alive until the handler's task has finished.
    auto self = shared_from_this();
    const SchemeHandler* target = &handler;
    // The handler runs through runtime->post_blocking, and its response travels back on the main
    // queue, so done is called on the main thread.
    bool posted = runtime->post_blocking([self, target, request = std::move(request), done]() {
        SchemeResponse response;
        try {
            // A std::exception from the handler becomes a 500 answer with a plain-text body.
            response = (*target)(request);
        } catch (const std::exception& e) {
            travik::warn("[shell] the handler of {} failed: {}", redact_url(request.uri), e.what());
            response =
                SchemeResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "the request failed"};
        }
        self->queue->post([done, response = std::move(response)]() mutable { done(std::move(response)); });
    });
    // When the runtime refuses the task, done answers 503 at once on the calling thread.
    if (!posted)
        done(SchemeResponse{
            503, {{"Content-Type", "text/plain; charset=utf-8"}}, "the application is stopping"});
}

bool WindowHost::manage(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(state_mutex_);
    // The first value for a type stays; a second manage for the same type returns false.
    return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> WindowHost::state(std::type_index type) const {
    std::lock_guard lock(state_mutex_);
    auto found = states_.find(type);
    // Returns null when no value of that type is managed.
    return found == states_.end() ? nullptr : found->second;
}

}  // namespace travik::webshell::detail
