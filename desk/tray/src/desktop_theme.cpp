/*
 * Tracks whether the desktop prefers a light or dark theme and calls a callback when that answer
 * changes. GTK's prefer-dark setting is read at once and watched through its change notification,
 * while the session bus is fetched asynchronously to read and watch the freedesktop portal's
 * color-scheme. A portal answer of dark or light overrides GTK; any other portal value, or no
 * portal, leaves the choice to GTK. All state lives in one shared State, so pending asynchronous
 * callbacks keep it alive after the DesktopTheme is destroyed; destruction cancels those calls and
 * disconnects the signals.
 */
#include "travik/tray/desktop_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace travik::tray {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The portal's color-scheme values that decide the theme; any other value leaves the choice to
// GTK.
constexpr std::uint32_t kPrefersDark = 1;
constexpr std::uint32_t kPrefersLight = 2;

// The colour scheme inside a portal value. "Read" answers it wrapped in one more variant than "ReadOne"
// and the change signal do; every wrapping is taken off.
std::optional<std::uint32_t> scheme_of(GVariant* value) {
    // Takes its own reference so each layer, including the caller's value, is unreffed the same
    // way without dropping the caller's reference.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<std::uint32_t> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return scheme;
}

}  // namespace

// Shared between the DesktopTheme and each pending asynchronous call, each of which holds a
// heap-allocated shared_ptr copy, so the State lives until the last of them finishes.
struct DesktopTheme::State {
    std::function<void()> on_change;
    // Set only from the portal's reply or change signal; nullopt or a value other than dark or
    // light means GTK decides.
    std::optional<std::uint32_t> portal_scheme;
    // The theme last reported, so on_change fires only on a real change; it starts as the value at
    // construction, which is therefore never announced.
    std::optional<Theme> announced;
    GtkSettings* settings = nullptr;
    gulong settings_handler = 0;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    guint subscription = 0;

    ~State() {
        stop();
        if (connection != nullptr)
            g_object_unref(connection);
        g_object_unref(cancellable);
    }

    // May run twice (from the DesktopTheme's destructor and from ~State); the GTK handler and the
    // bus subscription hold a raw State pointer, so they are disconnected here, and cancelling
    // makes late bus and Read replies leave the state alone.
    void stop() {
        g_cancellable_cancel(cancellable);
        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe(connection, subscription);
        subscription = 0;
        if (settings != nullptr) {
            g_signal_handler_disconnect(settings, settings_handler);
            g_object_unref(settings);
        }
        settings = nullptr;
    }

    // Example: portal scheme 1 gives Dark whatever GTK says; no portal answer and GTK prefer-dark
    // TRUE gives Dark; no portal answer and no GTK settings gives nullopt.
    std::optional<Theme> current() const {
        if (portal_scheme == kPrefersDark)
            return Theme::Dark;
        if (portal_scheme == kPrefersLight)
            return Theme::Light;
        if (settings == nullptr)
            return std::nullopt;
        gboolean dark = FALSE;
        g_object_get(settings, kPreferDark, &dark, nullptr);
        return dark ? Theme::Dark : Theme::Light;
    }

    void announce_if_changed() {
        const auto now = current();
        if (now == announced)
            return;
        announced = now;
        if (on_change)
            on_change();
    }

    static void on_gtk_setting(GObject*, GParamSpec*, gpointer data) {
        static_cast<State*>(data)->announce_if_changed();
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer held) {
        // Takes ownership of the heap shared_ptr passed as user data; it is freed on every return
        // unless released to the next call.
        std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(held));
        State& self = **owned;
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (bus == nullptr)
            return;  // no session bus: GTK's preference stands
        // A connection that arrives after stop is dropped instead of subscribing on a State being
        // torn down.
        if (g_cancellable_is_cancelled(self.cancellable)) {
            g_object_unref(bus);
            return;
        }
        self.connection = bus;
        // Subscribing before the Read means a change sent between the reply and the subscription
        // is not missed; the appearance namespace is matched as the signal's first argument.
        self.subscription = g_dbus_connection_signal_subscribe(
            bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
            G_DBUS_SIGNAL_FLAGS_NONE, &State::on_setting_changed, &self, nullptr);
        // The shared_ptr copy is handed on to the Read call, so it lives on into on_read.
        g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                               g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, self.cancellable, &State::on_read,
                               owned.release());
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer held) {
        std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(held));
        State& self = **owned;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A cancelled call also finishes with a null reply, so this return covers teardown too.
        if (reply == nullptr)
            return;  // no portal, or one without the setting: GTK's preference stands
        if (!g_cancellable_is_cancelled(self.cancellable)) {
            GVariant* value = g_variant_get_child_value(reply, 0);
            self.portal_scheme = scheme_of(value);
            g_variant_unref(value);
            self.announce_if_changed();
        }
        g_variant_unref(reply);
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // "&s" borrows the strings from parameters, while "@v" yields a new reference to the
        // value, released below.
        g_variant_get(parameters, "(&s&s@v)", &space, &key, &value);
        // Other keys in the appearance namespace are ignored.
        if (std::string_view(space) == kAppearance && std::string_view(key) == kColorScheme) {
            self->portal_scheme = scheme_of(value);
            self->announce_if_changed();
        }
        g_variant_unref(value);
    }
};

DesktopTheme::DesktopTheme(std::function<void()> on_change) : state_(std::make_shared<State>()) {
    state_->on_change = std::move(on_change);
    // GTK's settings exist only once GTK has a display; a run without one has no preference to follow.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        state_->settings = GTK_SETTINGS(g_object_ref(settings));
        // Passes a raw State pointer; stop disconnects this handler when the DesktopTheme is
        // destroyed.
        state_->settings_handler = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                                    G_CALLBACK(&State::on_gtk_setting), state_.get());
    }
    // Records the starting theme without announcing it; only later changes call on_change.
    state_->announced = state_->current();
    // The bus lookup holds its own shared_ptr copy, so the State outlives the DesktopTheme while
    // this call is pending.
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable, &State::on_bus, new std::shared_ptr<State>(state_));
}

DesktopTheme::~DesktopTheme() {
    // Stops callbacks now; the State itself is freed when the last pending asynchronous call drops
    // its copy.
    state_->stop();
}

std::optional<Theme> DesktopTheme::current() const {
    return state_->current();
}

}  // namespace travik::tray
