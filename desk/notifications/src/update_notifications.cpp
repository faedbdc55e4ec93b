#include "travik/notifications/update_notifications.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "travik/base/diagnostics.h"
#include "travik/handlers/params.h"

namespace travik::notifications {
namespace {

constexpr const char* kNotPosted = "[notifications] the update notification was not posted: {}";

std::string error_text(GError* error) {
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Whether the desktop's notification server interprets markup in the texts it shows. Starts the server
// through D-Bus activation when it is not running yet.
Result<bool> server_reads_markup() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr)
        return Error{error_text(error)};
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                                    G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr)
        return Error{error_text(error)};
    bool markup = false;
    GVariantIter* caps = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &caps);
    while (g_variant_iter_next(caps, "&s", &cap))
        markup = markup || std::string_view(cap) == "body-markup";
    g_variant_iter_free(caps);
    g_variant_unref(reply);
    return markup;
}

}  // namespace

Result<UpdateAnnouncement> decode_update_announcement(const nlohmann::json& params) {
    using handlers::params::Field;
    UpdateAnnouncement announcement;
    const auto text = [](std::string& target) {
        return [&target](const nlohmann::json& value) -> Result<void> {
            target = TRAVIK_TRY(handlers::params::read_string(value));
            return {};
        };
    };
    TRAVIK_TRY(handlers::params::read_struct(params, "UpdateAnnouncement",
                                          {
                                              Field{"version", handlers::params::Presence::Required, text(announcement.version)},
                                              Field{"title", handlers::params::Presence::Required, text(announcement.title)},
                                              Field{"body", handlers::params::Presence::Required, text(announcement.body)},
                                          }));
    return announcement;
}

Result<nlohmann::json> handle_announce_update(
    const nlohmann::json& params, const std::function<void(UpdateAnnouncement)>& announce_update) {
    auto announcement = decode_update_announcement(params);
    if (!announcement.ok())
        return Error{handlers::params::unreadable_parameters(announcement.error())};
    announce_update(std::move(announcement).value());
    return nlohmann::json(nullptr);
}

std::string notification_identifier(std::string_view version) {
    return "oxlen-update-" + std::string(version);
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Decision decide(int authorization_status) {
    switch (authorization_status) {
        case 0:
            return Decision::AskPermission;
        case 2:
        case 3:
        case 4:
            return Decision::Post;
        default:
            return Decision::Refuse;
    }
}

void DesktopPermission::query_status(std::function<void(int)> done) {
    done(2);
}

void DesktopPermission::request(std::function<void(bool)> done) {
    done(true);
}

// ---- libnotify ---------------------------------------------------------------------------------------

struct LibnotifyServer::Shown {
    NotifyNotification* notification = nullptr;
    std::function<void()> on_activate;
};

LibnotifyServer::LibnotifyServer(std::string application_name)
    : application_name_(std::move(application_name)) {}

LibnotifyServer::~LibnotifyServer() {
    for (auto& [identifier, shown] : shown_) {
        g_object_unref(shown->notification);
        delete shown;
    }
}

int LibnotifyServer::server_id(std::string_view version) const {
    const auto it = shown_.find(notification_identifier(version));
    if (it == shown_.end())
        return 0;
    gint id = 0;
    g_object_get(it->second->notification, "id", &id, nullptr);
    return id;
}

Result<void> LibnotifyServer::post(const UpdateAnnouncement& announcement,
                                   std::function<void()> on_activate) {
    if (!notify_is_initted() && !notify_init(application_name_.c_str())) {
        return make_error("the notification library could not start");
    }
    // Ask the server for its capabilities first, over the session bus directly: it tells whether the
    // server reads markup, and when the bus or the server is missing it gives a clear reason without
    // libnotify's own warnings.
    const auto reads_markup = server_reads_markup();
    if (!reads_markup.ok())
        return reads_markup.error();
    const bool markup = *reads_markup;
    const std::string title = markup ? escape_markup(announcement.title) : announcement.title;
    const std::string body = markup ? escape_markup(announcement.body) : announcement.body;

    const std::string identifier = notification_identifier(announcement.version);
    auto it = shown_.find(identifier);
    const bool fresh = it == shown_.end();
    Shown* shown = nullptr;
    if (fresh) {
        shown = new Shown{notify_notification_new(title.c_str(), body.c_str(), nullptr), {}};
        notify_notification_add_action(
            shown->notification, "default", "Abrir o Oxlen",
            [](NotifyNotification*, char*, gpointer data) {
                auto* target = static_cast<Shown*>(data);
                if (target->on_activate)
                    target->on_activate();
            },
            shown, nullptr);
    } else {
        shown = it->second;
        notify_notification_update(shown->notification, title.c_str(), body.c_str(), nullptr);
    }
    shown->on_activate = std::move(on_activate);

    // Showing the same object again carries its server id, so the server replaces the earlier notice.
    GError* error = nullptr;
    if (!notify_notification_show(shown->notification, &error)) {
        std::string message = error != nullptr ? error->message : "the notification server did not answer";
        g_clear_error(&error);
        if (fresh) {
            g_object_unref(shown->notification);
            delete shown;
        }
        return Error{std::move(message)};
    }
    if (fresh)
        shown_.emplace(identifier, shown);
    return {};
}

// ---- The flow ----------------------------------------------------------------------------------------

UpdateNotifier::UpdateNotifier(tray::MainThread& main_thread, PermissionSource& permission,
                               NotificationServer& server, std::function<void()> raise_work_window)
    : main_thread_(main_thread),
      permission_(permission),
      server_(server),
      raise_work_window_(std::move(raise_work_window)) {}

void UpdateNotifier::announce(UpdateAnnouncement announcement) {
    auto posted =
        main_thread_.post([this, announcement = std::move(announcement)] { post_step(announcement); });
    if (!posted.ok())
        warn(kNotPosted, posted.error().message);
}

void UpdateNotifier::post_step(const UpdateAnnouncement& announcement) {
    if (!main_thread_.is_current()) {
        warn(kNotPosted, "the notification centre may only be touched from the main thread");
        return;
    }
    permission_.query_status([this, announcement](int status) {
        // A step that cannot reach the main thread is dropped without a line.
        (void)main_thread_.post([this, announcement, status] { decision_step(announcement, status); });
    });
}

void UpdateNotifier::decision_step(const UpdateAnnouncement& announcement, int status) {
    switch (decide(status)) {
        case Decision::AskPermission:
            permission_.request([this, announcement](bool granted) {
                if (!granted) {
                    warn(
                        "[notifications] the notification permission was declined; the update is announced "
                        "in the window only");
                    return;
                }
                (void)main_thread_.post([this, announcement] { post_request(announcement); });
            });
            return;
        case Decision::Refuse:
            warn(
                "[notifications] notifications are not authorised for this app; the update is announced in "
                "the window only");
            return;
        case Decision::Post:
            post_request(announcement);
            return;
    }
}

void UpdateNotifier::post_request(const UpdateAnnouncement& announcement) {
    auto posted = server_.post(announcement, [this] {
        if (raise_work_window_)
            raise_work_window_();
    });
    if (!posted.ok())
        warn(kNotPosted, posted.error().message);
}

}  // namespace travik::notifications
