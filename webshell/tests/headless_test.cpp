// The window host's shared behaviour through the headless backend: commands and their refusals, framework
// commands and grants, events to pages, window and run events, exits, dialogs, and the state store.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "harness.h"
#include "travik/webshell/headless.h"

namespace travik::webshell {
namespace {

using testing::Inbox;
using testing::kPatience;
using testing::run_driven;

struct SeenWindowEvent {
    std::string label;
    WindowEvent::Kind kind;
    bool focused = false;
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1.0;
};

struct SeenPageLoad {
    std::string label;
    PageLoad::Kind kind;
    std::string url;
};

// A headless application with a small table of test commands and recorders for everything it reports.
class Headless : public ::testing::Test {
  protected:
    ApplicationBuilder builder() {
        ApplicationBuilder b;
        b.backend(BackendKind::headless)
            .asset_scheme("app",
                          [](const SchemeRequest& request) {
                              if (request.uri.rfind("app://localhost/index.html", 0) == 0)
                                  return SchemeResponse{200, {{"Content-Type", "text/html"}}, "<p>page</p>"};
                              return SchemeResponse{404, {}, "missing"};
                          })
            .uri_scheme("splash",
                        [](const SchemeRequest&) {
                            return SchemeResponse{200, {}, "splash"};
                        })
            .invoke_handler([this](Invocation invocation) { return handle(std::move(invocation)); })
            .grant_check([this](const GrantQuery& query) {
                std::lock_guard lock(grants_mutex_);
                return grants_.count({std::string(query.window_label), std::string(query.command)}) > 0;
            })
            .on_window_event([this](const Window& window, WindowEvent& event) {
                // The first vetoes_left_ close requests are prevented and the counter counts them
                // down, so later requests go through. The event is recorded below whether or not
                // it was vetoed.
                if (event.kind == WindowEvent::Kind::close_requested && vetoes_left_ > 0) {
                    --vetoes_left_;
                    event.prevent_close();
                }
                // The event's fields are copied into a SeenWindowEvent because only the label, not
                // the Window, is kept. Tests later pick events out by label and kind.
                window_events_.push({window.label(), event.kind, event.focused, event.position, event.size,
                                     event.scale_factor});
            })
            .on_page_load([this](const Window& window, const PageLoad& load) {
                // Each load is recorded with its URL, so a test can check both the started and the
                // finished stage for each window.
                page_loads_.push({window.label(), load.kind, load.url});
            });
        return b;
    }

    // Returns true when the name is one of the table's commands, whether it answered, rejected,
    // dropped or threw. Returning false leaves the host to refuse the call, which the table
    // expects as "Command <name> not found".
    bool handle(Invocation invocation) {
        // A sticky AND: once any call runs off the thread that built the fixture, the flag stays
        // false for the rest of the test.
        handler_on_main_ = handler_on_main_ && std::this_thread::get_id() == main_thread_;
        const std::string& name = invocation.command;
        if (name == "echo") {
            // Answered later, from another thread.
            std::thread([invocation = std::move(invocation)] {
                invocation.responder.resolve(*invocation.arguments.json());
            }).detach();
        } else if (name == "bytes") {
            // bytes() gives a null pointer when the payload is not bytes. Bytes {0, 255, 7} come
            // back as the JSON array [0, 255, 7]; a JSON payload gets the string "not bytes".
            const auto* bytes = invocation.arguments.bytes();
            invocation.responder.resolve(bytes ? nlohmann::json(*bytes) : nlohmann::json("not bytes"));
        } else if (name == "fail") {
            invocation.responder.reject({{"message", "boom"}});
        } else if (name == "refuse") {
            invocation.responder.reject("plain refusal");
        } else if (name == "drop") {
            // Taken and forgotten.
        } else if (name == "throws") {
            // The host catches this and turns it into a rejection, which the table expects as "the
            // command throws failed: kaboom".
            throw std::runtime_error("kaboom");
        } else if (name == "caller") {
            // Answers with the label the host gives the calling window. Tests also use this cheap
            // call as a round trip through the main queue.
            invocation.responder.resolve(invocation.window_label);
        } else {
            return false;
        }
        return true;
    }

    // The grants are kept in a set, so granting the same pair twice changes nothing.
    void grant(std::string label, std::string command) {
        std::lock_guard lock(grants_mutex_);
        grants_.insert({std::move(label), std::move(command)});
    }

    // The path defaults to the one page the "app" scheme serves. The label is passed as given, so
    // tests can build empty or malformed labels to see them refused.
    static WindowDefinition page(std::string label, std::string path = "index.html") {
        WindowDefinition definition;
        definition.label = std::move(label);
        definition.url = WindowUrl::app(std::move(path));
        definition.title = "Oxlen";
        return definition;
    }

    // Takes out the first recorded event with this label and kind. Because it is taken out, a
    // second call finds the next match, which the focus test relies on to see the gain and then
    // the loss.
    std::optional<SeenWindowEvent> wait_window_event(const std::string& label, WindowEvent::Kind kind) {
        return window_events_.take(
            [&](const SeenWindowEvent& e) { return e.label == label && e.kind == kind; });
    }

    // This is captured on the thread that builds the fixture. The command test expects the handler
    // to run on this same thread, so the application's main thread is the test's own thread.
    const std::thread::id main_thread_ = std::this_thread::get_id();
    // This is atomic because handle() writes it on whatever thread the host calls it from, and the
    // test reads it after the run.
    std::atomic<bool> handler_on_main_{true};
    // It is set by a test before build() and counted down in the window-event handler, so it is
    // atomic.
    std::atomic<int> vetoes_left_{0};
    // This mutex guards grants_ between the grant check and grant().
    std::mutex grants_mutex_;
    std::set<std::pair<std::string, std::string>> grants_;
    // These inboxes are filled by the recorder callbacks and read from test bodies, possibly on
    // other threads.
    Inbox<SeenWindowEvent> window_events_;
    Inbox<SeenPageLoad> page_loads_;
};

// One table row: the command and its JSON arguments, whether the page's call should resolve or
// reject, and the value it should carry in either case.
struct CommandCase {
    std::string command;
    nlohmann::json arguments;
    bool resolved;
    nlohmann::json value;
};

class HeadlessCommands : public Headless, public ::testing::WithParamInterface<CommandCase> {};

// Each row runs in a fresh application with a single window "main". The reply is awaited, so even
// the "echo" answer, which comes from another thread, is in place before the checks.
TEST_P(HeadlessCommands, SettleThePagesCallAsTheHandlerAnswers) {
    const auto& c = GetParam();
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main"));
        ASSERT_TRUE(window.ok()) << window.error().message;
        auto reply = headless::invoke(*window, c.command, c.arguments);
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(reply->resolved, c.resolved);
        EXPECT_EQ(reply->value, c.value);
    });
    // This is checked after run_driven returns, so every handler call made in the row has already
    // updated the flag.
    EXPECT_TRUE(handler_on_main_) << "the command handler ran off the main thread";
}

// Unknown names are reported as given: "mcps_list " keeps its trailing space, which gives two
// spaces in the message. Long names are shortened. A 1 << 20 = 1048576-byte name shows its first
// 64 characters plus the byte count. The "plugin:" name is 7 + 1048576 = 1048583 bytes, shows 7 +
// 57 = 64 characters, and gets the unserved-plugin message instead of "not found".
INSTANTIATE_TEST_SUITE_P(Table, HeadlessCommands,
                         ::testing::ValuesIn(std::vector<CommandCase>{
                             {"echo", {{"request", {{"x", 1}}}}, true, {{"request", {{"x", 1}}}}},
                             {"caller", nlohmann::json::object(), true, "main"},
                             {"fail", nlohmann::json::object(), false, {{"message", "boom"}}},
                             {"refuse", nlohmann::json::object(), false, "plain refusal"},
                             {"nope", nlohmann::json::object(), false, "Command nope not found"},
                             {"mcps_list ", nlohmann::json::object(), false, "Command mcps_list  not found"},
                             {"drop", nlohmann::json::object(), false,
                              "the command drop ended without an answer"},
                             {"throws", nlohmann::json::object(), false, "the command throws failed: kaboom"},
                             // A name of any length gets a short refusal: a prefix and the length.
                             {std::string(1 << 20, 'n'), nlohmann::json::object(), false,
                              "Command " + std::string(64, 'n') + "… (1048576 bytes) not found"},
                             {"plugin:" + std::string(1 << 20, 'p'), nlohmann::json::object(), false,
                              "plugin:" + std::string(57, 'p') +
                                  "… (1048583 bytes) is not a command of this "
                                  "application"},
                         }),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

// Bytes sent by the page must reach the handler as bytes rather than as JSON. Otherwise the
// handler would answer "not bytes" instead of echoing [0, 255, 7].
TEST_F(Headless, BytesReachTheHandlerAsBytes) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main"));
        ASSERT_TRUE(window.ok());
        Inbox<headless::Reply> replies;
        InvokeArguments bytes;
        // Putting a byte vector into InvokeArguments::value makes it a bytes payload. Such a
        // payload can only be sent through invoke_async, since invoke takes JSON.
        bytes.value = std::vector<std::uint8_t>{0, 255, 7};
        ASSERT_TRUE(headless::invoke_async(*window, "bytes", bytes, [&](headless::Reply r) {
                        replies.push(r);
                    }).ok());
        // Takes the reply that the callback pushed when the host answered.
        auto reply = replies.take_any();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, nlohmann::json({0, 255, 7}));
    });
}

// A framework command and arguments it accepts once granted; the expected outcome is the same for
// every row.
struct FrameworkCase {
    std::string command;
    nlohmann::json arguments;
};

class FrameworkCommands : public Headless, public ::testing::WithParamInterface<FrameworkCase> {};

// The grant is added while the application is running, between two identical calls. The second
// call is served, so the grant check is consulted on every call rather than once.
TEST_P(FrameworkCommands, AreRefusedWithoutTheirGrantAndServedWithIt) {
    const auto& c = GetParam();
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("panel"));
        ASSERT_TRUE(window.ok());
        auto refused = headless::invoke(*window, c.command, c.arguments);
        ASSERT_TRUE(refused.ok());
        EXPECT_FALSE(refused->resolved);
        // The refusal names the command and the calling window's label in double quotes.
        EXPECT_EQ(refused->value, c.command + " not allowed on window \"panel\"");

        grant("panel", c.command);
        auto served = headless::invoke(*window, c.command, c.arguments);
        ASSERT_TRUE(served.ok());
        EXPECT_TRUE(served->resolved) << served->value.dump();
    });
}

// Unlisten is served once granted even for an eventId that was never returned by a listen in this
// window. The window commands take no arguments.
INSTANTIATE_TEST_SUITE_P(Table, FrameworkCommands,
                         ::testing::ValuesIn(std::vector<FrameworkCase>{
                             {"plugin:event|listen", {{"event", "quota:live-update"}, {"handler", 1}}},
                             {"plugin:event|unlisten", {{"event", "quota:live-update"}, {"eventId", 1}}},
                             {"plugin:window|hide", nlohmann::json::object()},
                             {"plugin:window|start_dragging", nlohmann::json::object()},
                             {"plugin:window|internal_toggle_maximize", nlohmann::json::object()},
                         }),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

// Only "main" gets grants, and they are given before the run. "other" has none, so any effect it
// showed could only come from a command acting on the wrong window.
TEST_F(Headless, FrameworkCommandsActOnTheCallingWindowAndCheckTheirArguments) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    for (const char* command :
         {"plugin:window|hide", "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
          "plugin:event|listen", "plugin:window|close", "plugin:window|set_size", "plugin:dialog|message"})
        grant("main", command);
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        auto other = handle.create_window(page("other"));
        ASSERT_TRUE(main.ok() && other.ok());

        // This helper always invokes from "main". If the call itself fails, it records the failure
        // and returns an empty Reply, so the later checks fail instead of reading an error.
        auto call = [&](const std::string& command, nlohmann::json arguments = nlohmann::json::object()) {
            auto reply = headless::invoke(*main, command, std::move(arguments));
            EXPECT_TRUE(reply.ok());
            return reply.ok() ? *reply : headless::Reply{};
        };
        EXPECT_TRUE(call("plugin:window|hide").resolved);
        EXPECT_TRUE(call("plugin:window|start_dragging").resolved);
        EXPECT_TRUE(call("plugin:window|internal_toggle_maximize").resolved);
        // record() gives the headless backend's view of a window: visibility, how many drags were
        // requested, and whether it is maximized.
        auto main_record = headless::record(*main);
        auto other_record = headless::record(*other);
        ASSERT_TRUE(main_record.ok() && other_record.ok());
        EXPECT_FALSE(main_record->visible);
        EXPECT_EQ(main_record->drag_requests, 1u);
        EXPECT_TRUE(main_record->maximized);
        EXPECT_TRUE(other_record->visible) << "a framework command acts on the caller's own window only";

        // Granted or not, names the host does not serve are refused.
        for (const char* unserved :
             {"plugin:window|close", "plugin:window|set_size", "plugin:dialog|message"}) {
            auto reply = call(unserved);
            EXPECT_FALSE(reply.resolved);
            EXPECT_EQ(reply.value, std::string(unserved) + " is not a command of this application");
        }

        // Listen checks its arguments before acting. A missing "event", a name with a space, a
        // number where a string belongs, and a negative handler id are each rejected with a
        // message naming the argument and the command.
        EXPECT_EQ(call("plugin:event|listen", {{"handler", 1}}).value,
                  "invalid args `event` for command `listen`: command listen missing required key event");
        EXPECT_EQ(call("plugin:event|listen", {{"event", "a b"}, {"handler", 1}}).value,
                  "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
        EXPECT_EQ(call("plugin:event|listen", {{"event", 5}, {"handler", 1}}).value,
                  "invalid args `event` for command `listen`: expected a string, found number");
        EXPECT_EQ(call("plugin:event|listen", {{"event", "x"}, {"handler", -1}}).value,
                  "invalid args `handler` for command `listen`: expected a whole number, found number");

        // A bytes payload for a command that expects keyed JSON arguments is rejected with its own
        // message. It goes through invoke_async because invoke only takes JSON.
        Inbox<headless::Reply> replies;
        InvokeArguments bytes;
        bytes.value = std::vector<std::uint8_t>{1};
        ASSERT_TRUE(headless::invoke_async(*main, "plugin:event|listen", bytes, [&](auto r) {
                        replies.push(r);
                    }).ok());
        auto reply = replies.take_any();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value,
                  "invalid args `event` for command `listen`: command listen expected a value for key event "
                  "but the "
                  "IPC call used a bytes payload");
    });
}

// Events sent with emit reach only the windows listening for that name. They stop after unlisten,
// and they also stop once the page's process has ended.
TEST_F(Headless, EventsReachListeningPagesUntilTheyUnlisten) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    grant("main", "plugin:event|listen");
    grant("main", "plugin:event|unlisten");
    grant("other", "plugin:event|listen");
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        auto other = handle.create_window(page("other"));
        ASSERT_TRUE(main.ok() && other.ok());
        // A call through the main queue is a fence: deliveries queued before it have been made by its answer.
        auto fence = [&] { ASSERT_TRUE(headless::invoke(*main, "caller").ok()); };

        // The id returned here is the one unlisten needs in order to remove this listener.
        auto id = headless::listen(*main, "ping");
        ASSERT_TRUE(id.ok()) << id.error().message;
        ASSERT_TRUE(headless::listen(*other, "pong").ok());
        // Deliveries go through the main queue, so the fence has to run before delivered_events is
        // read; until then n=1 might not be recorded yet.
        ASSERT_TRUE(handle.emit("ping", {{"n", 1}}).ok());
        fence();
        ASSERT_TRUE(headless::unlisten(*main, "ping", *id).ok());
        ASSERT_TRUE(handle.emit("ping", {{"n", 2}}).ok());
        fence();

        // Only the n=1 delivery should be here, since n=2 was emitted after unlisten. "other"
        // listens only for "pong", so it receives nothing.
        auto delivered = headless::delivered_events(*main);
        ASSERT_TRUE(delivered.ok());
        ASSERT_EQ(delivered->size(), 1u);
        EXPECT_EQ((*delivered)[0].event, "ping");
        EXPECT_EQ((*delivered)[0].payload, (nlohmann::json{{"n", 1}}));
        EXPECT_TRUE(headless::delivered_events(*other)->empty())
            << "a page that does not listen gets nothing";

        // emit checks event names by the same rule as listen, so the space is refused and nothing
        // is delivered.
        auto refused = handle.emit("terminal status", nullptr);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message,
                  "only alphanumeric, '-', '/', ':', '_' permitted for event names: terminal status");

        // A page whose process ended has lost its listeners.
        ASSERT_TRUE(headless::listen(*main, "ping").ok());
        // After the simulated crash, the new listener is gone. The n=3 emit is not delivered, and
        // the count stays at the single n=1 delivery from before.
        ASSERT_TRUE(headless::end_page_process(*main, WebProcessTermination::crashed).ok());
        ASSERT_TRUE(handle.emit("ping", {{"n", 3}}).ok());
        fence();
        EXPECT_EQ(headless::delivered_events(*main)->size(), 1u);
    });
}

// vetoes_left_ is set before build, so the application-level handler prevents only the first close
// request. The second close request goes through.
TEST_F(Headless, CloseRequestsPassTheHandlersWhoMayVetoThem) {
    vetoes_left_ = 1;
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        auto splash = handle.create_window(page("splash"));
        ASSERT_TRUE(main.ok() && splash.ok());
        Inbox<WindowEvent::Kind> own;
        // This per-window handler runs in addition to the application-level one, and both receive
        // the close request.
        ASSERT_TRUE(main->on_event([&](const Window&, WindowEvent& e) { own.push(e.kind); }).ok());

        ASSERT_TRUE(main->close().ok());
        ASSERT_TRUE(wait_window_event("main", WindowEvent::Kind::close_requested));
        ASSERT_TRUE(own.take_any()) << "the window's own handler saw the request too";
        EXPECT_TRUE(main->exists()) << "the veto kept the window";
        EXPECT_TRUE(handle.window("main").has_value());

        // The veto has been used up, so this request leads to "destroyed" and to the window
        // leaving the registry.
        ASSERT_TRUE(main->close().ok());
        ASSERT_TRUE(wait_window_event("main", WindowEvent::Kind::close_requested));
        ASSERT_TRUE(wait_window_event("main", WindowEvent::Kind::destroyed));
        EXPECT_FALSE(handle.window("main").has_value());
        EXPECT_FALSE(main->exists());
        // A Window handle kept after its window is gone turns later calls into errors that name
        // the label.
        EXPECT_EQ(main->show().error().message, "the window main no longer exists");

        // Destroying is not a close request: no handler is asked.
        ASSERT_TRUE(splash->destroy().ok());
        // The registry entry is removed by the time destroy() returns, while the "destroyed" event
        // is recorded through the handler afterwards.
        EXPECT_FALSE(handle.window("splash").has_value()) << "gone from the registry when destroy returns";
        ASSERT_TRUE(wait_window_event("splash", WindowEvent::Kind::destroyed));
        // snapshot() reads everything recorded without taking it out. This shows that no close
        // request was ever raised for "splash".
        for (const auto& e : window_events_.snapshot())
            EXPECT_FALSE(e.label == "splash" && e.kind == WindowEvent::Kind::close_requested);
    });
}

// Both exit requests are made from the ready handler, so they are handled after it returns. The
// first one, with code 3, is vetoed; the second, with code 4, ends the run, and its code becomes
// both the exit event's code and the status run returns.
TEST_F(Headless, ExitRequestsCarryTheirCodeAndMayBeVetoed) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    Inbox<std::pair<RunEvent::Kind, std::optional<int>>> run_events;
    int vetoes = 1;
    auto status = app->run([&](AppHandle& handle, RunEvent& event) {
        EXPECT_TRUE(handle.is_main_thread());
        run_events.push({event.kind, event.exit_code});
        if (event.kind == RunEvent::Kind::ready) {
            ASSERT_TRUE(handle.request_exit(3).ok());
            ASSERT_TRUE(handle.request_exit(4).ok());
        }
        // The postfix decrement compares first: 1 > 0 vetoes the request with code 3, and then 0 >
        // 0 lets the request with code 4 through.
        if (event.kind == RunEvent::Kind::exit_requested && vetoes-- > 0)
            event.prevent_exit();
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 4);
    using K = RunEvent::Kind;
    std::vector<std::pair<K, std::optional<int>>> expected{
        {K::ready, std::nullopt}, {K::exit_requested, 3}, {K::exit_requested, 4}, {K::exit, 4}};
    EXPECT_EQ(run_events.snapshot(), expected);
}

// Closing the only window does not raise an exit request. The loop keeps running until
// request_exit(9), and 9 becomes run_driven's status.
TEST_F(Headless, TheLastWindowGoingLeavesTheApplicationRunning) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    Inbox<std::optional<int>> requests;
    int status = run_driven(
        *app,
        [&](AppHandle handle) {
            auto only = handle.create_window(page("splash"));
            ASSERT_TRUE(only.ok());
            ASSERT_TRUE(only->close().ok());
            // The application runs on without windows (a dialog may still be up, a teardown may still run)
            // until it asks to exit itself.
            Inbox<bool> served;
            // post runs the lambda on the main thread, after work queued before it. Waiting for it
            // means the close has been handled before windows() and the request inbox are checked.
            ASSERT_TRUE(handle.post([&] { served.push(true); }).ok());
            ASSERT_TRUE(served.take_any());
            EXPECT_TRUE(handle.windows().empty());
            // A zero wait only looks at what is already recorded: no exit request may exist yet.
            EXPECT_FALSE(requests.take_any(std::chrono::milliseconds(0)));
            ASSERT_TRUE(handle.request_exit(9).ok());
        },
        [&](AppHandle&, RunEvent& event) {
            if (event.kind == RunEvent::Kind::exit_requested)
                requests.push(event.exit_code);
        });
    EXPECT_EQ(status, 9);
    const auto request = requests.take_any(std::chrono::milliseconds(0));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, 9);
}

// setup runs before ready, on the main thread, while no window exists yet, and may create windows
// itself. The window it creates is visible by the time ready arrives.
TEST_F(Headless, SetupRunsOnceOnTheMainThreadBeforeReadyAndBeforeAnyWindow) {
    std::vector<std::string> order;
    auto app = builder()
                   .setup([&](AppHandle& handle) {
                       EXPECT_TRUE(handle.is_main_thread());
                       EXPECT_TRUE(handle.windows().empty());
                       order.push_back("setup");
                       EXPECT_TRUE(handle.create_window(page("splash")).ok());
                   })
                   .build();
    ASSERT_TRUE(app.ok());
    auto status = app->run([&](AppHandle& handle, RunEvent& event) {
        if (event.kind == RunEvent::Kind::ready) {
            order.push_back("ready");
            EXPECT_TRUE(handle.window("splash").has_value());
            EXPECT_TRUE(handle.request_exit(0).ok());
        }
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready"}));
    // An application runs once; a second run is refused with an error even though no callback is
    // passed.
    EXPECT_EQ(app->run(nullptr).error().message, "the application has already run");
}

TEST_F(Headless, PagesLoadAndOnlyAssetPagesMayCall) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto signin = handle.create_window(page("signin", "/index.html?window=signin"));
        WindowDefinition splash_definition = page("splash");
        splash_definition.url = WindowUrl::custom("splash://localhost");
        auto splash = handle.create_window(splash_definition);
        ASSERT_TRUE(signin.ok() && splash.ok());

        // The literals are copied into std::string so that each predicate built by match captures
        // its own label for that pass of the loop.
        for (const auto& [label_text, url_text] :
             {std::pair{"signin", "app://localhost/index.html?window=signin"},
              std::pair{"splash", "splash://localhost"}}) {
            const std::string label = label_text;
            const std::string url = url_text;
            auto match = [label](PageLoad::Kind kind) {
                return [label, kind](const SeenPageLoad& l) { return l.label == label && l.kind == kind; };
            };
            // Each take picks out one load by label and stage, so the order in which loads of
            // different windows were recorded does not matter.
            auto started = page_loads_.take(match(PageLoad::Kind::started));
            auto finished = page_loads_.take(match(PageLoad::Kind::finished));
            ASSERT_TRUE(started && finished) << label;
            EXPECT_EQ(started->url, url);
            EXPECT_EQ(finished->url, url);
        }

        // "splash" comes from the custom scheme, so even "caller", which every window is allowed
        // to run, is refused.
        auto refused = headless::invoke(*splash, "caller");
        ASSERT_TRUE(refused.ok());
        EXPECT_EQ(refused->value, "the invoke channel is closed to this page");

        auto scripts = headless::injected_scripts(*signin);
        ASSERT_TRUE(scripts.ok());
        ASSERT_FALSE(scripts->empty());
        // The first injected script must carry the host object; the test only looks for its name.
        EXPECT_NE(scripts->front().find("__TRAVIK_HOST__"), std::string::npos)
            << "the host object comes first";

        // fetch goes through the registered asset scheme handler, so it returns the same body the
        // "app" lambda above serves.
        auto served = headless::fetch(handle, "app://localhost/index.html");
        ASSERT_TRUE(served.ok());
        EXPECT_EQ(served->body, "<p>page</p>");
    });
}

// The first window is created, and each bad definition after it is refused. The final count of 1
// shows that no refused window was half-registered.
TEST_F(Headless, WindowDefinitionsAreChecked) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("main")).ok());
        EXPECT_EQ(handle.create_window(page("main")).error().message,
                  "a window labelled main already exists");
        EXPECT_EQ(handle.create_window(page("")).error().message, "a window label may not be empty");
        EXPECT_FALSE(handle.create_window(page("a b")).ok());
        WindowDefinition remote = page("remote");
        // Only the application's own schemes are allowed. The error message hides the URL's query,
        // as the expected text shows.
        remote.url = WindowUrl::custom("https://example.com/?token=secret");
        EXPECT_EQ(handle.create_window(remote).error().message,
                  "the window remote cannot open https://example.com/?<redacted>: a window shows only the "
                  "application's own schemes");
        EXPECT_EQ(handle.windows().size(), 1u);
    });
}

// With two monitors at scales 1.0 and 2.0, geometry changes raise events. The minimum width caps a
// resize, and a move onto the scale-2 monitor raises "moved", then "scale factor changed", and
// doubles the physical inner size.
TEST_F(Headless, GeometryAndFocusChangesRaiseWindowEvents) {
    auto app =
        builder()
            .headless_monitors({Monitor{"left", {{0, 0}, {1920, 1080}}, {{0, 32}, {1920, 1048}}, 1.0},
                                Monitor{"right", {{1920, 0}, {3840, 2160}}, {{1920, 0}, {3840, 2160}}, 2.0}})
            .build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        WindowDefinition definition = page("main");
        definition.min_width = 1180;
        definition.inner_size = {1440, 900};
        auto main = handle.create_window(definition);
        auto signin = handle.create_window(page("signin"));
        ASSERT_TRUE(main.ok() && signin.ok());

        // The requested width of 1000 is below min_width 1180, so the resize event reports 1180 ×
        // 700.
        ASSERT_TRUE(main->set_inner_size({1000, 700}).ok());
        auto resized = wait_window_event("main", WindowEvent::Kind::resized);
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->size, (PhysicalSize{1180, 700})) << "the minimum width holds";

        ASSERT_TRUE(main->set_outer_position({2000, 100}).ok());
        auto moved = wait_window_event("main", WindowEvent::Kind::moved);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->position, (PhysicalPosition{2000, 100}));
        auto scaled = wait_window_event("main", WindowEvent::Kind::scale_factor_changed);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->scale, 2.0);
        // The size doubles with the scale factor: 1180 × 2 = 2360 and 700 × 2 = 1400.
        EXPECT_EQ(*main->inner_size(), (PhysicalSize{2360, 1400}));
        auto monitor = main->current_monitor();
        ASSERT_TRUE(monitor.ok() && monitor->has_value());
        EXPECT_EQ((*monitor)->name, "right");

        // The point (100, 100) lies on "left", whose work area starts 32 pixels down. A point at x
        // = -5 is left of every monitor, so no monitor is found.
        auto at = handle.monitor_from_point(100, 100);
        ASSERT_TRUE(at.ok() && at->has_value());
        EXPECT_EQ((*at)->work_area, (PhysicalRect{{0, 32}, {1920, 1048}}));
        EXPECT_FALSE(handle.monitor_from_point(-5, 100)->has_value());

        // Focusing "signin" takes focus away from "main". "main" therefore records a gain and then
        // a loss, and wait_window_event takes them in that order.
        ASSERT_TRUE(main->focus().ok());
        ASSERT_TRUE(signin->focus().ok());
        auto lost = wait_window_event("main", WindowEvent::Kind::focused);
        ASSERT_TRUE(lost);
        // The first focused event of "main" is the gain, the second the loss.
        EXPECT_TRUE(lost->focused);
        lost = wait_window_event("main", WindowEvent::Kind::focused);
        ASSERT_TRUE(lost);
        EXPECT_FALSE(lost->focused);
        EXPECT_TRUE(*signin->is_focused());
    });
}

// When a handler destroys a window in the middle of a change, the rest of that change must not be
// carried out on the window that is gone.
TEST_F(Headless, AHandlerMayDestroyItsWindowInTheMiddleOfAChange) {
    auto app =
        builder()
            .headless_monitors({Monitor{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, 1.0},
                                Monitor{"right", {{1920, 0}, {3840, 2160}}, {{1920, 0}, {3840, 2160}}, 2.0}})
            .build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        auto other = handle.create_window(page("other"));
        ASSERT_TRUE(main.ok() && other.ok());
        // A move across monitors raises "moved" and then "scale changed"; the first one's handler ends the
        // window, so the second must not be raised from a record that is gone.
        ASSERT_TRUE(main->on_event([](const Window& window, WindowEvent& event) {
                            if (event.kind == WindowEvent::Kind::moved)
                                (void)window.destroy();
                        })
                        .ok());
        ASSERT_TRUE(main->set_outer_position({2000, 100}).ok());
        // The move's "moved" handler destroyed the window, so it is gone by the time
        // set_outer_position returns. The snapshot below confirms no scale change was raised for
        // it.
        EXPECT_FALSE(main->exists());
        ASSERT_TRUE(wait_window_event("main", WindowEvent::Kind::destroyed));
        for (const auto& e : window_events_.snapshot())
            EXPECT_NE(e.kind, WindowEvent::Kind::scale_factor_changed);

        // Likewise a focus change whose loss handler ends the window about to gain focus.
        auto third = handle.create_window(page("third"));
        ASSERT_TRUE(third.ok());
        ASSERT_TRUE(other->focus().ok());
        // The handler holds its own copy of the "third" Window. When "other" loses focus, that
        // copy destroys the window that was about to take focus.
        ASSERT_TRUE(other
                        ->on_event([third = *third](const Window&, WindowEvent& event) {
                            if (event.kind == WindowEvent::Kind::focused && !event.focused)
                                (void)third.destroy();
                        })
                        .ok());
        ASSERT_TRUE(third->focus().ok());
        // Focusing "third" first takes focus from "other", and the handler then removes "third".
        // The result is that no window holds focus, and "other" stays unfocused.
        EXPECT_FALSE(third->exists());
        EXPECT_FALSE(*other->is_focused());
    });
}

// Two dialogs open: a message and a folder picker parented to "main". Their callbacks run off the
// main thread, each dialog answers once, and the folder answer carries the chosen path.
TEST_F(Headless, DialogsAnswerOnceAndOffTheMainThread) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        ASSERT_TRUE(main.ok());
        Inbox<std::string> answers;
        MessageDialog refusal{MessageKind::error, "Oxlen cannot start", "no data directory", "OK",
                              std::nullopt};
        ASSERT_TRUE(
            handle
                .show_message_dialog(
                    refusal, [&] { answers.push(handle.is_main_thread() ? "closed on main" : "closed"); })
                .ok());
        ASSERT_TRUE(handle
                        .pick_folder(FolderDialog{"", "/tmp", *main},
                                     [&](FolderChoice choice) {
                                         // A FolderChoice holds an error, no path (cancelled), or
                                         // a path. The callback turns each of these into a string
                                         // so the test can check which one arrived.
                                         answers.push(!choice ? choice.error().message
                                                              : choice->value_or("cancelled"));
                                     })
                        .ok());

        // Dialogs open on the main thread; a round trip through it comes after them.
        ASSERT_TRUE(headless::record(*main).ok());
        // The dialogs are listed in the order they were opened: first the message, then the folder
        // picker, along with the parent window's label.
        auto open = *headless::open_dialogs(handle);
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[0].message.title, "Oxlen cannot start");
        EXPECT_EQ(open[1].folder.starting_folder, "/tmp");
        EXPECT_EQ(open[1].parent_label, "main");

        ASSERT_TRUE(headless::dismiss_message_dialog(handle, open[0].id).ok());
        // "closed" rather than "closed on main" shows that the message dialog's callback ran off
        // the main thread.
        EXPECT_EQ(answers.take_any(), "closed");
        // The id was already answered, so a second dismissal fails instead of calling the callback
        // again.
        EXPECT_FALSE(headless::dismiss_message_dialog(handle, open[0].id).ok()) << "a dialog answers once";
        ASSERT_TRUE(headless::answer_folder_dialog(handle, open[1].id,
                                                   FolderChoice(std::optional<std::string>("/tmp/x")))
                        .ok());
        EXPECT_EQ(answers.take_any(), "/tmp/x");
    });
}

// A plain type used as a key in the state store.
struct Profile {
    std::string name;
};

// The store holds one value per type. A second Profile is refused and the first stays, while an
// int, a type not yet held, is accepted. Asking for a type not held gives a null pointer.
TEST_F(Headless, TheStateStoreKeepsOneValuePerType) {
    auto app = builder().manage(std::make_shared<Profile>(Profile{"work"})).build();
    ASSERT_TRUE(app.ok());
    EXPECT_FALSE(app->manage(std::make_shared<Profile>(Profile{"other"})));
    ASSERT_TRUE(app->state<Profile>());
    EXPECT_EQ(app->state<Profile>()->name, "work");
    EXPECT_EQ(app->state<int>(), nullptr);
    EXPECT_TRUE(app->manage(std::make_shared<int>(5)));
    EXPECT_EQ(*app->state<int>(), 5);
}

// The Window handle outlives the loop. The calls are made from a separate thread, so a call that
// waited for the finished loop would hang the join instead of returning an error.
TEST_F(Headless, CallsAfterTheLoopEndedFailInsteadOfWaiting) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok());
    std::optional<Window> kept;
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main"));
        ASSERT_TRUE(main.ok());
        kept = *main;
    });
    ASSERT_TRUE(kept);
    // When the loop ends, any windows still open are destroyed, so the kept handle reports that
    // its window no longer exists.
    EXPECT_FALSE(kept->exists()) << "the loop's end destroys the remaining windows";
    std::thread([&] {
        EXPECT_EQ(kept->show().error().message, "the window main no longer exists");
        EXPECT_EQ(app->create_window(page("late")).error().message, "the event loop is no longer running");
        EXPECT_FALSE(app->post([] {}).ok());
    }).join();
}

// One builder configuration that must be refused: its name becomes the test name, configure is
// applied to a headless builder, and error is the exact message expected.
struct BuilderCase {
    std::string name;
    std::function<void(ApplicationBuilder&)> configure;
    std::string error;
};

class Builders : public ::testing::TestWithParam<BuilderCase> {};

// Unlike the Headless fixture, this starts from a bare headless builder, so each row adds only the
// settings it is testing.
TEST_P(Builders, RefuseUnusableConfigurations) {
    ApplicationBuilder builder;
    builder.backend(BackendKind::headless);
    GetParam().configure(builder);
    auto app = builder.build();
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error().message, GetParam().error);
}

// A scheme handler returning a default response; these tests only register it and never serve a
// request.
SchemeResponse nothing(const SchemeRequest&) {
    return {};
}

// Scheme names are checked for validity, against names the web view already uses, and for
// duplicates across asset and custom registrations. The icon's size must be 4 × width × height
// bytes: 4 × 32 × 32 = 4096, so 100 bytes is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Builders,
    ::testing::ValuesIn(std::vector<BuilderCase>{
        {"NoAssetScheme", [](ApplicationBuilder&) {}, "the application needs an asset scheme for its pages"},
        {"InvalidScheme", [](ApplicationBuilder& b) { b.asset_scheme("tra vik", nothing); },
         "\"tra vik\" is not a valid URI scheme name"},
        {"WebViewScheme", [](ApplicationBuilder& b) { b.asset_scheme("https", nothing); },
         "the scheme \"https\" belongs to the web view"},
        {"TwiceAsAsset",
         [](ApplicationBuilder& b) { b.asset_scheme("travik", nothing).uri_scheme("travik", nothing); },
         "the scheme travik is registered twice"},
        {"TwiceOther",
         [](ApplicationBuilder& b) {
             b.asset_scheme("travik", nothing).uri_scheme("splash", nothing).uri_scheme("splash", nothing);
         },
         "the scheme splash is registered twice"},
        {"ShortIcon",
         [](ApplicationBuilder& b) {
             b.asset_scheme("travik", nothing).default_window_icon(32, 32, std::vector<std::uint8_t>(100));
         },
         "the window icon holds 100 bytes, not 4 × 32 × 32"},
    }),
    [](const auto& p) { return p.param.name; });

// With no backend chosen and both display variables removed, building fails with a message naming
// both variables. unsetenv changes the environment for the whole process.
TEST(GtkBackend, RefusesToBuildWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto app = ApplicationBuilder().asset_scheme("travik", nothing).build();
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error().message,
              "GTK could not open a display (is DISPLAY or WAYLAND_DISPLAY set and reachable?)");
}

}  // namespace
}  // namespace travik::webshell
