// Small stand-ins for the desktop's D-Bus services, for tests that run under dbus-run-session: a generic
// service that owns a well-known name from a thread and a connection of its own, a notification server
// that is slow to answer, and the settings portal's colour scheme. The code under test talks to them as
// to a desktop's own services; the test reads back what they were asked.
//
// Thread safety: every member may be called from the test's thread while the service runs on its own.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace travik::tray::testing_support {

class TestBusService {
  public:
    // Called on the service's thread for every method call; it answers the invocation, at once or later.
    using MethodHandler = std::function<void(const std::string& method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation)>;

    // Starts the service, serving the first interface of `introspection_xml` at `path`, and waits until it
    // owns `name`; throws std::runtime_error when it cannot.
    TestBusService(std::string name, std::string path, const char* introspection_xml,
                   MethodHandler on_method);
    ~TestBusService();

    TestBusService(const TestBusService&) = delete;
    TestBusService& operator=(const TestBusService&) = delete;

    // Emits a signal from the service's object; takes the floating `parameters`.
    void emit(const char* signal, GVariant* parameters);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// org.freedesktop.Notifications. Its capabilities are "body" and "actions" (no markup), so texts arrive as
// they were given. A held server sits on every call, as a slow or busy one does, until the test releases it.
class FakeNotificationServer {
  public:
    enum class Answers { at_once, when_released };

    struct Notice {
        std::string application;
        std::uint32_t replaces_id = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::uint32_t id = 0;  // the id the server answered
    };

    explicit FakeNotificationServer(Answers answers = Answers::at_once);
    ~FakeNotificationServer();

    // Answers the calls held so far, and every later call at once.
    void release();

    // Calls received so far (GetCapabilities, Notify and any other), and of those the ones answered.
    int received() const;
    int answered() const;
    // The notifications shown, in the order their Notify calls were answered.
    std::vector<Notice> notices() const;
    // What a click on the notification does: ActionInvoked(id, "default").
    void activate(std::uint32_t id);

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::unique_ptr<TestBusService> service_;
};

// org.freedesktop.portal.Desktop's settings interface answering "org.freedesktop.appearance"
// "color-scheme" (0 no preference, 1 prefer dark, 2 prefer light), with Read (whose value comes wrapped in
// one more variant, as the portal has always answered it) and ReadOne.
class FakeSettingsPortal {
  public:
    explicit FakeSettingsPortal(std::uint32_t color_scheme);
    ~FakeSettingsPortal();

    // Answers `value` from now on and announces it with SettingChanged.
    void set_color_scheme(std::uint32_t value);
    int reads() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::unique_ptr<TestBusService> service_;
};

}  // namespace travik::tray::testing_support
