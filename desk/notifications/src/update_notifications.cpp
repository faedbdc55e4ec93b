/*
 * Decodes update announcements from JSON and posts them as desktop notifications over D-Bus to the
 * freedesktop notification server. UpdateNotifier moves an announcement onto the main thread, asks
 * the PermissionSource for a status, maps it with decide(), and may request permission before
 * handing the announcement to a NotificationServer. DesktopNotificationServer keeps a queue in a
 * shared State and runs one post at a time: connect to the session bus once, subscribe to
 * ActionInvoked, ask GetCapabilities, then call Notify. It records the server's id per version, so
 * a repeat replaces the earlier notice and a default-action click runs the stored callback. Each
 * asynchronous step holds a reference to the state, and the destructor cancels pending calls so
 * late replies are dropped.
 */
#include "travik/notifications/update_notifications.h"

#include <gio/gio.h>

#include <deque>
#include <memory>
#include <utility>

#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"

namespace travik::notifications {
namespace {

// Format string for warn(); the {} receives the reason, either an error message or the
// wrong-thread text.
constexpr const char* kNotPosted = "[notifications] the update notification was not posted: {}";

// Takes ownership of the error and frees it, so the caller must not touch it afterwards; for a
// remote D-Bus error the remote-name prefix is stripped first, leaving only the server's message.
std::string error_text(GError* error) {
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

}  // namespace

// All three fields are required strings; a missing or mistyped field makes TRAVIK_TRY return
// read_struct's error, so a partly filled announcement is never returned.
Result<UpdateAnnouncement> decode_update_announcement(const nlohmann::json& params) {
    using json_fields::Field;
    using json_fields::into;
    constexpr auto kRequired = json_fields::Presence::Required;
    UpdateAnnouncement announcement;
    TRAVIK_TRY(json_fields::read_struct(
        params, "struct UpdateAnnouncement",
        {
            Field{"version", kRequired, into(announcement.version, json_fields::read_string)},
            Field{"title", kRequired, into(announcement.title, json_fields::read_string)},
            Field{"body", kRequired, into(announcement.body, json_fields::read_string)},
        }));
    return announcement;
}

// The key under which the server's ids are stored: a fixed prefix plus the version, so every
// announcement of one version shares one key, and an empty version yields the bare prefix.
std::string notification_identifier(std::string_view version) {
    return "oxlen-update-" + std::string(version);
}

// Escapes only &, < and >; quotes and multi-byte UTF-8 bytes are copied unchanged, so "a<b & c"
// becomes "a&lt;b &amp; c", and an existing "&amp;" is escaped again to "&amp;amp;".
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

// 0 leads to a permission request, 2 to 4 lead to posting, and every other value, including 1, 5
// and negatives, refuses.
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

// Answers synchronously with 2, which decide() turns into Post, so request() is never reached
// through this source.
void DesktopPermission::query_status(std::function<void(int)> done) {
    done(2);
}

void DesktopPermission::request(std::function<void(bool)> done) {
    done(true);
}

// ---- The desktop's notification server ---------------------------------------------------------------

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
// Milliseconds allowed for GetCapabilities; the Notify call passes -1 and uses the default timeout
// instead.
constexpr int kCapabilitiesTimeoutMs = 10000;

// A reply of a D-Bus call, or its error; it keeps a reference to the reply until it goes.
struct CallReply {
    GVariant* value = nullptr;
    GError* error = nullptr;
    // Frees whichever of the two is set; replied() moves the error out with std::exchange so it is
    // not freed a second time here.
    ~CallReply() {
        if (value != nullptr)
            g_variant_unref(value);
        if (error != nullptr)
            g_error_free(error);
    }
};

}  // namespace

// Owned through shared_ptr so that a reply arriving after the DesktopNotificationServer is
// destroyed still finds live memory to check gone() on.
struct DesktopNotificationServer::State : std::enable_shared_from_this<State> {
    struct Post {
        UpdateAnnouncement announcement;
        std::function<void()> on_activate;
        std::function<void(Result<void>)> done;
    };

    std::string application_name;
    // Created with the state and cancelled only by the server's destructor; gone() reads it and
    // every D-Bus call is tied to it.
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    // 0 means no subscription, which stop_listening relies on to unsubscribe at most once.
    guint action_subscription = 0;
    // The first post is the one in flight; the others wait their turn.
    std::deque<Post> posts;
    // Set by start_next and cleared by finish, so a second post cannot start while the front one
    // waits for a reply.
    bool in_flight = false;
    std::map<std::string, std::uint32_t, std::less<>> ids;       // the server's ids, by identifier
    // Holds only the latest id per version; on_notified erases the previous id when the server
    // hands out a different one.
    std::map<std::uint32_t, std::function<void()>> activations;  // by the server's id

    // Unsubscribing comes before dropping the connection, since unsubscribing needs it.
    ~State() {
        stop_listening();
        if (connection != nullptr)
            g_object_unref(connection);
        g_object_unref(cancellable);
    }

    void stop_listening() {
        if (action_subscription != 0)
            g_dbus_connection_signal_unsubscribe(connection, action_subscription);
        action_subscription = 0;
    }

    // Each asynchronous step carries a reference to the state, so the state outlives every reply.
    gpointer hold() { return new std::shared_ptr<State>(shared_from_this()); }
    static std::shared_ptr<State> take(gpointer held) {
        std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(held));
        return *owned;
    }

    // The first post reaches the bus; later posts reuse the connection and go straight to
    // GetCapabilities.
    void start_next() {
        if (in_flight || posts.empty())
            return;
        in_flight = true;
        if (connection != nullptr) {
            ask_capabilities();
            return;
        }
        // The session bus is reached without blocking as well: connecting may mean launching it.
        g_bus_get(G_BUS_TYPE_SESSION, cancellable, &State::on_bus, hold());
    }

    // Requires a non-empty queue. The post is popped and in_flight cleared before done runs, so a
    // post queued from inside done lands behind the queue and start_next then picks up whatever is
    // next.
    void finish(Result<void> outcome) {
        Post post = std::move(posts.front());
        posts.pop_front();
        in_flight = false;
        if (post.done)
            post.done(std::move(outcome));
        start_next();
    }

    // Whether the server object is gone: its calls were cancelled, and whatever still arrives is dropped.
    bool gone() const { return g_cancellable_is_cancelled(cancellable); }

    // Whether a call's reply is there to be read. A failure is handed on as the post's outcome; after the
    // server object is gone, whatever still arrives is dropped.
    bool replied(CallReply& reply) {
        // After cancellation the destructor may already have emptied the queue, so finish must not
        // run.
        if (gone())
            return false;
        if (reply.value != nullptr)
            return true;
        GError* error = std::exchange(reply.error, nullptr);
        finish(Error{error_text(error)});
        return false;
    }

    // On cancellation the connection or error is released and nothing else is touched. On failure
    // the post finishes with the error; the connection stays null, so the next queued post tries
    // the bus again and fails or succeeds on its own.
    static void on_bus(GObject*, GAsyncResult* result, gpointer held) {
        auto self = take(held);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (self->gone()) {
            if (bus != nullptr)
                g_object_unref(bus);
            if (error != nullptr)
                g_error_free(error);
            return;
        }
        if (bus == nullptr) {
            self->finish(Error{error_text(error)});
            return;
        }
        self->connection = bus;
        // The state is passed as a raw pointer, valid only while subscribed; both the server's
        // destructor and State's destructor call stop_listening.
        self->action_subscription = g_dbus_connection_signal_subscribe(
            bus, kServerName, kServerName, "ActionInvoked", kServerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &State::on_action, self.get(), nullptr);
        self->ask_capabilities();
    }

    // Whether the server reads markup decides how the texts are written; asking also starts the server
    // through D-Bus activation when it is not running yet.
    void ask_capabilities() {
        g_dbus_connection_call(connection, kServerName, kServerPath, kServerName, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs,
                               cancellable, &State::on_capabilities, hold());
    }

    // markup ends true if any entry equals "body-markup"; for ["body", "body-markup"] it is true,
    // for ["body"] false.
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer held) {
        auto self = take(held);
        CallReply reply;
        reply.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &reply.error);
        if (!self->replied(reply))
            return;
        bool markup = false;
        GVariantIter* capabilities = nullptr;
        const gchar* capability = nullptr;
        // "&s" borrows each string from the reply, which stays alive until the function returns.
        g_variant_get(reply.value, "(as)", &capabilities);
        while (g_variant_iter_next(capabilities, "&s", &capability))
            markup = markup || std::string_view(capability) == "body-markup";
        g_variant_iter_free(capabilities);
        self->notify(markup);
    }

    void notify(bool markup) {
        const UpdateAnnouncement& announcement = posts.front().announcement;
        // Texts are escaped only for a markup-reading server; a plain-text server would show the
        // entities literally.
        const std::string title = markup ? escape_markup(announcement.title) : announcement.title;
        const std::string body = markup ? escape_markup(announcement.body) : announcement.body;
        // The earlier notification of the same version is replaced rather than joined by a second one.
        const auto earlier = ids.find(notification_identifier(announcement.version));
        // 0 asks the server for a new notification instead of replacing one.
        const std::uint32_t replaces = earlier == ids.end() ? 0 : earlier->second;

        // Actions come in id–label pairs; "default" is the id on_action reacts to when the notice
        // itself is activated.
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Abrir o Oxlen");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Notify arguments in order: application name, id to replace, empty icon, summary, body,
        // actions, empty hints, and -1 for the server's own expiry.
        g_dbus_connection_call(connection, kServerName, kServerPath, kServerName, "Notify",
                               g_variant_new("(susssasa{sv}i)", application_name.c_str(), replaces, "",
                                             title.c_str(), body.c_str(), &actions, &hints, -1),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               &State::on_notified, hold());
    }

    // Records the returned id under the version's key. If a repeat of version "1" was remembered
    // as 7 and the server returns 9, activation 7 is erased; if it returns 7 again, the callback
    // is simply overwritten.
    static void on_notified(GObject* source, GAsyncResult* result, gpointer held) {
        auto self = take(held);
        CallReply reply;
        reply.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &reply.error);
        if (!self->replied(reply))
            return;
        guint32 id = 0;
        g_variant_get(reply.value, "(u)", &id);
        Post& post = self->posts.front();
        auto& known = self->ids[notification_identifier(post.announcement.version)];
        if (known != 0 && known != id)
            self->activations.erase(known);
        known = id;
        self->activations[id] = std::move(post.on_activate);
        self->finish({});
    }

    // Runs on the connection's main context; actions other than "default", and ids this state
    // never recorded, are ignored.
    static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (std::string_view(action) != "default")
            return;
        const auto found = self->activations.find(id);
        if (found != self->activations.end() && found->second)
            found->second();
    }
};

DesktopNotificationServer::DesktopNotificationServer(std::string application_name)
    : state_(std::make_shared<State>()) {
    state_->application_name = std::move(application_name);
}

// Clearing the queue means no pending done runs, and clearing activations drops callbacks that
// capture the caller.
DesktopNotificationServer::~DesktopNotificationServer() {
    // Replies still on their way find the calls cancelled and leave the state alone; no activation
    // reaches a caller that is gone.
    g_cancellable_cancel(state_->cancellable);
    state_->stop_listening();
    state_->posts.clear();
    state_->activations.clear();
}

// Queues the post and starts it at once if nothing is in flight; done runs only after at least one
// asynchronous reply, never from inside this call.
void DesktopNotificationServer::post(const UpdateAnnouncement& announcement,
                                     std::function<void()> on_activate,
                                     std::function<void(Result<void>)> done) {
    state_->posts.push_back({announcement, std::move(on_activate), std::move(done)});
    state_->start_next();
}

// Returns 0 for a version never posted successfully; the server's unsigned id is cast to int.
int DesktopNotificationServer::server_id(std::string_view version) const {
    const auto found = state_->ids.find(notification_identifier(version));
    return found == state_->ids.end() ? 0 : static_cast<int>(found->second);
}

// ---- The flow ----------------------------------------------------------------------------------------

UpdateNotifier::UpdateNotifier(tray::MainThread& main_thread, PermissionSource& permission,
                               NotificationServer& server, std::function<void()> raise_work_window)
    : main_thread_(main_thread),
      permission_(permission),
      server_(server),
      raise_work_window_(std::move(raise_work_window)) {}

// Callable from any thread; only the hand-off to the main thread happens here, and a failed
// hand-off is logged with its reason.
void UpdateNotifier::announce(UpdateAnnouncement announcement) {
    auto posted =
        main_thread_.post([this, announcement = std::move(announcement)] { post_step(announcement); });
    if (!posted.ok())
        warn(kNotPosted, posted.error().message);
}

// query_status may answer on another thread, so the decision is posted back to the main thread.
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

// Post goes straight to post_request because this step already runs on the main thread; a granted
// request is posted back first, since its answer may come from elsewhere.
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

// A click runs raise_work_window_ only if one was given; a successful post is silent, and a failed
// one logs its reason.
void UpdateNotifier::post_request(const UpdateAnnouncement& announcement) {
    server_.post(
        announcement,
        [this] {
            if (raise_work_window_)
                raise_work_window_();
        },
        [](Result<void> posted) {
            if (!posted.ok())
                warn(kNotPosted, posted.error().message);
        });
}

}  // namespace travik::notifications
