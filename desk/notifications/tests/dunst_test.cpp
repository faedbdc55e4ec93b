// Update notifications shown by a real notification server: dunst, activated on the private session bus
// that the test runs in, drawing on a virtual display. The test reads dunst's own counters and invokes
// the default action through dunst's control interface, as a click would.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "travik/notifications/update_notifications.h"

namespace travik::notifications {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

// Runs the default main context until `done` holds or `seconds` pass.
bool spin_until(const std::function<bool()>& done, double seconds = 20) {
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done();
}

// Calls a method on the session bus while the main context keeps running (the notifier's activations
// arrive on it); answers the reply, or null on an error.
GVariant* call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
    } reply;
    g_dbus_connection_call(
        bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Reply*>(data);
            r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            r->done = true;
        },
        &reply);
    EXPECT_TRUE(spin_until([&] { return reply.done; }));
    g_object_unref(bus);
    return reply.value;
}

// Notifications dunst shows or holds back, by its own counters.
unsigned live_notifications() {
    unsigned total = 0;
    for (const char* counter : {"displayedLength", "waitingLength"}) {
        GVariant* reply = call(kServer, kServerPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.dunstproject.cmd0", counter));
        if (reply == nullptr)
            return 0;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        total += g_variant_get_uint32(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return total;
}

// Counts what reaches the real server, so the test knows when each posting has been handled.
class CountingServer : public NotificationServer {
  public:
    DesktopNotificationServer real;
    int posts = 0;
    void post(const UpdateAnnouncement& a, std::function<void()> on_activate,
              std::function<void(Result<void>)> done) override {
        real.post(a, std::move(on_activate), [this, done = std::move(done)](Result<void> posted) {
            ++posts;
            done(std::move(posted));
        });
    }
};

class DunstNotifications : public testing::Test {
  protected:
    void SetUp() override {
        // dunst is started by the bus; give it a private home so no user configuration applies.
        home = std::filesystem::temp_directory_path() / ("travik-dunst-" + std::to_string(getpid()));
        std::filesystem::create_directories(home / "config");
        GVariantBuilder env;
        g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&env, "{ss}", "HOME", home.c_str());
        g_variant_builder_add(&env, "{ss}", "XDG_CONFIG_HOME", (home / "config").c_str());
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env));
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    void announce(const std::string& version, const std::string& body) {
        const int before = server.posts;
        // The core's request arrives on an RPC worker, not on the main thread.
        std::thread([&] {
            auto announcement = decode_update_announcement(
                nlohmann::json{{"version", version}, {"title", "Nova versão <disponível>"}, {"body", body}});
            ASSERT_TRUE(announcement.ok());
            notifier.announce(std::move(announcement).value());
        }).join();
        ASSERT_TRUE(spin_until([&] { return server.posts == before + 1; }));
    }

    std::filesystem::path home;
    tray::GlibMainThread main_thread;
    DesktopPermission permission;
    CountingServer server;
    int raises = 0;
    UpdateNotifier notifier{main_thread, permission, server, [this] { ++raises; }};
};

TEST_F(DunstNotifications, OnePerVersionReplacedOnRepeatAndActivationRaises) {
    testing::internal::CaptureStderr();
    announce("0.13.0", "O Oxlen 0.13.0 está disponível & <b>pronto</b>");
    const int first_id = server.real.server_id("0.13.0");
    EXPECT_GT(first_id, 0);
    EXPECT_EQ(live_notifications(), 1u);

    // The same version again replaces the notice instead of adding one.
    announce("0.13.0", "O Oxlen 0.13.0 está pronto para instalar");
    EXPECT_EQ(server.real.server_id("0.13.0"), first_id);
    EXPECT_EQ(live_notifications(), 1u);

    // Another version is another notice.
    announce("0.14.0", "O Oxlen 0.14.0 está disponível");
    EXPECT_NE(server.real.server_id("0.14.0"), first_id);
    EXPECT_EQ(live_notifications(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Activating a notice (its default action) raises the work window.
    GVariant* reply =
        call(kServer, kServerPath, "org.dunstproject.cmd0", "NotificationAction", g_variant_new("(u)", 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    EXPECT_TRUE(spin_until([&] { return raises == 1; }));
}

}  // namespace
}  // namespace travik::notifications
