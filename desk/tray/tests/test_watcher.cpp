/*
 * Implements the test StatusNotifierWatcher. A thread with its own main context and session-bus
 * connection owns org.kde.StatusNotifierWatcher, serves /StatusNotifierWatcher and keeps a map of
 * registered item names. Each new name gets a bus name watch, and when that name has no owner the
 * item is dropped and StatusNotifierItemUnregistered is emitted. The constructor blocks until
 * ownership succeeds or fails, the accessors read the map and counter under the shared mutex from
 * the test's thread, and the destructor quits and joins the thread. spin_until lets a test pump
 * its own default context while it waits on these.
 */
#include "test_watcher.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace travik::tray::testing_support {
namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// items maps each registered bus name to its watch id, where 0 stands for a watch not yet created.
// The map is ordered by name, so items() and the property list come out sorted.
struct TestWatcher::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, guint> items;  // bus name -> its name watch
    int registrations = 0;
    bool owned = false;
    bool failed = false;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::thread thread;

    // Emits from the fixed path and interface with no destination, carrying the item's bus name.
    void emit(const char* signal, const std::string& name) {
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher", signal,
                                      g_variant_new("(s)", name.c_str()), nullptr);
    }

    // Runs on the watcher thread when a watched name has no owner. A name that is no longer in
    // items is ignored. Otherwise the entry is removed under the lock, and the signal and the
    // unwatch happen after the lock is released.
    static void on_vanished(GDBusConnection*, const gchar* name, gpointer data) {
        auto* self = static_cast<State*>(data);
        guint watch = 0;
        {
            std::lock_guard lock(self->mutex);
            auto it = self->items.find(name);
            if (it == self->items.end())
                return;
            watch = it->second;
            self->items.erase(it);
        }
        self->emit("StatusNotifierItemUnregistered", name);
        g_bus_unwatch_name(watch);
    }

    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data) {
        auto* self = static_cast<State*>(data);
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // Both register methods take one string, so the argument is unpacked before the method is
        // checked. RegisterStatusNotifierHost only gets the empty reply below.
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            // A path alone means "this object on the sender's connection".
            const std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
            // Every call counts as a registration and emits StatusNotifierItemRegistered, but only
            // the first call for a name adds it and starts a watch. The 0 placeholder marks the
            // name as known before its watch exists.
            bool fresh = false;
            {
                std::lock_guard lock(self->mutex);
                ++self->registrations;
                fresh = self->items.count(name) == 0;
                if (fresh)
                    self->items[name] = 0;
            }
            if (fresh) {
                // The watch is created outside the lock, and its id is stored only if the entry is
                // still present.
                const guint watch = g_bus_watch_name_on_connection(self->connection, name.c_str(),
                                                                   G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                                   &State::on_vanished, self, nullptr);
                std::lock_guard lock(self->mutex);
                if (auto it = self->items.find(name); it != self->items.end())
                    it->second = watch;
            }
            self->emit("StatusNotifierItemRegistered", name);
            self->changed.notify_all();
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // IsStatusNotifierHostRegistered is always true and ProtocolVersion is always 0. Any other
    // property name falls through to the list of current item names.
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        const std::string_view name = property;
        if (name == "IsStatusNotifierHostRegistered")
            return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion")
            return g_variant_new_int32(0);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex);
        for (const auto& [item, watch] : self->items)
            g_variant_builder_add(&builder, "s", item.c_str());
        return g_variant_builder_end(&builder);
    }

    // Pushes context as this thread's default, so every callback runs on this loop, including
    // on_vanished and the ownership closures. Because the connection is a private one, closing it
    // gives up the watcher name.
    void run() {
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        // Reporting the failure stops the constructor's wait, and the thread leaves without
        // running the loop.
        if (connection == nullptr) {
            g_clear_error(&error);
            std::lock_guard lock(mutex);
            failed = true;
            changed.notify_all();
            g_main_context_pop_thread_default(context);
            return;
        }
        // The node is parsed on this thread and freed here once the loop ends.
        node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&State::on_method, &State::on_property, nullptr, {}};
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_bus_own_name_on_connection(
            connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* self = static_cast<State*>(data);
                std::lock_guard lock(self->mutex);
                self->owned = true;
                self->changed.notify_all();
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* self = static_cast<State*>(data);
                std::lock_guard lock(self->mutex);
                self->failed = true;
                self->changed.notify_all();
            },
            this, nullptr);
        g_main_loop_run(loop);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
    }
};

// The thread keeps its own shared_ptr to State. The constructor waits up to 20 seconds, and a
// timeout or a failure to own the name throws.
TestWatcher::TestWatcher() : state_(std::make_shared<State>()) {
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([state = state_] { state->run(); });
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return state_->owned || state_->failed; }) ||
        state_->failed) {
        throw std::runtime_error("the test watcher could not own org.kde.StatusNotifierWatcher");
    }
}

// Joins before releasing the loop and context, so the thread is done with them.
TestWatcher::~TestWatcher() {
    g_main_loop_quit(state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// Copies the names in map order, so the result is sorted by bus name.
std::vector<std::string> TestWatcher::items() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& [name, watch] : state_->items)
        names.push_back(name);
    return names;
}

int TestWatcher::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

// Blocks in g_main_context_iteration on the default context, and the 10 ms tick bounds each wait
// so that done and the deadline are rechecked. With seconds 20 the deadline is 20,000,000
// microseconds ahead. The final done() decides the result, so a condition met right at the
// deadline still counts.
bool spin_until(const std::function<bool()>& done, double seconds) {
    // A short periodic wake-up lets conditions changed by other threads be seen without guessing a sleep.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, g_main_context_default());
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done();
}

}  // namespace travik::tray::testing_support
