// The shared core of the window host: configuration, the window registry, the state store, command and
// event handling, exits, and the hop of work onto the main thread. Backends build on it (backend.h).
//
// Thread safety: members marked "main thread" run there only; the registry, the listener sets, the state
// store and `emit` are guarded and callable from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "backend.h"
#include "main_queue.h"
#include "travik/webshell/application.h"

namespace travik::webshell::detail {

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppConfig {
    BackendKind backend = BackendKind::gtk;
    std::string app_name = "travik-desk";
    std::string data_directory;   // empty: "<user data dir>/<app_name>"
    std::string cache_directory;  // empty: "<user cache dir>/<app_name>"
    std::string asset_scheme;
    SchemeHandler asset_handler;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;  // the asset scheme first, then the others
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed;
    SetupHook setup;
    CommandHandler invoke;
    GrantCheck grant;
    PageLoadHandler page_load;
    WebProcessTerminatedHandler web_process_terminated;
    WindowEventHandler window_event;
    ExternalLinkHandler external_link;
    NavigationRefusedHandler navigation_refused;
    bool devtools = false;
    bool media_capture = false;
    bool mock_capture_devices = false;
    std::optional<Icon> icon;
    std::size_t command_threads = 0;  // 0: by the number of processors
    std::vector<Monitor> headless_monitors;
};

class AppCore;

class WindowCore : public std::enable_shared_from_this<WindowCore> {
  public:
    WindowCore(std::weak_ptr<AppCore> owner, std::string window_label, std::string secret)
        : label(std::move(window_label)), token(std::move(secret)), app(std::move(owner)) {}

    const std::string label;
    // The secret the window's host script sends with every call; sub-frames never see it.
    const std::string token;
    const std::weak_ptr<AppCore> app;
    // Origins besides the asset origin that the window's frames may show (a window opened on another of the
    // application's schemes may stay on it).
    std::vector<std::string> extra_origins;

    std::atomic<bool> alive{true};
    std::unique_ptr<WindowBackend> impl;       // main thread
    std::vector<WindowEventHandler> handlers;  // main thread

    bool listens_to(std::string_view event) const;
    void add_listener(std::uint64_t id, std::string event);
    void remove_listener(std::uint64_t id);
    void clear_listeners();

  private:
    mutable std::mutex listener_mutex_;
    std::map<std::uint64_t, std::string> listeners_;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    explicit AppCore(AppConfig config);
    ~AppCore();

    AppConfig config;
    std::string asset_origin;
    std::thread::id main_thread;
    std::unique_ptr<MainQueue> queue;
    std::unique_ptr<CommandRuntime> runtime;
    std::unique_ptr<Backend> backend;

    bool on_main_thread() const noexcept { return std::this_thread::get_id() == main_thread; }
    bool loop_running() const noexcept { return loop_state_.load() == LoopState::running; }

    // Runs `fn` (which answers a Result) on the main thread and answers its result; on the main thread it
    // runs at once.
    template <typename F>
    std::invoke_result_t<F&> call_on_main(F fn);

    std::shared_ptr<WindowCore> find(std::string_view label) const;
    std::vector<std::shared_ptr<WindowCore>> all_windows() const;
    const SchemeHandler* handler_for(std::string_view scheme) const;

    // Main thread.
    Result<std::shared_ptr<WindowCore>> create_window(WindowDefinition definition);
    void close_requested(const std::shared_ptr<WindowCore>& window);
    void destroy(const std::shared_ptr<WindowCore>& window);
    void window_event(const std::shared_ptr<WindowCore>& window, WindowEvent& event);
    void page_load(const std::shared_ptr<WindowCore>& window, const PageLoad& load);
    void web_process_terminated(const std::shared_ptr<WindowCore>& window, WebProcessTermination reason);
    void invoke(const std::shared_ptr<WindowCore>& window, std::string command, InvokeArguments arguments,
                InvokeResponder responder);
    bool navigation_allowed(const WindowCore& window, std::string_view url) const;
    void external_link(const std::string& url);
    void navigation_refused(const std::shared_ptr<WindowCore>& window, const std::string& url);
    void exit_requested(std::optional<int> code);
    void urls_opened(std::vector<std::string> urls);
    Result<int> run(RunEventHandler handler);
    // From the owner's destructor: stops the runtime, destroys what is left.
    void shut_down();

    // Any thread.
    Result<void> emit(std::string_view event, const nlohmann::json& payload);
    // Runs the scheme's handler on a blocking thread, then `done` on the main thread.
    void serve_scheme(const SchemeHandler& handler, SchemeRequest request,
                      std::function<void(SchemeResponse)> done);

    bool manage(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state(std::type_index type) const;

  private:
    enum class LoopState { idle, running, exiting, ended };

    void run_event(RunEvent& event);
    void framework_command(const std::shared_ptr<WindowCore>& window, const std::string& command,
                           const InvokeArguments& arguments, const InvokeResponder& responder);

    mutable std::mutex registry_mutex_;
    std::vector<std::shared_ptr<WindowCore>> windows_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    std::atomic<LoopState> loop_state_{LoopState::idle};
    RunEventHandler run_handler_;
    int exit_code_ = 0;
    bool ran_ = false;
    bool shut_down_ = false;
};

template <typename F>
std::invoke_result_t<F&> AppCore::call_on_main(F fn) {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread())
        return fn();

    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<R> value;
        bool abandoned = false;
    };
    // The job sets the value when it runs. When the queue drops it unrun (the loop ended), its destructor
    // tells the waiter instead, so no caller waits forever.
    struct Job {
        std::shared_ptr<Slot> slot;
        std::optional<F> fn;
        bool ran = false;
        ~Job() {
            if (ran)
                return;
            std::lock_guard lock(slot->mutex);
            slot->abandoned = true;
            slot->done.notify_all();
        }
    };
    auto slot = std::make_shared<Slot>();
    auto job = std::make_shared<Job>();
    job->slot = slot;
    job->fn.emplace(std::move(fn));
    bool posted = queue->post([job]() {
        R result = (*job->fn)();
        job->ran = true;
        std::lock_guard lock(job->slot->mutex);
        job->slot->value.emplace(std::move(result));
        job->slot->done.notify_all();
    });
    job.reset();
    if (!posted)
        return R(Error{"the event loop is no longer running"});
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->value.has_value() || slot->abandoned; });
    if (!slot->value)
        return R(Error{"the event loop stopped before the request ran"});
    return std::move(*slot->value);
}

}  // namespace travik::webshell::detail
