// Update notifications: when the core learns of a newer version it calls "notification.announceUpdate"
// with the version, a title and a body; the shell shows one desktop notification per version and answers
// at once. Activating the notification (its default action) raises the work window.
//
// The flow keeps the permission decision of platforms that ask the user first: the platform's answer is
// read as an authorisation status and looked up in one table (`decide`). The Linux desktop has no
// permission prompt, so `DesktopPermission` always answers "authorised" and any problem surfaces when the
// notification is posted. Every failure is one "[notifications]" warning line and never reaches the core.
//
// Thread safety: `decode_update_announcement` and `UpdateNotifier::announce` may be called from any thread.
// The notifier's steps, the `NotificationServer` and the raise callback run on the main thread.
// `PermissionSource` completions may arrive on any thread; they only post further steps. The notifier
// must outlive every step it posted (it lives as long as the process).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/tray/main_thread.h"

namespace travik::notifications {

struct UpdateAnnouncement {
    std::string version;
    std::string title;
    std::string body;
};

// An object {"version", "title", "body"} of strings (other keys ignored) or an array of exactly those
// three strings; the record is named "UpdateAnnouncement" in error texts.
Result<UpdateAnnouncement> decode_update_announcement(const nlohmann::json& params);

// "oxlen-update-" followed by the version exactly as received.
std::string notification_identifier(std::string_view version);

// The text with "&", "<" and ">" written as entities, for servers that read markup.
std::string escape_markup(std::string_view text);

// What an authorisation status leads to: 0 (not determined) asks for permission; 2, 3 and 4 (authorised,
// provisional, ephemeral) post; 1 (denied) and every other value refuse.
enum class Decision { AskPermission, Refuse, Post };
Decision decide(int authorization_status);

class PermissionSource {
  public:
    virtual ~PermissionSource() = default;
    // Reads the current authorisation status; `done` may be called on any thread, later or at once.
    virtual void query_status(std::function<void(int status)> done) = 0;
    // Asks the user for permission to show alerts; `done` may be called on any thread.
    virtual void request(std::function<void(bool granted)> done) = 0;
};

// Linux desktops do not ask: notifications are always authorised.
class DesktopPermission final : public PermissionSource {
  public:
    void query_status(std::function<void(int status)> done) override;
    void request(std::function<void(bool granted)> done) override;
};

// Where notifications are shown. One notification per version: posting a version again replaces the
// earlier notification of that version.
class NotificationServer {
  public:
    virtual ~NotificationServer() = default;
    // Main thread. Starts showing the notification and returns at once: a server may be slow to answer,
    // and the main thread serves every window meanwhile. `done` runs once, on the main thread, with the
    // outcome. `on_activate` runs on the main thread when the user activates the notification.
    virtual void post(const UpdateAnnouncement& announcement, std::function<void()> on_activate,
                      std::function<void(Result<void>)> done) = 0;
};

// The desktop's notification server (org.freedesktop.Notifications), spoken to over the session bus with
// asynchronous calls only: the capabilities, then the notification with its default action. The title and
// the body are escaped when the server reads markup (it announces "body-markup"), so texts from the core
// always show as written. Posts are sent one at a time, in order, so that a version posted twice replaces
// its own notification. Replies and activations arrive on the thread-default main context of the thread
// that posts, which must be the main thread's.
class DesktopNotificationServer final : public NotificationServer {
  public:
    explicit DesktopNotificationServer(std::string application_name = "Oxlen");
    ~DesktopNotificationServer() override;

    DesktopNotificationServer(const DesktopNotificationServer&) = delete;
    DesktopNotificationServer& operator=(const DesktopNotificationServer&) = delete;

    void post(const UpdateAnnouncement& announcement, std::function<void()> on_activate,
              std::function<void(Result<void>)> done) override;

    // The server's id of the notification of `version`; 0 when none was shown.
    int server_id(std::string_view version) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

class UpdateNotifier {
  public:
    UpdateNotifier(tray::MainThread& main_thread, PermissionSource& permission, NotificationServer& server,
                   std::function<void()> raise_work_window);

    UpdateNotifier(const UpdateNotifier&) = delete;
    UpdateNotifier& operator=(const UpdateNotifier&) = delete;

    // Any thread: copies the announcement and posts the posting step.
    void announce(UpdateAnnouncement announcement);

    // The posting step (main thread): refuses with a warning when it runs elsewhere.
    void post_step(const UpdateAnnouncement& announcement);

  private:
    void decision_step(const UpdateAnnouncement& announcement, int status);
    void post_request(const UpdateAnnouncement& announcement);

    tray::MainThread& main_thread_;
    PermissionSource& permission_;
    NotificationServer& server_;
    std::function<void()> raise_work_window_;
};

}  // namespace travik::notifications
