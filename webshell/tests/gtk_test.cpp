// The window host on GTK + WebKitGTK under Xvfb: real windows, real pages, real web processes.
//
// The test pages report what they see through the command "report"; the driver thread waits for those
// reports (with a generous upper bound) and drives the application in between.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "travik/webshell/application.h"

namespace travik::webshell {
namespace {

using testing::Inbox;
using testing::kPatience;
using testing::run_driven;

// Web storage, caches and GTK settings go to a fresh folder, never to the machine's own.
const std::string kHome = [] {
    // Runs during static initialization, before main and so before any test builds an application,
    // so GTK, GLib and WebKit see these variables from their first read. The data, cache and
    // config folders all sit under one temporary home. The memory backend keeps GSettings changes
    // in the process. NO_AT_BRIDGE set to 1 keeps GTK from starting the accessibility bridge.
    std::string home = testing::make_temporary_home();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return home;
}();

// Removes the test's HOME when the process ends, after every application of the test is gone.
const struct RemoveHomeAtExit {
    // Static objects are destroyed in reverse order of construction, so this one goes before kHome
    // and the path is still valid here. The error_code overload keeps a failed removal from
    // throwing out of a destructor at exit.
    ~RemoveHomeAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(kHome, ignored);
    }
} remove_home_at_exit;

// The page background #1f6feb is the colour the snapshot test expects at the window's centre. The
// #ext link is fixed at the top-left, 240 by 120 pixels, so a click at (60, 40) lands on it. The
// inline script pushes 'page' onto window.__order after the init script's entry, which the
// init-script test checks. /test.js is served by serve below.
constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Oxlen</title>
<style>html,body{margin:0;height:100%;background:#1f6feb;color:#fff;font:24px sans-serif}
#ext{position:fixed;left:0;top:0;width:240px;height:120px;display:block;background:#0d1117}</style>
<script>window.__order = window.__order || []; window.__order.push('page');</script>
<script type="module" crossorigin src="/test.js"></script>
</head><body><a id="ext" href="https://example.invalid/docs">docs</a><p style="margin-top:300px">Preparando o ambiente…</p></body></html>
)";

// Picks the scenario from the ?case= query and falls back to idle. It always reports 'loaded'
// first, with the init order and window label, then runs the scenario. Anything the scenario
// throws is reported under the key 'error', which errors() gathers for failure messages. settle
// turns every call into {resolved, value}, so a rejection can be compared like a result. A thrown
// Error becomes {thrown: message}, because an Error object would not survive as JSON.
constexpr std::string_view kTestScript = R"JS(
const host = window.__TRAVIK_HOST__;
const scenario = new URLSearchParams(location.search).get('case') || 'idle';
const report = (key, value) => host.invoke('report', { key, value });
const settle = (promise) => promise.then((value) => ({ resolved: true, value }),
    (error) => ({ resolved: false, value: error instanceof Error ? { thrown: error.message } : error }));

// The kinds of tracks a capture request gets, or the name of its refusal.
const askFor = async (constraints, where = navigator) => {
  if (!where.mediaDevices) return 'unavailable';
  try {
    const stream = await where.mediaDevices.getUserMedia(constraints);
    const kinds = stream.getTracks().map((track) => track.kind).join(',');
    stream.getTracks().forEach((track) => track.stop());
    return kinds;
  } catch (error) {
    return error.name;
  }
};

const scenarios = {
  async commands() {
    await report('echo', await settle(host.invoke('echo_later', { request: { n: 7 } })));
    await report('fail', await settle(host.invoke('fail')));
    await report('refuse', await settle(host.invoke('refuse')));
    await report('missing', await settle(host.invoke('x')));
    await report('hide', await settle(host.invoke('plugin:window|hide')));
    await report('bytes', await settle(host.invoke('bytes', new Uint8Array([1, 2, 255]))));
  },
  async events() {
    const received = [];
    const unlistenPing = await host.listen('ping', (payload) => { received.push(payload); report('ping', payload); });
    await host.listen('control', async (payload) => {
      if (payload.action === 'unlisten') { await unlistenPing(); await report('unlistened', true); }
      if (payload.action === 'finish') await report('received', received);
    });
    await report('listening', true);
  },
  async frames() {
    window.addEventListener('message', (e) => report('frame', e.data));
    const frame = document.createElement('iframe');
    frame.src = '/frame.html';
    document.body.appendChild(frame);
  },
  async leave() {
    await report('popup', window.open('app://localhost/index.html?case=popup') === null);
    location.href = 'https://example.invalid/elsewhere?secret=1';
  },
  async hide() {
    await report('hide', await settle(host.invoke('plugin:window|hide')));
  },
  async storage() {
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('travik-test', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const owner = await new Promise((resolve, reject) => {
      const request = db.transaction('kv').objectStore('kv').get('owner');
      request.onsuccess = () => resolve(request.result === undefined ? null : request.result);
      request.onerror = () => reject(request.error);
    });
    if (owner === null) {
      await new Promise((resolve, reject) => {
        const transaction = db.transaction('kv', 'readwrite');
        transaction.objectStore('kv').put(host.windowLabel, 'owner');
        transaction.oncomplete = resolve;
        transaction.onerror = () => reject(transaction.error);
      });
    }
    db.close();
    await report('storage', owner);
  },
  async deep() {
    const nested = (levels) => { let value = 0; for (let i = 0; i < levels; i++) value = [value]; return value; };
    // The arguments object is one level, so a request nested 127 deep makes arguments 128 deep.
    const deepest = await settle(host.invoke('echo_later', { request: nested(127) }));
    let levels = 0;
    for (let value = deepest.value; Array.isArray(value); value = value[0]) levels++;
    // Reported by its depth: the report's own arguments could not carry the value itself.
    await report('deepest', { resolved: deepest.resolved, levels });
    await report('one-deeper', await settle(host.invoke('echo_later', { request: nested(128) })));
    // As deep as the page's own JSON.stringify still writes (it gives up at a few tens of thousands).
    await report('hostile', await settle(host.invoke('echo_later', { request: nested(20000) })));
    await report('after', await settle(host.invoke('echo_later', { request: 'still here' })));
  },
  async surrogate() {
    // Half of a character, as pasted text can hold, among whole ones: the page's JSON writes it as "\ud83d".
    await report('half', await settle(host.invoke('echo_later', { request: 'a\ud83db\ud83d\ude00' })));
  },
  async microphone() {
    await report('audio', await askFor({ audio: true }));
    if (!navigator.mediaDevices) return;
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    await report('inputs', inputs.map((d) => d.label));
    await report('video', await askFor({ video: true }));
    await report('audio-again', await askFor({ audio: true }));
    await report('both', await askFor({ audio: true, video: true }));
  },
  // A frame of the asset origin asks through its own navigator, after its top frame got the microphone.
  async 'microphone-frame'() {
    await report('audio', await askFor({ audio: true }));
    const frame = document.createElement('iframe');
    frame.src = '/blank.html';
    await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
    await report('frame', await askFor({ audio: true }, frame.contentWindow.navigator));
  },
  async idle() {},
};

(async () => {
  await report('loaded', { order: window.__order, label: host.windowLabel });
  await scenarios[scenario]();
})().catch((error) => report('error', String(error)));
)JS";

// A same-origin sub-frame, like the sign-in window's logo page: it must get neither the host object nor the
// init scripts, and a call it forges straight onto the message channel must be refused.
constexpr std::string_view kFrame = R"(<!doctype html><html><body><script>
(async () => {
  const result = {
    hasHost: typeof window.__TRAVIK_HOST__ !== 'undefined',
    initRan: typeof window.__order !== 'undefined',
  };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.travikInvoke;
  result.hasChannel = !!channel;
  try {
    await channel.postMessage(JSON.stringify({ token: 'guessed', command: 'report', args: { key: 'forged', value: 1 } }));
    result.forged = 'answered';
  } catch (error) {
    result.forged = 'refused: ' + error.message;
  }
  parent.postMessage(result, '*');
})();
</script></body></html>
)";

// Runs as an init script of every page() window. It records whether the host object already exists
// when init scripts run; the frames test expects 'init-after-host' before 'page'.
constexpr std::string_view kInitScript =
    "window.__order = window.__order || [];"
    "window.__order.push(typeof window.__TRAVIK_HOST__ === 'object' ? 'init-after-host' : "
    "'init-without-host');";

// One report a page sent: label is the invoking window's label, and key and value come from the
// report arguments.
struct Report {
    std::string label;
    std::string key;
    nlohmann::json value;
};

// A page of another origin that asks for the microphone and writes the answer into its title.
constexpr std::string_view kOtherOrigin =
    R"(<!doctype html><html><head><title>pending</title></head><body><script>
navigator.mediaDevices.getUserMedia({ audio: true }).then(
  (stream) => { stream.getTracks().forEach((track) => track.stop()); document.title = 'granted'; },
  (error) => { document.title = error.name; });
</script></body></html>
)";

SchemeResponse serve(const SchemeRequest& request) {
    // Built once on the first request and shared by every application of the test process, since
    // all of them serve the same pages.
    static const std::map<std::string, std::pair<std::string_view, std::string>> pages = {
        {"/index.html", {kIndex, "text/html; charset=utf-8"}},
        {"/test.js", {kTestScript, "text/javascript"}},
        {"/frame.html", {kFrame, "text/html; charset=utf-8"}},
        {"/blank.html", {"<!doctype html><title>blank</title>", "text/html; charset=utf-8"}},
    };
    std::string path = request.uri.substr(std::string_view("app://localhost").size());
    // find_first_of returns npos when there is neither '?' nor '#', and substr(0, npos) then keeps
    // the whole path.
    path = path.substr(0, path.find_first_of("?#"));
    auto found = pages.find(path);
    if (found == pages.end())
        return SchemeResponse{404, {{"Content-Type", "text/plain"}}, "not found"};
    // The response names the asset origin itself as allowed, alongside the page's content type.
    return SchemeResponse{
        200,
        {{"Content-Type", found->second.second}, {"Access-Control-Allow-Origin", "app://localhost"}},
        std::string(found->second.first)};
}

// Each hook of builder() pushes what it sees into one of the Inboxes below, and the driver thread
// waits on those Inboxes between steps. grants_ and vetoes_left_ are set by the test body and read
// by the hooks while the application runs.
class GtkHost : public ::testing::Test {
  protected:
    ApplicationBuilder builder() {
        // Shared by every test in the process, so each application gets a data directory of its
        // own under kHome, e.g. store-0, store-1. Web storage of one test therefore never shows up
        // in another.
        static int count = 0;
        ApplicationBuilder b;
        b.backend(BackendKind::gtk)
            .data_directory(kHome + "/store-" + std::to_string(count++))
            .asset_scheme("app", serve)
            .uri_scheme("splash",
                        [](const SchemeRequest&) {
                            // The splash scheme returns the same page for every request, whatever
                            // its path.
                            return SchemeResponse{200, {{"Content-Type", "text/html"}}, "<p>Preparando…</p>"};
                        })
            .invoke_handler([this](Invocation invocation) { return handle(std::move(invocation)); })
            .grant_check([this](const GrantQuery& query) {
                // Every query is recorded before it is answered, whether or not it is granted.
                grant_queries_.push({std::string(query.window_label), std::string(query.command)});
                // grant() may insert while the main thread reads here, so both sides take mutex_.
                std::lock_guard lock(mutex_);
                // Only the exact pair of window label and command is allowed. grant("menubar",
                // "plugin:window|hide") lets the menubar window hide, but main stays refused.
                return grants_.count({std::string(query.window_label), std::string(query.command)}) > 0;
            })
            .on_page_load([this](const Window& window, const PageLoad& load) {
                // The kind is turned into a string so tests can match on "started" or "finished"
                // together with the URL.
                page_loads_.push({window.label(),
                                  load.kind == PageLoad::Kind::started ? "started" : "finished", load.url});
            })
            .on_web_process_terminated([this](const Window& window, WebProcessTermination reason) {
                terminations_.push({window.label(), reason});
            })
            .on_window_event([this](const Window& window, WindowEvent& event) {
                // The veto is decided before the event is recorded. A test that takes
                // close_requested from window_events_ therefore sees a window whose close was
                // already prevented. With vetoes_left_ at 1, the first close request is prevented
                // and the second goes through.
                if (event.kind == WindowEvent::Kind::close_requested && vetoes_left_ > 0) {
                    --vetoes_left_;
                    event.prevent_close();
                }
                window_events_.push({window.label(), event});
            })
            .on_navigation_refused([this](const Window& window, const std::string& url) {
                // Records the URL as the page asked for it, query included, which
                // PagesStayOnTheirOriginAndOpenNoWindows compares in full.
                refused_.push({window.label(), url});
            })
            .on_external_link([this](const std::string& url) { external_.push(url); });
        return b;
    }

    // Returns true when it takes the command and false for any other name. For a false return the
    // page sees "Command x not found", as the commands test checks. Each branch that takes a
    // command settles its responder once. echo_later does so from a detached thread after this
    // function has returned, so answering off the main thread, late, is exercised.
    bool handle(Invocation invocation) {
        const std::string& name = invocation.command;
        if (name == "report") {
            // The page sends report arguments as a JSON object. value() falls back to "" for a
            // missing key and to null for a missing value.
            const auto* args = invocation.arguments.json();
            reports_.push(
                {invocation.window_label, args->value("key", ""), args->value("value", nlohmann::json())});
            invocation.responder.resolve(nullptr);
        } else if (name == "echo_later") {
            // The invocation is moved into the thread, so its responder and arguments live as long
            // as the thread needs them.
            std::thread([invocation = std::move(invocation)] {
                // Echoes only the request field. The deep scenario uses this to measure how many
                // levels came back.
                invocation.responder.resolve((*invocation.arguments.json())["request"]);
            }).detach();
        } else if (name == "fail") {
            // Rejects with an object, which the page receives as its value: {resolved:false,
            // value:{message:"boom"}}, not as an Error.
            invocation.responder.reject({{"message", "boom"}});
        } else if (name == "refuse") {
            // A plain string rejection reaches the page as that string.
            invocation.responder.reject("plain refusal");
        } else if (name == "bytes") {
            // bytes() gives null when the arguments came as JSON. The page sends a Uint8Array [1,
            // 2, 255], which is resolved back as the JSON array [1, 2, 255].
            const auto* bytes = invocation.arguments.bytes();
            invocation.responder.resolve(bytes ? nlohmann::json(*bytes) : nlohmann::json("not bytes"));
        } else {
            return false;
        }
        return true;
    }

    // Every page() window loads index.html with the scenario in its query, e.g.
    // "index.html?case=commands". It carries kInitScript and an 800 by 600 inner size. The title
    // is checked by WindowsMoveResizeAndKnowTheirMonitor.
    static WindowDefinition page(std::string label, std::string scenario) {
        WindowDefinition definition;
        definition.label = std::move(label);
        definition.url = WindowUrl::app("index.html?case=" + scenario);
        definition.title = "Oxlen — Dev";
        definition.inner_size = {800, 600};
        definition.init_scripts.push_back(std::string(kInitScript));
        return definition;
    }

    // take removes the report it returns, so a second wait for the same label and key needs a
    // second report. The reload test relies on this, waiting for 'loaded' again after each reload.
    // On a miss it adds the page's own error reports to the failure message. It returns null, so
    // the caller's comparison fails instead of crashing.
    nlohmann::json wait_report(const std::string& label, const std::string& key) {
        auto report = reports_.take([&](const Report& r) { return r.label == label && r.key == key; });
        EXPECT_TRUE(report) << "no report " << key << " from " << label << "; errors: " << errors();
        return report ? report->value : nlohmann::json();
    }

    // Collects the values of every 'error' report, taken from reports_.snapshot(), into one line
    // for failure messages.
    std::string errors() {
        std::string out;
        for (const auto& r : reports_.snapshot())
            if (r.key == "error")
                out += r.value.dump() + " ";
        return out;
    }

    void grant(std::string label, std::string command) {
        std::lock_guard lock(mutex_);
        grants_.insert({std::move(label), std::move(command)});
    }

    // Guards grants_, which the test body writes and the grant_check hook reads.
    std::mutex mutex_;
    // Pairs of (window label, command) that grant_check answers true for.
    std::set<std::pair<std::string, std::string>> grants_;
    // Set by a test before it builds its application and counted down on the main thread by the
    // window-event hook; atomic because the two threads touch it.
    std::atomic<int> vetoes_left_{0};
    // Filled by handle() on the main thread and drained by the driver thread through wait_report.
    Inbox<Report> reports_;
    // Each entry is (window label, "started" or "finished", URL).
    Inbox<std::tuple<std::string, std::string, std::string>> page_loads_;
    Inbox<std::pair<std::string, WebProcessTermination>> terminations_;
    Inbox<std::pair<std::string, WindowEvent>> window_events_;
    Inbox<std::pair<std::string, std::string>> refused_;
    Inbox<std::string> external_;
    // Each entry is (window label, command) for every permission query, granted or not.
    Inbox<std::pair<std::string, std::string>> grant_queries_;
};

// Presses the primary button at (x, y) of the window's web view through GTK's own event dispatch, as the
// display server's events arrive; `clicks` 2 sends a double click.
void press(const Window& window, double x, double y, int clicks = 1) {
    // The native handle is the GTK window, a GtkBin whose single child is the web view. The events
    // are built by hand and fed to gtk_main_do_event, so this must run on the main thread; the
    // test calls it through handle.post.
    GtkWidget* view = GTK_WIDGET(gtk_bin_get_child(GTK_BIN(*window.native_handle())));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
    // A double click is delivered as press, release, press, 2BUTTON_PRESS, release, so the web
    // view sees the same series it would get from the display server.
    std::vector<GdkEventType> sequence{GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE};
    if (clicks == 2)
        sequence = {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS,
                    GDK_BUTTON_RELEASE};
    for (GdkEventType type : sequence) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the event's window, so one is taken here to balance
        // it.
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
        event->button.time = GDK_CURRENT_TIME;
        // The root coordinates are set to the same values as the window-relative ones.
        event->button.x = event->button.x_root = x;
        event->button.y = event->button.y_root = y;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// Runs `op` on the main thread with the window's web view and waits for it.
template <typename T>
T on_main(AppHandle& app, std::function<T()> op) {
    // result lives on this stack frame, and take_any waits for the pushed value before the frame
    // can end. If post fails, nothing is pushed; the expectations fail and T{} is returned.
    Inbox<T> result;
    EXPECT_TRUE(app.post([&] { result.push(op()); }).ok());
    auto value = result.take_any();
    EXPECT_TRUE(value);
    return value ? std::move(*value) : T{};
}

// Gives nullptr when the window no longer has a native handle; otherwise its GtkBin child is taken
// as the WebKit view.
WebKitWebView* view_of(const Window& window) {
    auto handle = window.native_handle();
    return handle ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(*handle))) : nullptr;
}

struct Snapshot {
    std::string path;
    // Filled from the snapshot's centre pixel, with the top byte masked off.
    std::uint32_t center = 0;  // 0xRRGGBB
};

// The page runs its calls one after another, so the reports are waited for in the order commands()
// sends them. 'x' is not taken by handle(), which gives "Command x not found".
// 'plugin:window|hide' has no grant for "main", so it is refused with the window named.
TEST_F(GtkHost, ShowsItsPageAndSettlesCommandsAsTheHandlerAnswers) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "commands"));
        ASSERT_TRUE(window.ok()) << window.error().message;

        auto loaded = wait_report("main", "loaded");
        EXPECT_EQ(loaded["label"], "main");
        EXPECT_EQ(wait_report("main", "echo"), (nlohmann::json{{"resolved", true}, {"value", {{"n", 7}}}}));
        EXPECT_EQ(wait_report("main", "fail"),
                  (nlohmann::json{{"resolved", false}, {"value", {{"message", "boom"}}}}));
        EXPECT_EQ(wait_report("main", "refuse"),
                  (nlohmann::json{{"resolved", false}, {"value", "plain refusal"}}));
        EXPECT_EQ(wait_report("main", "missing"),
                  (nlohmann::json{{"resolved", false}, {"value", "Command x not found"}}));
        EXPECT_EQ(wait_report("main", "hide"),
                  (nlohmann::json{{"resolved", false},
                                  {"value", "plugin:window|hide not allowed on window \"main\""}}));
        EXPECT_EQ(wait_report("main", "bytes"), (nlohmann::json{{"resolved", true}, {"value", {1, 2, 255}}}));
        EXPECT_TRUE(*window->is_visible()) << "the refused hide left the window alone";

        // A picture of the window as the page drew it.
        Inbox<Snapshot> shots;
        // The snapshot is started on the main thread, and its callback runs there too. shots stays
        // alive because the test blocks in take_any until the callback has pushed.
        ASSERT_TRUE(handle
                        .post([&] {
                            webkit_web_view_get_snapshot(
                                view_of(*window), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                [](GObject* source, GAsyncResult* result, gpointer data) {
                                    auto* inbox = static_cast<Inbox<Snapshot>*>(data);
                                    // A null surface leaves shot.path empty, which the assertion
                                    // below reports as no snapshot.
                                    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(
                                        WEBKIT_WEB_VIEW(source), result, nullptr);
                                    Snapshot shot;
                                    if (surface) {
                                        // The PNG is written for inspection and named in the
                                        // failure message if the colour is wrong.
                                        std::filesystem::create_directories(TRAVIK_TEST_OUTPUT_DIR);
                                        shot.path = std::string(TRAVIK_TEST_OUTPUT_DIR) + "/window-page.png";
                                        cairo_surface_write_to_png(surface, shot.path.c_str());
                                        // Flushing finishes any pending drawing before the raw
                                        // bytes are read.
                                        cairo_surface_flush(surface);
                                        const int w = cairo_image_surface_get_width(surface);
                                        const int h = cairo_image_surface_get_height(surface);
                                        const int stride = cairo_image_surface_get_stride(surface);
                                        const unsigned char* data_bytes =
                                            cairo_image_surface_get_data(surface);
                                        std::uint32_t pixel;
                                        // Reads the pixel at the centre, e.g. (400, 300) for an
                                        // 800 by 600 view, at byte offset 300 * stride + 400 * 4.
                                        // The centre lies well away from the dark link box in the
                                        // top-left corner.
                                        std::memcpy(&pixel, data_bytes + (h / 2) * stride + (w / 2) * 4, 4);
                                        // Cairo's 32-bit image pixels are native-endian words with
                                        // alpha in the top byte, so masking leaves 0xRRGGBB.
                                        shot.center = pixel & 0xFFFFFF;
                                        cairo_surface_destroy(surface);
                                    }
                                    inbox->push(shot);
                                },
                                &shots);
                        })
                        .ok());
        auto shot = shots.take_any();
        ASSERT_TRUE(shot);
        ASSERT_FALSE(shot->path.empty()) << "the web view took no snapshot";
        EXPECT_EQ(shot->center, 0x1f6febu) << "the page's background fills the window: " << shot->path;
    });
}

// The limit counts the arguments object as one level. A request nested 127 deep makes 128 levels
// and passes, and the page counts 127 arrays in the echo. At 128 the arguments reach 129 levels
// and are refused before handle() is called.
TEST_F(GtkHost, ArgumentsNestedDeeperThanTheLinkTakesAreRefusedBeforeTheHandler) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("main", "deep")).ok());
        EXPECT_EQ(wait_report("main", "deepest"), (nlohmann::json{{"resolved", true}, {"levels", 127}}));
        const nlohmann::json refused = {
            {"resolved", false},
            {"value", "the arguments of command echo_later are nested deeper than 128 levels"}};
        EXPECT_EQ(wait_report("main", "one-deeper"), refused);
        // 20000 levels are refused with the same message, without reaching the handler.
        EXPECT_EQ(wait_report("main", "hostile"), refused);
        // A plain call after the refusals still resolves, so the refusals left the link to the
        // page working.
        EXPECT_EQ(wait_report("main", "after"),
                  (nlohmann::json{{"resolved", true}, {"value", "still here"}}));
    });
}

TEST_F(GtkHost, AnArgumentHoldingHalfACharacterReachesTheHandlerWithAReplacementCharacter) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("main", "surrogate")).ok());
        // The lone high surrogate becomes U+FFFD, while the whole pair after it survives as the
        // emoji.
        EXPECT_EQ(wait_report("main", "half"), (nlohmann::json{{"resolved", true}, {"value", "a\uFFFDb😀"}}));
    });
}

TEST_F(GtkHost, EventsReachAListenerUntilItUnlistens) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    // Both grants are needed: without them, listen itself is refused, as
    // EventSubscriptionsNeedTheirGrant shows.
    grant("main", "plugin:event|listen");
    grant("main", "plugin:event|unlisten");
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("main", "events")).ok());
        ASSERT_TRUE(wait_report("main", "listening").get<bool>());
        // The text holds a line separator, quotes and a closing script tag, to check that the
        // payload reaches the listener unchanged.
        ASSERT_TRUE(handle.emit("ping", {{"n", 1}, {"text", "ação \u2028 \"quoted\" </script>"}}).ok());
        EXPECT_EQ(wait_report("main", "ping"),
                  (nlohmann::json{{"n", 1}, {"text", "ação \u2028 \"quoted\" </script>"}}));
        ASSERT_TRUE(handle.emit("control", {{"action", "unlisten"}}).ok());
        ASSERT_TRUE(wait_report("main", "unlistened").get<bool>());
        // Ping 2 is emitted after unlisten and before finish. If events arrive in the order
        // emitted, finish reports only the first ping.
        ASSERT_TRUE(handle.emit("ping", {{"n", 2}}).ok());
        ASSERT_TRUE(handle.emit("control", {{"action", "finish"}}).ok());
        EXPECT_EQ(wait_report("main", "received"),
                  nlohmann::json::array({{{"n", 1}, {"text", "ação \u2028 \"quoted\" </script>"}}}));
    });
}

TEST_F(GtkHost, EventSubscriptionsNeedTheirGrant) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("splash", "events")).ok());
        // The listen rejection is thrown out of the scenario. The outer catch reports it under
        // 'error' as String(error), which for a string rejection is the message itself.
        EXPECT_EQ(wait_report("splash", "error"), "plugin:event|listen not allowed on window \"splash\"");
    });
}

TEST_F(GtkHost, InitScriptsRunFirstAndOnlyInTheTopFrameWhichAloneMayCall) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("signin", "frames")).ok());
        // The init script ran before the page's own script and already saw the host object.
        EXPECT_EQ(wait_report("signin", "loaded")["order"],
                  nlohmann::json::array({"init-after-host", "page"}));
        // The frame posts its result to the top page, which reports it as 'frame'.
        auto frame = wait_report("signin", "frame");
        EXPECT_EQ(frame["hasHost"], false);
        EXPECT_EQ(frame["initRan"], false);
        EXPECT_EQ(frame["forged"], "refused: the invoke channel is closed to this frame");
        // A zero wait is enough here: the frame posts its result only after its forged call was
        // settled. A forged report that had got through would already be in reports_.
        EXPECT_FALSE(
            reports_.take([](const Report& r) { return r.key == "forged"; }, std::chrono::milliseconds(0)));
    });
}

TEST_F(GtkHost, PagesStayOnTheirOriginAndOpenNoWindows) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "leave"));
        ASSERT_TRUE(window.ok());
        // window.open returns null when no window was made, and the page reports that comparison.
        EXPECT_TRUE(wait_report("main", "popup").get<bool>()) << "window.open made a window";
        // The page's move to another origin is refused and reported with its full URL, query
        // included.
        auto refused = refused_.take_any();
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, (std::pair<std::string, std::string>{
                                "main", "https://example.invalid/elsewhere?secret=1"}));
        EXPECT_EQ(handle.windows().size(), 1u);
        EXPECT_EQ(*window->url(), "app://localhost/index.html?case=leave");

        // A web link the user clicks goes to the system's browser instead, and the page stays.
        ASSERT_TRUE(handle.post([&] { press(*window, 60, 40); }).ok());
        // The click at (60, 40) falls inside the #ext box (0 to 240, 0 to 120), so the link goes
        // to the external-link hook and the window's URL stays.
        EXPECT_EQ(external_.take_any(), "https://example.invalid/docs");
        EXPECT_EQ(*window->url(), "app://localhost/index.html?case=leave");
        // rfind with position 0 is a prefix test, so every recorded load, started or finished,
        // stayed on the asset origin.
        for (const auto& [label, kind, url] : page_loads_.snapshot())
            EXPECT_EQ(url.rfind("app://localhost/", 0), 0u) << kind << " " << url;
    });
}

TEST_F(GtkHost, WindowsShareWebStorageExactlyWhenTheyShareADataStore) {
    const std::string store = kHome + "/shared-store";
    // The data directory is given here, so the paths checked after the run are known in advance.
    auto app = builder().data_directory(store).build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    const DataStoreId work{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef,
                           0x81, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const DataStoreId other{0x01, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x02};
    // The first two windows share the id work, and the third has other.
    run_driven(*app, [&](AppHandle handle) {
        auto open = [&](const std::string& label, const DataStoreId& id) {
            WindowDefinition definition = page(label, "storage");
            definition.data_store_identifier = id;
            EXPECT_TRUE(handle.create_window(definition).ok());
            return wait_report(label, "storage");
        };
        // The first window finds no owner and writes its own label, so the second window of the
        // same store reads "first". The third window, with a different store, again finds nothing.
        EXPECT_EQ(open("first", work), nullptr);
        EXPECT_EQ(open("second", work), "first") << "the same store: the first window's data is there";
        EXPECT_EQ(open("third", other), nullptr) << "another store: nothing of the first's";
    });
    // Checked after run_driven returns. Each store lives under webview/ in a folder named by its
    // id's 16 bytes written as 32 lowercase hex digits, as these two paths show.
    EXPECT_TRUE(std::filesystem::is_directory(store + "/webview/123456789abc4def8123456789abcdef"));
    EXPECT_TRUE(std::filesystem::is_directory(store + "/webview/01000000000040008000000000000002"));
    // Masking with perms::all and comparing to owner_all requires exactly mode 0700 on the store
    // folder.
    EXPECT_EQ(std::filesystem::status(store + "/webview/123456789abc4def8123456789abcdef").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << "web storage is private to the user";
}

TEST_F(GtkHost, TheInspectorIsOffUnlessTheApplicationTurnsItOn) {
    // Each pass builds its own application, with its own data directory, and checks that the
    // view's developer-extras setting matches devtools().
    for (bool enabled : {false, true}) {
        auto app = builder().devtools(enabled).build();
        ASSERT_TRUE(app.ok()) << app.error().message;
        run_driven(*app, [&](AppHandle handle) {
            auto window = handle.create_window(page("main", "idle"));
            ASSERT_TRUE(window.ok());
            // The web view and its settings are GTK objects, so they are read on the main thread
            // through on_main.
            const bool extras = on_main<bool>(handle, [&] {
                return static_cast<bool>(webkit_settings_get_enable_developer_extras(
                    webkit_web_view_get_settings(view_of(*window))));
            });
            EXPECT_EQ(extras, enabled);
        });
    }
}

// Lists the web processes started by this test process. It scans numeric entries of /proc and
// reads each stat line, shaped "pid (comm) state ppid ...". For example, "4242 (WebKitWebProces) S
// 4100" gives state S and parent 4100. The name is cut at the last ')' because a name may itself
// hold parentheses. The kernel truncates names to 15 characters, which is why the name compared
// here is cut short.
std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // A process that exits between the listing and the read leaves text empty; both finds
        // return npos, and the entry is skipped.
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // close + 2 skips the ')' and the space after it, so the stream starts at the state field.
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && text.substr(open + 1, close - open - 1) == "WebKitWebProces")
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

TEST_F(GtkHost, PageLoadsAndAKilledWebProcessAreReported) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        ASSERT_TRUE(handle.create_window(page("main", "idle")).ok());
        using Load = std::tuple<std::string, std::string, std::string>;
        // Loads are taken by kind, not by arrival order, and each carries the full URL of the
        // page.
        auto started = page_loads_.take([](const Load& l) { return std::get<1>(l) == "started"; });
        auto finished = page_loads_.take([](const Load& l) { return std::get<1>(l) == "finished"; });
        ASSERT_TRUE(started && finished);
        EXPECT_EQ(*started, (Load{"main", "started", "app://localhost/index.html?case=idle"}));
        EXPECT_EQ(*finished, (Load{"main", "finished", "app://localhost/index.html?case=idle"}));
        wait_report("main", "loaded");

        // The page has already reported, so its web process exists by now.
        auto processes = web_processes();
        ASSERT_FALSE(processes.empty()) << "no web process found among this test's children";
        // SIGKILL gives the process no chance to exit on its own, so the window must report the
        // termination as crashed.
        for (pid_t pid : processes)
            ASSERT_EQ(kill(pid, SIGKILL), 0);
        auto gone = terminations_.take_any();
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->first, "main");
        EXPECT_EQ(gone->second, WebProcessTermination::crashed);
    });
}

// An error page of the test's own: it says where it is shown, then reloads, as the failure view's button
// does.
constexpr std::string_view kErrorPage = R"(<!doctype html><html><body><p>falhou</p><script>
window.__TRAVIK_HOST__.invoke('report', { key: 'error-page', value: location.href })
  .then(() => location.reload());
</script></body></html>)";

// Each kill_page_process call consumes one termination from terminations_, so the second kill
// waits for a fresh one rather than the first.
TEST_F(GtkHost, AWindowWhosePageProcessEndedLoadsItsPageAgainOrShowsAnErrorPageThatReloadsIt) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "idle"));
        ASSERT_TRUE(window.ok());
        wait_report("main", "loaded");
        auto kill_page_process = [&] {
            auto processes = web_processes();
            ASSERT_FALSE(processes.empty()) << "no web process found among this test's children";
            for (pid_t pid : processes)
                ASSERT_EQ(kill(pid, SIGKILL), 0);
            ASSERT_TRUE(terminations_.take_any()) << "the window never heard that its page's process ended";
        };

        // A reload starts a new process for the page, which runs and calls again.
        kill_page_process();
        // After the kill, the reload starts a new web process, and the page runs and reports
        // 'loaded' again.
        ASSERT_TRUE(window->reload().ok());
        EXPECT_EQ(wait_report("main", "loaded")["label"], "main");

        // The error page shows under the page's own address and origin (so it may call), and its reload
        // loads the page itself, not the error page.
        kill_page_process();
        ASSERT_TRUE(window->show_error_page(std::string(kErrorPage)).ok());
        // The error page reports its location, which is still the page's own URL, query included.
        EXPECT_EQ(wait_report("main", "error-page"), "app://localhost/index.html?case=idle");
        EXPECT_EQ(wait_report("main", "loaded")["label"], "main");
        // Its reload loaded the page itself, which reported 'loaded' again, and the window's URL
        // never changed.
        EXPECT_EQ(*window->url(), "app://localhost/index.html?case=idle");
    });
}

TEST_F(GtkHost, AGrantedFrameworkCommandHidesItsOwnWindow) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    // Only the menubar window gets the hide grant. main has none and makes no call.
    grant("menubar", "plugin:window|hide");
    run_driven(*app, [&](AppHandle handle) {
        auto panel = handle.create_window(page("menubar", "hide"));
        auto main = handle.create_window(page("main", "idle"));
        ASSERT_TRUE(panel.ok() && main.ok());
        // A granted hide resolves with null, and only the calling window becomes hidden.
        EXPECT_EQ(wait_report("menubar", "hide"), (nlohmann::json{{"resolved", true}, {"value", nullptr}}));
        EXPECT_FALSE(*panel->is_visible());
        EXPECT_TRUE(*main->is_visible());
    });
}

TEST_F(GtkHost, CloseRequestsMayBeVetoedAndTheLastWindowGoesWithoutEndingTheApplication) {
    // Set before build, so the first close request is vetoed and the second one is not.
    vetoes_left_ = 1;
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    Inbox<std::optional<int>> exit_requests;
    int status = run_driven(
        *app,
        [&](AppHandle handle) {
            auto main = handle.create_window(page("main", "idle"));
            ASSERT_TRUE(main.ok());
            wait_report("main", "loaded");
            auto is = [](WindowEvent::Kind kind) {
                return [kind](const std::pair<std::string, WindowEvent>& e) { return e.second.kind == kind; };
            };
            ASSERT_TRUE(main->close().ok());
            // The event is recorded after the veto was applied, so the window must still exist and
            // show.
            ASSERT_TRUE(window_events_.take(is(WindowEvent::Kind::close_requested)));
            EXPECT_TRUE(main->exists());
            EXPECT_TRUE(*main->is_visible());

            ASSERT_TRUE(main->close().ok());
            // The second close passes, and the window is destroyed and removed from the handle's
            // list.
            ASSERT_TRUE(window_events_.take(is(WindowEvent::Kind::destroyed)));
            EXPECT_FALSE(handle.window("main"));
            // Only the application asks to exit: the loop still serves work, and no request came.
            Inbox<bool> served;
            // A task posted and answered shows that the event loop kept running after its last
            // window closed.
            ASSERT_TRUE(handle.post([&] { served.push(true); }).ok());
            ASSERT_TRUE(served.take_any());
            // A zero wait suffices: the posted task was served after the destroy, and no exit
            // request came in between.
            EXPECT_FALSE(exit_requests.take_any(std::chrono::milliseconds(0)));
        },
        [&](AppHandle&, RunEvent& event) {
            if (event.kind == RunEvent::Kind::exit_requested)
                exit_requests.push(event.exit_code);
        });
    EXPECT_EQ(status, 0);
}

TEST_F(GtkHost, AWindowNeverShownStillHearsItsCloseRequest) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        WindowDefinition hidden = page("main", "idle");
        hidden.visible = false;
        auto main = handle.create_window(hidden);
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(main->close().ok());
        auto is = [](WindowEvent::Kind kind) {
            return [kind](const std::pair<std::string, WindowEvent>& e) { return e.second.kind == kind; };
        };
        EXPECT_TRUE(window_events_.take(is(WindowEvent::Kind::close_requested)));
        EXPECT_TRUE(window_events_.take(is(WindowEvent::Kind::destroyed)));
        EXPECT_FALSE(handle.window("main"));
    });
}

TEST_F(GtkHost, ExitCarriesItsCodeAndMayBeVetoed) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    std::vector<std::optional<int>> requests;
    // Here run is called with a callback of its own, without run_driven. The callback creates a
    // window and asks to exit twice when the application is ready.
    auto status = app->run([&](AppHandle& handle, RunEvent& event) {
        if (event.kind == RunEvent::Kind::ready) {
            EXPECT_TRUE(handle.create_window(page("main", "idle")).ok());
            // Two requests, 7 and then 5, each reach the callback as exit_requested.
            EXPECT_TRUE(handle.request_exit(7).ok());
            EXPECT_TRUE(handle.request_exit(5).ok());
        } else if (event.kind == RunEvent::Kind::exit_requested) {
            requests.push_back(event.exit_code);
            // Only the first request, with code 7, is vetoed. The second ends the run, and run
            // returns 5.
            if (requests.size() == 1)
                event.prevent_exit();
        }
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 5);
    EXPECT_EQ(requests, (std::vector<std::optional<int>>{7, 5}));
}

TEST_F(GtkHost, WindowsMoveResizeAndKnowTheirMonitor) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "idle"));
        ASSERT_TRUE(window.ok());
        wait_report("main", "loaded");
        auto monitors = handle.monitors();
        ASSERT_TRUE(monitors.ok());
        // The test display has a single screen, and its bounds are asserted as 1280 by 1024 at the
        // origin.
        ASSERT_EQ(monitors->size(), 1u);
        EXPECT_EQ((*monitors)[0].bounds, (PhysicalRect{{0, 0}, {1280, 1024}}));
        EXPECT_EQ(*window->scale_factor(), 1.0);

        ASSERT_TRUE(window->set_inner_size({640, 480}).ok());
        // take skips other events until one is a resize to exactly 640 by 480.
        auto resized = window_events_.take([](const auto& e) {
            return e.second.kind == WindowEvent::Kind::resized && e.second.size == PhysicalSize{640, 480};
        });
        EXPECT_TRUE(resized);
        EXPECT_EQ(*window->inner_size(), (PhysicalSize{640, 480}));
        ASSERT_TRUE(window->set_outer_position({100, 120}).ok());
        auto moved = window_events_.take([](const auto& e) {
            return e.second.kind == WindowEvent::Kind::moved &&
                   e.second.position == PhysicalPosition{100, 120};
        });
        EXPECT_TRUE(moved);
        auto monitor = window->current_monitor();
        ASSERT_TRUE(monitor.ok() && monitor->has_value());
        // (5000, 5000) lies outside the only monitor's bounds, so no monitor is found there.
        EXPECT_FALSE(handle.monitor_from_point(5000, 5000)->has_value());
        EXPECT_EQ(*window->title(), "Oxlen — Dev");
    });
}

// Dialogs are answered the way a user would: the test finds the dialog among the toplevel windows and
// responds to it.
template <typename DialogType>
GtkWidget* find_dialog(GType type) {
    // Returns the last visible toplevel of the given type in GTK's list, or nullptr when there is
    // none. It must run on the main thread.
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    // Only the list is freed; gtk_window_list_toplevels hands out the windows without adding
    // references.
    g_list_free(toplevels);
    return found;
}

// Accepts the file chooser once it shows the wanted folder. It is called both from the
// current-folder-changed signal and once directly, and answered makes sure only the first call
// that sees the folder responds.
struct FolderAnswer {
    std::string folder;
    bool answered = false;

    static void accept_when_shown(GtkFileChooser* chooser, gpointer data) {
        auto* self = static_cast<FolderAnswer*>(data);
        if (self->answered)
            return;
        // The returned string is newly allocated, may be null, and is freed with g_free.
        char* current = gtk_file_chooser_get_current_folder(chooser);
        const bool shown = current && self->folder == current;
        g_free(current);
        if (!shown)
            return;
        self->answered = true;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    }
};

TEST_F(GtkHost, DialogsAnswerOnceTheUserResponds) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    // The folder is created before the run, so the chooser can show it.
    const std::string chosen = kHome + "/projects/oxlen";
    std::filesystem::create_directories(chosen);
    run_driven(*app, [&](AppHandle handle) {
        auto main = handle.create_window(page("main", "idle"));
        ASSERT_TRUE(main.ok());

        Inbox<std::string> answers;
        // The callback reports whether it runs on the main thread; the test expects "closed",
        // meaning it runs on another thread.
        ASSERT_TRUE(
            handle
                .show_message_dialog(
                    {MessageKind::error, "Oxlen cannot start", "no data directory", "OK", std::nullopt},
                    [&] { answers.push(handle.is_main_thread() ? "on main" : "closed"); })
                .ok());
        // Looks for the dialog and answers it on the main thread, as a user's click would arrive
        // there.
        auto title = on_main<std::string>(handle, [] {
            GtkWidget* dialog = find_dialog<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
            if (!dialog)
                return std::string("no dialog");
            std::string seen = gtk_window_get_title(GTK_WINDOW(dialog));
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return seen;
        });
        EXPECT_EQ(title, "Oxlen cannot start");
        EXPECT_EQ(answers.take_any(), "closed");

        auto ask = [&] {
            return handle.pick_folder(FolderDialog{"", kHome + "/projects", *main}, [&](FolderChoice choice) {
                // An error is reported with its message. A success holding no folder means the
                // user cancelled.
                answers.push(!choice ? "error: " + choice.error().message : choice->value_or("cancelled"));
            });
        };
        ASSERT_TRUE(ask().ok());
        // The chooser loads a folder asynchronously; like a user, the test answers once the folder shows.
        FolderAnswer pending{chosen};
        // The chooser opens at kHome/projects. The test moves it to the chosen folder and waits,
        // through the signal, for the folder to show before accepting.
        auto parent_ok = on_main<bool>(handle, [&] {
            GtkWidget* dialog = find_dialog<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
            if (!dialog)
                return false;
            bool parented =
                gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(*main->native_handle());
            // The extra reference keeps the dialog alive if the direct call below already
            // responds.
            g_object_ref(dialog);
            g_signal_connect(dialog, "current-folder-changed", G_CALLBACK(&FolderAnswer::accept_when_shown),
                             &pending);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen.c_str());
            // The folder may already be current, in which case no signal may follow, so the check
            // also runs once directly.
            FolderAnswer::accept_when_shown(GTK_FILE_CHOOSER(dialog), &pending);
            g_object_unref(dialog);
            return parented;
        });
        EXPECT_TRUE(parent_ok) << "the folder dialog is parented to the window";
        EXPECT_EQ(answers.take_any(), chosen);

        ASSERT_TRUE(ask().ok());
        EXPECT_TRUE(on_main<bool>(handle, [] {
            GtkWidget* dialog = find_dialog<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
            if (!dialog)
                return false;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return true;
        }));
        // A cancelled chooser answers with no folder, which the callback turns into "cancelled".
        EXPECT_EQ(answers.take_any(), "cancelled");
    });
}

// Reads the web view's title on the main thread, giving "" when it has none.
std::string title_of(AppHandle& app, const Window& window) {
    return on_main<std::string>(app, [&] {
        const char* title = webkit_web_view_get_title(view_of(window));
        return std::string(title ? title : "");
    });
}

TEST_F(GtkHost, OnlyTheTopFrameOfTheAssetOriginGetsTheMicrophone) {
    // Capture is switched on, with mock devices so the test needs no real hardware. A second
    // scheme, other, serves kOtherOrigin for the foreign-origin check.
    auto app =
        builder()
            .media_capture(true)
            .mock_capture_devices(true)
            .uri_scheme(
                "other",
                [](const SchemeRequest&) {
                    return SchemeResponse{200, {{"Content-Type", "text/html"}}, std::string(kOtherOrigin)};
                })
            .build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "microphone"));
        ASSERT_TRUE(window.ok());
        EXPECT_EQ(wait_report("main", "audio"), "audio");
        const auto inputs = wait_report("main", "inputs");
        ASSERT_TRUE(inputs.is_array() && !inputs.empty()) << inputs;
        // The labels of audio inputs are filled in once the microphone was granted.
        EXPECT_NE(inputs[0], "") << "the device list is granted with the microphone";
        // Only the microphone is granted, so a camera request is refused, as is one asking for
        // both.
        EXPECT_EQ(wait_report("main", "video"), "NotAllowedError");
        EXPECT_EQ(wait_report("main", "audio-again"), "audio");
        EXPECT_EQ(wait_report("main", "both"), "NotAllowedError");
        // WebKit itself lets a same-origin frame ask; the host refuses it, even once its top frame was
        // granted.
        ASSERT_TRUE(handle.create_window(page("framed", "microphone-frame")).ok());
        EXPECT_EQ(wait_report("framed", "audio"), "audio");
        // The top frame of this window was granted, yet the same-origin iframe asking through its
        // own navigator is refused.
        EXPECT_EQ(wait_report("framed", "frame"), "NotAllowedError");
        EXPECT_TRUE(on_main<bool>(handle, [&] {
            return static_cast<bool>(webkit_settings_get_enable_mock_capture_devices(
                webkit_web_view_get_settings(view_of(*window))));
        }));

        // A page of another origin, even in a secure context of its own, is refused.
        ASSERT_TRUE(handle
                        .post([&] {
                            // navigator.mediaDevices exists only in secure contexts, so the other
                            // scheme is marked secure first; the refusal then comes from the host.
                            webkit_security_manager_register_uri_scheme_as_secure(
                                webkit_web_context_get_security_manager(
                                    webkit_web_view_get_context(view_of(*window))),
                                "other");
                        })
                        .ok());
        WindowDefinition other;
        other.label = "other";
        other.url = WindowUrl::custom("other://localhost/mic.html");
        auto foreign = handle.create_window(other);
        ASSERT_TRUE(foreign.ok()) << foreign.error().message;
        std::string title;
        // Polls the title every 20 ms until the page writes its answer or kPatience runs out. ""
        // and "pending" mean it has not answered yet.
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             std::chrono::steady_clock::now() < until;) {
            title = title_of(handle, *foreign);
            if (title != "" && title != "pending")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(title, "NotAllowedError");
    });
}

TEST_F(GtkHost, WithoutMediaCapturePagesHaveNoMicrophoneAndNoMockDevices) {
    auto app = builder().mock_capture_devices(true).build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        auto window = handle.create_window(page("main", "microphone"));
        ASSERT_TRUE(window.ok());
        // Without media_capture the page has no navigator.mediaDevices at all, so askFor returns
        // 'unavailable'.
        EXPECT_EQ(wait_report("main", "audio"), "unavailable");
        // Mock devices asked for on the builder are still off when capture itself is off.
        EXPECT_FALSE(on_main<bool>(handle, [&] {
            return static_cast<bool>(webkit_settings_get_enable_mock_capture_devices(
                webkit_web_view_get_settings(view_of(*window))));
        }));
    });
}

TEST_F(GtkHost, ASplashWindowShowsItsOwnSchemeButCannotCall) {
    auto app = builder().build();
    ASSERT_TRUE(app.ok()) << app.error().message;
    run_driven(*app, [&](AppHandle handle) {
        // The splash window loads its own scheme, without the fixed size being resizable and
        // without decorations.
        WindowDefinition splash;
        splash.label = "splash";
        splash.url = WindowUrl::custom("splash://localhost");
        splash.inner_size = {420, 160};
        splash.resizable = false;
        splash.decorations = false;
        splash.center = true;
        auto window = handle.create_window(splash);
        ASSERT_TRUE(window.ok()) << window.error().message;
        using Load = std::tuple<std::string, std::string, std::string>;
        // The splash scheme's page loaded under its own URL.
        auto finished = page_loads_.take([](const Load& l) { return std::get<1>(l) == "finished"; });
        ASSERT_TRUE(finished);
        EXPECT_EQ(std::get<2>(*finished), "splash://localhost");
        // The host object is never injected outside the asset origin.
        Inbox<std::string> seen;
        // typeof is evaluated in the splash page on the main thread, and the callback pushes its
        // string form, or "nothing" when evaluation failed.
        ASSERT_TRUE(handle
                        .post([&] {
                            webkit_web_view_evaluate_javascript(
                                view_of(*window), "typeof window.__TRAVIK_HOST__", -1, nullptr, nullptr,
                                nullptr,
                                [](GObject* source, GAsyncResult* result, gpointer data) {
                                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                        WEBKIT_WEB_VIEW(source), result, nullptr);
                                    char* text = value ? jsc_value_to_string(value) : nullptr;
                                    static_cast<Inbox<std::string>*>(data)->push(text ? text : "nothing");
                                    g_free(text);
                                    if (value)
                                        g_object_unref(value);
                                },
                                &seen);
                        })
                        .ok());
        // The host object is absent outside the asset origin.
        EXPECT_EQ(seen.take_any(), "undefined");
        // A window made non-resizable keeps the inner size it was created with.
        EXPECT_EQ(*window->inner_size(), (PhysicalSize{420, 160}));
    });
}

}  // namespace
}  // namespace travik::webshell
