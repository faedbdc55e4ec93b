/*
 * Tests the pure helpers (identifier, escaping, decision table), then the UpdateNotifier flow over
 * a scripted permission source that answers from other threads and a server that records posts,
 * and finally the desktop server with no reachable session bus. The flow tests announce from a
 * worker thread, drain a private main context and compare captured stderr with the expected
 * warning lines.
 */
#include "travik/notifications/update_notifications.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace travik::notifications {
namespace {

using nlohmann::json;

// The empty version still yields the prefix, and an already escaped "&amp;" has its & escaped
// again.
TEST(Notifications, IdentifierAndMarkupEscaping) {
    EXPECT_EQ(notification_identifier("1.2.3"), "oxlen-update-1.2.3");
    EXPECT_EQ(notification_identifier(""), "oxlen-update-");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"<b>bold</b> & <a href='x'>link</a>",
         "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href='x'&gt;link&lt;/a&gt;"},
        {"&amp; stays visible", "&amp;amp; stays visible"},
        {"acentuação \"aspas\"", "acentuação \"aspas\""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escape_markup(text), escaped);
}

// Values outside 0 and 2–4, here 1, 5 and -1, all refuse.
TEST(Notifications, DecisionTable) {
    const std::vector<std::pair<int, Decision>> cases = {
        {0, Decision::AskPermission}, {1, Decision::Refuse}, {2, Decision::Post},    {3, Decision::Post},
        {4, Decision::Post},          {5, Decision::Refuse}, {-1, Decision::Refuse},
    };
    for (const auto& [status, decision] : cases)
        EXPECT_EQ(decide(status), decision) << status;
}

// ---- The flow, over a scripted permission and a recording server -----------------------------------

class ScriptedPermission : public PermissionSource {
  public:
    // Defaults make an announcement post without asking.
    int status = 2;
    bool grants = true;
    int requests = 0;

    // Answers come from another thread, as a platform's completion handlers may.
    void query_status(std::function<void(int)> done) override {
        // The worker is joined, so the answer has run before query_status returns, though on
        // another thread.
        std::thread([done = std::move(done), s = status] { done(s); }).join();
    }
    void request(std::function<void(bool)> done) override {
        ++requests;
        std::thread([done = std::move(done), g = grants] { done(g); }).join();
    }
};

class RecordingServer : public NotificationServer {
  public:
    std::vector<UpdateAnnouncement> posted;
    std::function<void()> last_activate;
    std::optional<std::string> failure;

    void post(const UpdateAnnouncement& a, std::function<void()> on_activate,
              std::function<void(Result<void>)> done) override {
        // With a failure set, done gets the error and nothing is recorded.
        if (failure) {
            done(Error{*failure});
            return;
        }
        posted.push_back(a);
        last_activate = std::move(on_activate);
        done({});
    }
};

class NotifierFlow : public testing::Test {
  protected:
    // A private context, declared before main_thread so it exists when main_thread is built on it;
    // only draining it runs the notifier's steps.
    GMainContext* context = g_main_context_new();
    tray::GlibMainThread main_thread{context};
    ScriptedPermission permission;
    RecordingServer server;
    int raises = 0;
    UpdateNotifier notifier{main_thread, permission, server, [this] { ++raises; }};

    ~NotifierFlow() override { g_main_context_unref(context); }

    // Announces from a worker thread, then iterates the context without blocking until nothing is
    // ready, so post_step, decision_step and post_request have all run before stderr is read.
    std::string announce_and_drain(const std::string& version) {
        testing::internal::CaptureStderr();
        std::thread([&] { notifier.announce({version, "Nova versão", "corpo"}); }).join();
        while (g_main_context_iteration(context, FALSE)) {
        }
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(NotifierFlow, AuthorisedPostsAndActivationRaises) {
    // Each status in 2–4 posts without a request, and the last post's activation raises the window
    // once.
    for (int status : {2, 3, 4}) {
        permission.status = status;
        EXPECT_EQ(announce_and_drain("1.0." + std::to_string(status)), "");
    }
    ASSERT_EQ(server.posted.size(), 3u);
    EXPECT_EQ(server.posted[0].version, "1.0.2");
    EXPECT_EQ(permission.requests, 0);
    server.last_activate();
    EXPECT_EQ(raises, 1);
}

TEST_F(NotifierFlow, UndeterminedAsksAndFollowsTheAnswer) {
    // Status 0 asks every time: the first answer grants and posts, the second declines and only
    // warns, so two requests and one post.
    permission.status = 0;
    EXPECT_EQ(announce_and_drain("0.13.0"), "");
    ASSERT_EQ(server.posted.size(), 1u);
    EXPECT_EQ(server.posted[0].version, "0.13.0");

    permission.grants = false;
    EXPECT_EQ(announce_and_drain("0.14.0"),
              "[notifications] the notification permission was declined; the update is announced in the "
              "window only\n");
    EXPECT_EQ(server.posted.size(), 1u);
    EXPECT_EQ(permission.requests, 2);
}

TEST_F(NotifierFlow, DeniedAndUnknownStatusesRefuse) {
    // 1 is refused and so is 9, as an unknown value.
    for (int status : {1, 9}) {
        permission.status = status;
        EXPECT_EQ(announce_and_drain("1"),
                  "[notifications] notifications are not authorised for this app; the update is announced in "
                  "the window only\n");
    }
    EXPECT_TRUE(server.posted.empty());
}

TEST_F(NotifierFlow, ServerFailureAndWrongThreadAreWarnings) {
    server.failure = "no server";
    // A failing server's message becomes the reason in the warning line.
    EXPECT_EQ(announce_and_drain("1"), "[notifications] the update notification was not posted: no server\n");

    std::string lines;
    // post_step called straight from a worker thread warns and never queries permission.
    std::thread([&] {
        testing::internal::CaptureStderr();
        notifier.post_step({"1", "t", "b"});
        lines = testing::internal::GetCapturedStderr();
    }).join();
    EXPECT_EQ(lines,
              "[notifications] the update notification was not posted: the notification centre may only be "
              "touched from the main thread\n");
}

// ---- Without a session bus -----------------------------------------------------------------------------

TEST(NotificationsWithoutBus, WritesTheNotPostedLineAndGoesOn) {
    const auto runtime =
        std::filesystem::temp_directory_path() / ("travik-notify-nobus-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    // Without a bus address or display, reaching the session bus is expected to fail, which the
    // assertions below depend on.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // Counts the outcomes, which arrive on the main context once the bus has been looked for.
    class CountingServer : public NotificationServer {
      public:
        DesktopNotificationServer real;
        int outcomes = 0;
        void post(const UpdateAnnouncement& a, std::function<void()> on_activate,
                  std::function<void(Result<void>)> done) override {
            real.post(a, std::move(on_activate), [this, done = std::move(done)](Result<void> posted) {
                ++outcomes;
                done(std::move(posted));
            });
        }
    };

    tray::GlibMainThread main_thread;
    DesktopPermission permission;
    CountingServer server;
    UpdateNotifier notifier{main_thread, permission, server, [] {}};
    testing::internal::CaptureStderr();
    // Two announcements of one version queue behind each other; each fails on its own, because the
    // connection stays null after a failure.
    notifier.announce({"0.13.0", "Nova versão", "corpo"});
    notifier.announce({"0.13.0", "Nova versão", "corpo"});
    // A 10 ms tick wakes the blocking iteration so the deadline is checked even when nothing else
    // arrives.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (server.outcomes < 2 && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string prefix = "[notifications] the update notification was not posted: ";
    // The output must start with the prefix, give a non-empty reason, consist of exactly two
    // identical lines, and record no server id.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    const std::string first_line = err.substr(0, err.find('\n') + 1);
    EXPECT_GT(first_line.size(), prefix.size() + 1) << "the line says why";
    EXPECT_EQ(err, first_line + first_line) << "one line per announcement, nothing else";
    EXPECT_EQ(server.real.server_id("0.13.0"), 0);
    std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace travik::notifications
