// The quota item on a private session bus (the test runs under dbus-run-session) with a small watcher
// standing in for the desktop's status area. The item is driven the way the core drives it: through the
// method bodies of "tray.applyQuota" and "tray.setVisible".
#include "travik/tray/sni_status_area.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "test_watcher.h"
#include "travik/tray/menu_bar_item.h"

namespace travik::tray {
namespace {

using nlohmann::json;
using testing_support::spin_until;
using testing_support::TestWatcher;

json quota_params(const std::string& tooltip, const std::string& percent) {
    return json{{"state", "live"},
                {"density", "full"},
                {"slots", json::array({json{{"fillShare", 0.6}, {"band", "warn"}}})},
                {"worstBand", "warn"},
                {"percentLabel", percent},
                {"tooltip", tooltip},
                {"accessibilityLabel", "cota"}};
}

// A client of the item, as a status area host would be: its own connection, async calls whose replies
// arrive while the test spins the main context (which also serves the item).
class Host {
  public:
    Host() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~Host() {
        if (connection_ != nullptr)
            g_object_unref(connection_);
    }

    // Calls a method and waits for its reply (null on an error).
    GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        struct Reply {
            bool done = false;
            GVariant* value = nullptr;
        } reply;
        g_dbus_connection_call(
            connection_, name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
            10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                r->done = true;
            },
            &reply);
        EXPECT_TRUE(spin_until([&] { return reply.done; }));
        return reply.value;
    }

    GVariant* property(const std::string& item, const char* name) {
        GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    struct Pixmap {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> argb;
    };

    Pixmap icon(const std::string& item) {
        Pixmap pixmap;
        GVariant* value = property(item, "IconPixmap");
        if (value == nullptr)
            return pixmap;
        if (g_variant_n_children(value) == 1) {
            GVariant* bytes = nullptr;
            g_variant_get_child(value, 0, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
            gsize size = 0;
            const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
            pixmap.argb.assign(data, data + size);
            g_variant_unref(bytes);
        }
        g_variant_unref(value);
        return pixmap;
    }

    std::string tooltip_title(const std::string& item) {
        GVariant* value = property(item, "ToolTip");
        if (value == nullptr)
            return "<none>";
        const gchar* title = nullptr;
        g_variant_get_child(value, 2, "&s", &title);
        std::string out = title;
        g_variant_unref(value);
        return out;
    }

    bool has_owner(const std::string& name) {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", name.c_str()));
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

  private:
    GDBusConnection* connection_ = nullptr;
};

class QuotaItemOnTheBus : public testing::Test {
  protected:
    GlibMainThread main_thread;
    SniStatusArea area;
    std::vector<IconRect> toggles;
    int panel_hides = 0;
    MenuBarItem item{
        main_thread, area,
        MenuBarItem::Hooks{[] { return std::optional<Theme>(Theme::Light); },
                           [this](const IconRect& r) { toggles.push_back(r); }, [this] { ++panel_hides; }}};

    void apply(const json& params) {
        auto quota = decode_menu_bar_quota(params);
        ASSERT_TRUE(quota.ok()) << quota.error().message;
        item.apply(std::move(quota).value());
    }
    // One round trip on the process's shared session connection, which the item uses: every reply that
    // arrived on it before has been handed to the main context by the time this one is.
    void sync_with_the_item_connection() {
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(shared, nullptr);
        bool done = false;
        g_dbus_connection_call(
            shared, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply != nullptr)
                    g_variant_unref(reply);
                *static_cast<bool*>(data) = true;
            },
            &done);
        EXPECT_TRUE(spin_until([&] { return done; }));
        g_object_unref(shared);
    }

    void set_visible(bool visible) { item.set_visible(visible); }
};

TEST_F(QuotaItemOnTheBus, RegistersServesPixelsAndDisappears) {
    TestWatcher watcher;
    Host host;
    apply(quota_params("Claude: 42% usado", "42%"));
    ASSERT_TRUE(spin_until([&] { return watcher.items().size() == 1; }));
    const std::string name = watcher.items()[0];
    EXPECT_EQ(name, area.bus_name());
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u);

    GVariant* id = host.property(name, "Id");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(g_variant_get_string(id, nullptr), "oxlen-quota");
    g_variant_unref(id);
    EXPECT_EQ(host.tooltip_title(name), "Claude: 42% usado");

    // The pixels are the painter's, as ARGB in network byte order.
    const auto expected =
        paint_strip(strip_paint_of(*decode_menu_bar_quota(quota_params("", "42%"))), kLightPalette);
    auto first = host.icon(name);
    ASSERT_EQ(first.width, static_cast<int>(expected.width()));
    ASSERT_EQ(first.height, 54);
    ItemImage expected_image{expected.width(), expected.height(), expected.rgba()};
    EXPECT_EQ(first.argb, argb32_network_order(expected_image));
    const std::size_t corner = (10 * expected.width() + 30) * 4;  // inside the badge fill
    EXPECT_EQ(first.argb[corner], expected.rgba()[corner + 3]);
    EXPECT_EQ(first.argb[corner + 1], expected.rgba()[corner]);

    // A new quota changes the pixels and the tooltip of the same item.
    apply(quota_params("Claude: 87% usado", "87%"));
    ASSERT_TRUE(spin_until([&] { return host.icon(name).argb != first.argb; }));
    EXPECT_EQ(host.tooltip_title(name), "Claude: 87% usado");
    EXPECT_EQ(watcher.items(), std::vector<std::string>{name});
    EXPECT_EQ(watcher.registrations(), 1);

    // Hiding removes it: the watcher sees its name go, and the panel was hidden first.
    set_visible(false);
    ASSERT_TRUE(spin_until([&] { return watcher.items().empty(); }));
    EXPECT_FALSE(host.has_owner(name));
    EXPECT_EQ(panel_hides, 1);

    // Shown again, it comes back with the next quota, under a new name.
    set_visible(true);
    apply(quota_params("de volta", "10%"));
    ASSERT_TRUE(spin_until([&] { return watcher.items().size() == 1; }));
    EXPECT_NE(watcher.items()[0], name);
    EXPECT_EQ(host.tooltip_title(watcher.items()[0]), "de volta");
}

TEST_F(QuotaItemOnTheBus, ActivationTogglesThePanelAtThatPoint) {
    TestWatcher watcher;
    Host host;
    apply(quota_params("t", "1%"));
    ASSERT_TRUE(spin_until([&] { return watcher.items().size() == 1; }));
    const std::string name = watcher.items()[0];

    for (const char* method : {"SecondaryActivate", "ContextMenu", "Activate"}) {
        GVariant* reply = host.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                    g_variant_new("(ii)", 1700, 12));
        ASSERT_NE(reply, nullptr) << method;
        g_variant_unref(reply);
    }
    ASSERT_EQ(toggles.size(), 1u);
    const auto* position = std::get_if<PhysicalPosition>(&toggles[0].position);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->x, 1700);
    EXPECT_EQ(position->y, 12);
}

TEST_F(QuotaItemOnTheBus, WaitsForAWatcherThatAppearsLater) {
    testing::internal::CaptureStdout();
    apply(quota_params("t", "5%"));
    Host host;
    ASSERT_TRUE(spin_until([&] { return !area.bus_name().empty() && host.has_owner(area.bus_name()); }));
    // The item learns that no watcher exists from a reply on its own connection; two further round
    // trips on that connection make sure the news has been handled.
    sync_with_the_item_connection();
    sync_with_the_item_connection();
    apply(quota_params("t", "6%"));
    sync_with_the_item_connection();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[tray] the quota item is not shown: no status area runs on the session bus (nothing owns "
              "org.kde.StatusNotifierWatcher)\n");

    TestWatcher watcher;
    ASSERT_TRUE(spin_until([&] { return watcher.items().size() == 1; }));
    EXPECT_EQ(watcher.items()[0], area.bus_name());
}

TEST(QuotaItemWithoutBus, NotesOnceAndKeepsGoing) {
    // No session bus at all: no address, no display to autolaunch one, an empty runtime folder.
    const auto runtime =
        std::filesystem::temp_directory_path() / ("travik-tray-nobus-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    GlibMainThread main_thread;
    SniStatusArea area;
    MenuBarItem item{main_thread, area, {}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const char* percent : {"1%", "2%", "3%"}) {
        auto quota = decode_menu_bar_quota(quota_params("t", percent));
        ASSERT_TRUE(quota.ok());
        item.apply(std::move(quota).value());
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(area.has_item());
    item.set_visible(false);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("[tray] the quota item is not shown: there is no session bus (", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(area.has_item());
    std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace travik::tray
