/*
 * Runs fake D-Bus services on the session bus, each on a thread of its own with a private main
 * context and its own bus connection. TestBusService's constructor parses the introspection XML
 * and starts the thread, then blocks until the thread reports that it owns the name or has failed.
 * The thread registers an object for the first interface, passes every method call to the supplied
 * handler by method name, and runs until the destructor quits its loop. FakeNotificationServer and
 * FakeSettingsPortal each build a handler over a State guarded by a mutex, so the test's thread
 * can read counters and recorded calls while the service thread fills them in.
 */
#include "test_bus_service.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace travik::tray::testing_support {

// Shared by the owning object and the service thread, which holds its own shared_ptr, so it lives
// until both are done with it. The thread sets owned and failed under mutex and announces them on
// changed, and the constructor waits on them.
struct TestBusService::State {
    std::string name;
    std::string path;
    MethodHandler on_method;
    GDBusNodeInfo* node = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    bool owned = false;
    bool failed = false;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    // Ignores sender, object path and interface name, so every call on the registered object
    // reaches on_method by method name alone, on the service thread.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<State*>(data)->on_method(method, parameters, invocation);
    }

    // Records how name ownership ended: true sets owned and false sets failed. The constructor's
    // wait ends on either one.
    void settle(bool owned_now) {
        std::lock_guard lock(mutex);
        (owned_now ? owned : failed) = true;
        changed.notify_all();
    }

    // Body of the service thread. Pushing context as the thread default makes the connection and
    // name-ownership callbacks dispatch on this thread's loop. Because the connection is a private
    // one, closing it at the end gives up the name.
    void run() {
        g_main_context_push_thread_default(context);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address != nullptr) {
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            g_free(address);
        }
        // The address lookup or the connection failed. Reporting the failure stops the
        // constructor's wait, and the thread leaves without running the loop.
        if (connection == nullptr) {
            settle(false);
            g_main_context_pop_thread_default(context);
            return;
        }
        // Static, so the vtable outlives the registration. It routes method calls only and has no
        // property getter or setter.
        static const GDBusInterfaceVTable vtable = {&State::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, path.c_str(), node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // Acquiring the name calls settle(true). Losing the name, or failing to get it, calls
        // settle(false), for example when another connection already owns it, since no flags allow
        // replacement.
        g_bus_own_name_on_connection(
            connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->settle(true); },
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->settle(false); },
            this, nullptr);
        // Blocks until the loop is quit. The connection is then closed and released on this
        // thread.
        g_main_loop_run(loop);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_context_pop_thread_default(context);
    }
};

// The XML is parsed before the thread starts, so malformed XML throws with no thread to stop.
TestBusService::TestBusService(std::string name, std::string path, const char* introspection_xml,
                               MethodHandler on_method)
    : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->path = std::move(path);
    state_->on_method = std::move(on_method);
    state_->node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    if (state_->node == nullptr)
        throw std::runtime_error("the test service's introspection data does not parse");
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([state = state_] { state->run(); });
    std::unique_lock lock(state_->mutex);
    // Waits up to 20 seconds for settle. A timeout and a failure both stop the thread and throw.
    // The lock is released before the join, so a late settle on the thread can still take the
    // mutex.
    if (!state_->changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return state_->owned || state_->failed; }) ||
        state_->failed) {
        lock.unlock();
        g_main_loop_quit(state_->loop);
        state_->thread.join();
        throw std::runtime_error("the test service could not own " + state_->name);
    }
}

// Quits and joins first, so the loop, context and node are released only once the thread no longer
// uses them.
TestBusService::~TestBusService() {
    g_main_loop_quit(state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
    g_dbus_node_info_unref(state_->node);
}

// Broadcasts the signal with no destination, from path, on the first interface of the
// introspection data.
void TestBusService::emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(state_->connection, nullptr, state_->path.c_str(),
                                  state_->node->interfaces[0]->name, signal, parameters, nullptr);
}

// ---- The notification server ---------------------------------------------------------------------------

namespace {

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

}  // namespace

// received counts calls as they arrive, and answered counts replies as they are sent. held keeps
// deferred answers while holding is set, and last_id numbers new notices.
struct FakeNotificationServer::State {
    mutable std::mutex mutex;
    bool holding = false;
    std::vector<std::function<void()>> held;
    int received = 0;
    int answered = 0;
    std::uint32_t last_id = 0;
    std::vector<Notice> notices;
};

FakeNotificationServer::FakeNotificationServer(Answers answers) : state_(std::make_shared<State>()) {
    state_->holding = answers == Answers::when_released;
    auto on_method = [state = state_](const std::string& method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation) {
        {
            std::lock_guard lock(state->mutex);
            ++state->received;
        }
        // reply stays null for methods with no case here, such as CloseNotification, and those get
        // an empty reply.
        GVariant* reply = nullptr;
        std::optional<Notice> notice;
        if (method == "GetCapabilities") {
            const gchar* capabilities[] = {"body", "actions", nullptr};
            reply = g_variant_new("(^as)", capabilities);
        } else if (method == "Notify") {
            const gchar *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The &s strings borrow from parameters, so they are copied into the Notice before the
            // handler returns. The actions iterator and the hints reference taken with @ are freed
            // here.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            notice.emplace();
            notice->application = application;
            notice->replaces_id = replaces;
            notice->summary = summary;
            notice->body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                notice->actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
        } else if (method == "GetServerInformation") {
            reply = g_variant_new("(ssss)", "fake", "travik", "1", "1.2");
        }
        // The extra reference keeps the invocation alive while its answer waits in held, and
        // answer drops it after replying.
        g_object_ref(invocation);
        // The Notify reply is built here rather than above, so ids follow answer order. A notice
        // with replaces_id 5 answers 5; otherwise last_id advances, so two new notices get 1 and 2
        // in the order they are released.
        auto answer = [state, invocation, reply, notice]() mutable {
            if (notice) {
                std::lock_guard lock(state->mutex);
                notice->id = notice->replaces_id != 0 ? notice->replaces_id : ++state->last_id;
                reply = g_variant_new("(u)", notice->id);
                state->notices.push_back(*notice);
            }
            g_dbus_method_invocation_return_value(invocation, reply);
            g_object_unref(invocation);
            std::lock_guard lock(state->mutex);
            ++state->answered;
        };
        {
            // Checked under the same lock that release uses to swap held. Each call is therefore
            // either queued before the swap and answered by release, or answered here at once.
            std::lock_guard lock(state->mutex);
            if (state->holding) {
                state->held.emplace_back(std::move(answer));
                return;
            }
        }
        answer();
    };
    service_ =
        std::make_unique<TestBusService>("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                         kNotificationsXml, std::move(on_method));
}

FakeNotificationServer::~FakeNotificationServer() = default;

// Clears holding and takes the queue in one locked step, then runs the answers outside the lock,
// since each answer takes the mutex itself.
void FakeNotificationServer::release() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
        held.swap(state_->held);
    }
    // A method call may be answered from any thread.
    for (auto& answer : held)
        answer();
}

int FakeNotificationServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

int FakeNotificationServer::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

std::vector<FakeNotificationServer::Notice> FakeNotificationServer::notices() const {
    std::lock_guard lock(state_->mutex);
    return state_->notices;
}

// Sends ActionInvoked with the action key "default" for id. Nothing checks that the server ever
// handed out that id.
void FakeNotificationServer::activate(std::uint32_t id) {
    service_->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
}

// ---- The settings portal -------------------------------------------------------------------------------

struct FakeSettingsPortal::State {
    mutable std::mutex mutex;
    std::uint32_t color_scheme = 0;
    int reads = 0;
};

FakeSettingsPortal::FakeSettingsPortal(std::uint32_t color_scheme) : state_(std::make_shared<State>()) {
    state_->color_scheme = color_scheme;
    auto on_method = [state = state_](const std::string& method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation) {
        const gchar *space = nullptr, *key = nullptr;
        g_variant_get(parameters, "(&s&s)", &space, &key);
        // Read and ReadOne both take a namespace and a key. Any other pair gets the portal's
        // NotFound error and is not counted as a read.
        if (std::string_view(space) != "org.freedesktop.appearance" ||
            std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        std::uint32_t value = 0;
        {
            std::lock_guard lock(state->mutex);
            ++state->reads;
            value = state->color_scheme;
        }
        GVariant* setting = g_variant_new_uint32(value);
        // Read wraps the value once more. With color_scheme 1, Read answers (<<uint32 1>>) and
        // ReadOne answers (<uint32 1>).
        if (method == "Read")
            setting = g_variant_new_variant(setting);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", setting));
    };
    service_ =
        std::make_unique<TestBusService>("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                         kPortalXml, std::move(on_method));
}

FakeSettingsPortal::~FakeSettingsPortal() = default;

// The value is stored before the signal goes out, so a client that rereads on SettingChanged gets
// the new value.
void FakeSettingsPortal::set_color_scheme(std::uint32_t value) {
    {
        std::lock_guard lock(state_->mutex);
        state_->color_scheme = value;
    }
    service_->emit("SettingChanged", g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                   g_variant_new_uint32(value)));
}

int FakeSettingsPortal::reads() const {
    std::lock_guard lock(state_->mutex);
    return state_->reads;
}

}  // namespace travik::tray::testing_support
