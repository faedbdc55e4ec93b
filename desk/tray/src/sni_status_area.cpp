/*
 * Publishes a tray item on the D-Bus session bus through GIO, using the StatusNotifierItem
 * protocol. SniStatusArea is a thin handle over a shared Impl, which holds the item's image,
 * tooltip, event handler and all bus state. create_item exports the object at /StatusNotifierItem,
 * claims a name unique to this process and item, and watches for the watcher's name. Registration
 * with the watcher happens only after the name is acquired and a watcher is present, and it is
 * repeated when a new watcher appears. Hosts read the item's properties through on_get_property,
 * and clicks arrive as method calls that become ItemEvents. remove_item and destruction undo the
 * bus set-up, and reasons the item is not shown are logged at most once per process.
 */
#include "travik/tray/sni_status_area.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "travik/base/diagnostics.h"

namespace travik::tray {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The introspection XML is parsed on the first call and kept for the rest of the program;
// interface 0 is the only interface it declares.
GDBusInterfaceInfo* item_interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// Each item served under its own name, so a name still being released by a removed item never blocks
// the next one.
std::atomic<unsigned> name_counter{0};

// An empty a(iiay) array, used by pixmap properties that carry no image.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Builds a single pixmap entry holding width, height and ARGB bytes; an image with zero width or
// height gives an empty array instead.
GVariant* pixmaps_of(const ItemImage& image) {
    if (image.width == 0 || image.height == 0)
        return empty_pixmaps();
    const auto argb = argb32_network_order(image);
    // g_variant_new_fixed_array copies the bytes, so argb can be freed when this function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* entry =
        g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

}  // namespace

// Reorders each 4-byte RGBA pixel as A, R, G, B; for example, (0x10, 0x20, 0x30, 0xFF) becomes
// (0xFF, 0x10, 0x20, 0x30). Trailing bytes that do not make a full pixel are left as zero.
std::vector<std::uint8_t> argb32_network_order(const ItemImage& image) {
    std::vector<std::uint8_t> argb(image.rgba.size());
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    return argb;
}

// Impl is held in a shared_ptr so that the asynchronous register reply can hold a weak reference;
// the other GIO callbacks receive this as a raw pointer.
struct SniStatusArea::Impl : std::enable_shared_from_this<SniStatusArea::Impl> {
    std::string id;
    std::string title;

    // Set by create_item and cleared by remove_item; it is independent of whether the bus set-up
    // succeeded.
    bool exists = false;
    ItemImage image;
    std::string tooltip;
    ItemEventHandler on_event;

    // The session connection is opened once, survives remove_item and create_item, and is released
    // only in the destructor.
    GDBusConnection* connection = nullptr;
    // Sticky after a failed connection, so a missing session bus is tried only once per Impl.
    bool bus_unavailable = false;
    // A value of 0 means the export, the name or the watch is not held.
    guint object_id = 0;
    guint owner_id = 0;
    guint watch_id = 0;
    std::string bus_name;
    // The three flags that gate register_with_watcher; registered also blocks duplicate
    // registration calls.
    bool name_acquired = false;
    bool watcher_present = false;
    bool registered = false;
    // Cancels a pending register call in leave_bus; while it is null, registration is refused.
    GCancellable* cancellable = nullptr;

    // leave_bus runs before the unref because unregistering the object still needs the connection.
    ~Impl() {
        leave_bus();
        if (connection != nullptr)
            g_object_unref(connection);
    }

    // Why the item is not shown, written once per process: the reasons follow from the desktop's set-up
    // and do not change while the program runs, so repeating them would only add noise.
    void note_not_shown(const std::string& why) {
        static std::atomic<bool> noted_in_process{false};
        if (noted_in_process.exchange(true))
            return;
        note("[tray] the quota item is not shown: {}", why);
    }

    bool connect() {
        if (connection != nullptr)
            return true;
        if (bus_unavailable)
            return false;
        GError* error = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (connection == nullptr) {
            bus_unavailable = true;
            note_not_shown(fmt::format("there is no session bus ({})", error->message));
            g_error_free(error);
            return false;
        }
        return true;
    }

    // If the export fails, no name or watch is set up. The bus name combines the pid with a
    // process-wide counter. DO_NOT_QUEUE makes a name that is already taken fail at once through
    // on_name_lost, instead of waiting in a queue.
    void enter_bus() {
        if (!connect())
            return;
        static const GDBusInterfaceVTable vtable = {
            &Impl::on_method_call, &Impl::on_get_property, nullptr, {}};
        GError* error = nullptr;
        object_id = g_dbus_connection_register_object(connection, kItemPath, item_interface_info(), &vtable,
                                                      this, nullptr, &error);
        if (object_id == 0) {
            note_not_shown(
                fmt::format("the item could not be exported on the session bus ({})", error->message));
            g_error_free(error);
            return;
        }
        cancellable = g_cancellable_new();
        bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++name_counter);
        owner_id =
            g_bus_own_name_on_connection(connection, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                         &Impl::on_name_acquired, &Impl::on_name_lost, this, nullptr);
        watch_id = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &Impl::on_watcher_appeared, &Impl::on_watcher_vanished,
                                                  this, nullptr);
    }

    // The cancellable is cancelled first, so a pending register reply ends as cancelled; then the
    // watch, the name and the object are dropped and the flags reset. The connection is kept.
    void leave_bus() {
        if (cancellable != nullptr) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
            cancellable = nullptr;
        }
        if (watch_id != 0)
            g_bus_unwatch_name(watch_id);
        if (owner_id != 0)
            g_bus_unown_name(owner_id);
        if (object_id != 0)
            g_dbus_connection_unregister_object(connection, object_id);
        watch_id = owner_id = object_id = 0;
        bus_name.clear();
        name_acquired = watcher_present = registered = false;
    }

    // Does nothing unless the object is exported; a null destination broadcasts the signal, and
    // hosts then read the changed property again.
    void emit(const char* signal) {
        if (object_id == 0)
            return;
        g_dbus_connection_emit_signal(connection, nullptr, kItemPath, kItemInterface, signal, nullptr,
                                      nullptr);
    }

    // registered is set before the call so that repeated triggers do not register twice; it is
    // cleared on failure and whenever the watcher appears or vanishes.
    void register_with_watcher() {
        if (!name_acquired || !watcher_present || registered || cancellable == nullptr)
            return;
        registered = true;
        // The reply may come after the item was removed or destroyed: the callback holds a weak reference.
        auto* self = new std::weak_ptr<Impl>(weak_from_this());
        g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Impl::on_registered, self);
    }

    // The unique_ptr takes ownership of the heap weak_ptr on every path. Success needs nothing
    // more, and a cancellation or an Impl that is gone ends quietly. Any other error clears
    // registered, so a later watcher appearance retries, and logs the refusal.
    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<Impl>> weak(static_cast<std::weak_ptr<Impl>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return;
        }
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string message = error->message;
        g_error_free(error);
        auto self = weak->lock();
        if (cancelled || self == nullptr)
            return;
        self->registered = false;
        self->note_not_shown(fmt::format("the status area refused it ({})", message));
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_acquired = true;
        self->register_with_watcher();
    }

    // Also called when the name was never acquired; registration stays blocked until the name is
    // acquired.
    static void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_acquired = false;
        self->note_not_shown(fmt::format("the bus name {} could not be owned", name));
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // A new watcher (a restarted panel) knows nothing of the item: register again.
        self->watcher_present = true;
        self->registered = false;
        self->register_with_watcher();
    }

    // Clearing registered lets a returning watcher trigger a fresh registration.
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher_present = false;
        self->registered = false;
        self->note_not_shown(
            fmt::format("no status area runs on the session bus (nothing owns {})", kWatcherName));
    }

    // Values the item never varies are constants: the icon is sent only as a pixmap, so every
    // icon-name property is empty. The ToolTip tuple is (icon name, pixmaps, title, text), with
    // the tooltip in the title slot. An unknown name returns an UnknownProperty error.
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(self->id.c_str());
        if (name == "Title")
            return g_variant_new_string(self->title.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
            name == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (name == "IconPixmap")
            return pixmaps_of(self->image);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return empty_pixmaps();
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip.c_str(), "");
        }
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view name = method;
        // Answer first: the event handler may open a window, and the caller should not wait for it.
        std::optional<ItemEvent> event;
        // Activate maps to the left button, SecondaryActivate to the middle and ContextMenu to the
        // right, each reported as a button-up click; Scroll gets a reply but no event.
        if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
            gint32 x = 0;
            gint32 y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            event = ItemEvent{};
            event->kind = ItemEventKind::Click;
            event->state = ButtonState::Up;
            event->button = name == "Activate"            ? MouseButton::Left
                            : name == "SecondaryActivate" ? MouseButton::Middle
                                                          : MouseButton::Right;
            // The protocol gives only the point of the click; it stands for the item's rectangle.
            event->rect = IconRect{PhysicalPosition{x, y}, PhysicalSize{0, 0}};
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (event && self->on_event) {
            // The handler is copied before the call, so a handler that calls remove_item, which
            // clears on_event, does not destroy the function while it is running.
            auto handler = self->on_event;
            handler(*event);
        }
    }
};

// Only stores the id and title; nothing goes on the bus until create_item is called.
SniStatusArea::SniStatusArea(std::string id, std::string title) : impl_(std::make_shared<Impl>()) {
    impl_->id = std::move(id);
    impl_->title = std::move(title);
}

// Dropping impl_ runs Impl's destructor when the last shared reference goes; a pending register
// reply holds only a weak one.
SniStatusArea::~SniStatusArea() = default;

bool SniStatusArea::has_item() const {
    return impl_->exists;
}

// Succeeds even when the bus set-up fails, with the reason logged, so has_item can be true while
// no host shows the item. A second call fails until remove_item is called.
Result<void> SniStatusArea::create_item(ItemImage image, std::string tooltip, ItemEventHandler on_event) {
    if (impl_->exists)
        return make_error("the item {} already exists", impl_->id);
    impl_->exists = true;
    impl_->image = std::move(image);
    impl_->tooltip = std::move(tooltip);
    impl_->on_event = std::move(on_event);
    impl_->enter_bus();
    return {};
}

// Stores the new text and signals hosts to read it again; this fails only when no item exists.
Result<void> SniStatusArea::set_tooltip(std::string tooltip) {
    if (!impl_->exists)
        return make_error("the item {} does not exist", impl_->id);
    impl_->tooltip = std::move(tooltip);
    impl_->emit("NewToolTip");
    return {};
}

// Stores the new image and signals hosts to read it again; this fails only when no item exists.
Result<void> SniStatusArea::set_image(ItemImage image) {
    if (!impl_->exists)
        return make_error("the item {} does not exist", impl_->id);
    impl_->image = std::move(image);
    impl_->emit("NewIcon");
    return {};
}

// The connection stays open, so a later create_item reuses it.
void SniStatusArea::remove_item() {
    if (!impl_->exists)
        return;
    impl_->leave_bus();
    impl_->exists = false;
    impl_->image = {};
    impl_->tooltip.clear();
    impl_->on_event = nullptr;
}

// Empty when the item is not on the bus.
std::string SniStatusArea::bus_name() const {
    return impl_->bus_name;
}

}  // namespace travik::tray
