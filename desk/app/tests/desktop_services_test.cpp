// travik-desk as a whole program among the desktop's services: on a virtual display and a private session
// bus (the test runs under dbus-run-session), with the test's own stand-ins for the notification server,
// the settings portal and the status area. The core drives the update notification and the quota item.
#include <gio/gio.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desk_process.h"
#include "test_bus_service.h"
#include "test_watcher.h"
#include "travik/tray/painter.h"
#include "travik/tray/quota.h"
#include "travik/tray/sni_status_area.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::expect_clean_end;
using testing::XDisplay;
using tray::testing_support::FakeNotificationServer;
using tray::testing_support::FakeSettingsPortal;
using tray::testing_support::TestWatcher;

std::optional<unsigned long> work_window(XDisplay& x) {
    for (const auto& window : x.titled("Oxlen")) {
        if (window.width == 1440 && window.height == 900)
            return window.id;
    }
    return std::nullopt;
}

// The program, started with the test's session bus and a core that sends `cues` once the gate opened the
// work window.
struct DesktopRun {
    explicit DesktopRun(const json& cues, std::function<void(DeskEnvironment&)> prepare = {}) {
        environment.use_test_session_bus();
        json scheduled = json::array();
        for (json cue : cues) {
            cue["after"] = "auth.restore";
            scheduled.push_back(std::move(cue));
        }
        environment.scenario({{"cues", scheduled}});
        if (prepare)
            prepare(environment);
        desk.emplace(environment);
    }

    ~DesktopRun() {
        if (desk && !desk->wait_exit(std::chrono::milliseconds(0))) {
            desk->signal(SIGTERM);
            EXPECT_EQ(desk->wait_exit(), 0) << desk->err();
            expect_clean_end(*desk);
        }
    }

    DeskEnvironment environment;
    std::optional<DeskProcess> desk;
};

// ---- Update notifications ------------------------------------------------------------------------------

TEST(UpdateNotification, ASlowNotificationServerLeavesTheWindowResponsive) {
    // A server that sits on every call until the window has shown it still answers.
    FakeNotificationServer server(FakeNotificationServer::Answers::when_released);
    XDisplay x;
    ASSERT_TRUE(x.open());
    DesktopRun run(json::array({{{"request",
                                  {{"method", "notification.announceUpdate"},
                                   {"params",
                                    {{"version", "0.13.0"},
                                     {"title", "Nova versão <disponível>"},
                                     {"body", "O Oxlen 0.13.0 está disponível & pronto"}}}}}}}));
    DeskProcess& desk = *run.desk;
    ASSERT_TRUE(desk.wait_for_out("[auth] the gate is on the main window\n")) << desk.out() << desk.err();
    std::optional<unsigned long> window;
    ASSERT_TRUE(testing::eventually([&] { return (window = work_window(x)).has_value(); }));

    // The shell has asked the server, which sits on its answer: the window still answers, before the shell
    // gives up on the server (a main thread that waited on the call would answer only after that).
    ASSERT_TRUE(testing::eventually([&] { return server.received() > 0; })) << desk.err();
    ASSERT_TRUE(x.answers_ping(*window, testing::kStepBound))
        << "the window did not answer a ping while the notification server sat on its answer";
    EXPECT_EQ(desk.err_lines("[notifications]"), std::vector<std::string>{})
        << "the window answered only once the shell had given up on the server";
    server.release();

    // The notification still arrives whole once the server answers.
    ASSERT_TRUE(testing::eventually([&] { return server.notices().size() == 1; })) << desk.err();
    const auto notice = server.notices().front();
    EXPECT_EQ(notice.application, "Oxlen");
    EXPECT_EQ(notice.replaces_id, 0u);
    EXPECT_EQ(notice.summary, "Nova versão <disponível>");
    EXPECT_EQ(notice.body, "O Oxlen 0.13.0 está disponível & pronto");
    EXPECT_EQ(notice.actions, (std::vector<std::string>{"default", "Abrir o Oxlen"}));
    EXPECT_EQ(desk.err_lines("[notifications]"), std::vector<std::string>{});
}

// ---- The quota item's palette --------------------------------------------------------------------------

const json kQuota = {{"state", "live"},
                     {"density", "full"},
                     {"slots", json::array({json{{"fillShare", 0.6}, {"band", "warn"}}})},
                     {"worstBand", "ok"},
                     {"percentLabel", "42%"},
                     {"tooltip", "Uso: 42%"},
                     {"accessibilityLabel", "cota"}};

// The item's image as a status area reads it (ARGB32, network order), painted with `palette`.
std::vector<std::uint8_t> expected_image(const tray::Palette& palette) {
    const tray::Canvas canvas =
        tray::paint_strip(tray::strip_paint_of(*tray::decode_menu_bar_quota(kQuota)), palette);
    tray::ItemImage image{canvas.width(), canvas.height(), canvas.rgba()};
    return tray::argb32_network_order(image);
}

// What the status area's host reads of the item registered under `item`: its IconPixmap's bytes.
std::vector<std::uint8_t> item_image(const std::string& item) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(bus);
    std::vector<std::uint8_t> out;
    if (reply == nullptr)
        return out;
    GVariant* pixmaps = nullptr;
    g_variant_get(reply, "(v)", &pixmaps);
    if (g_variant_n_children(pixmaps) == 1) {
        gint32 width = 0, height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        out.assign(data, data + size);
        g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
    g_variant_unref(reply);
    return out;
}

// Waits until the registered item shows `expected`.
bool item_shows(const TestWatcher& watcher, const std::vector<std::uint8_t>& expected) {
    return testing::eventually([&] {
        const auto items = watcher.items();
        return items.size() == 1 && item_image(items.front()) == expected;
    });
}

const json kApplyQuota = {{"request", {{"method", "tray.applyQuota"}, {"params", kQuota}}}};

TEST(QuotaItem, FollowsThePortalsColourSchemeAndRepaintsWhenItChanges) {
    TestWatcher watcher;
    FakeSettingsPortal portal(2);  // prefer light
    DesktopRun run(json::array({kApplyQuota}));
    EXPECT_TRUE(item_shows(watcher, expected_image(tray::kLightPalette))) << run.desk->err();
    EXPECT_GT(portal.reads(), 0);

    portal.set_color_scheme(1);  // prefer dark
    EXPECT_TRUE(item_shows(watcher, expected_image(tray::kDarkPalette))) << run.desk->err();
    portal.set_color_scheme(2);
    EXPECT_TRUE(item_shows(watcher, expected_image(tray::kLightPalette))) << run.desk->err();
}

// Without a portal (or one with no preference) GTK's dark-theme preference decides, as the user's GTK
// settings give it.
class QuotaItemWithoutAPortal : public ::testing::TestWithParam<bool> {};

TEST_P(QuotaItemWithoutAPortal, FollowsGtksDarkThemePreference) {
    const bool prefers_dark = GetParam();
    TestWatcher watcher;
    DesktopRun run(json::array({kApplyQuota}), [&](DeskEnvironment& environment) {
        const auto folder = environment.folder() / "config" / "gtk-3.0";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.ini")
            << "[Settings]\ngtk-application-prefer-dark-theme=" << (prefers_dark ? 1 : 0) << "\n";
    });
    EXPECT_TRUE(item_shows(watcher, expected_image(prefers_dark ? tray::kDarkPalette : tray::kLightPalette)))
        << run.desk->err();
}

INSTANTIATE_TEST_SUITE_P(Preferences, QuotaItemWithoutAPortal, ::testing::Values(false, true),
                         [](const auto& test_case) {
                             return test_case.param ? "PrefersDark" : "PrefersLight";
                         });

}  // namespace
}  // namespace travik::app
