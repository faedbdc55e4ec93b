// The window methods over a gateway of the test's own: what each answers and what it hands to the
// gateway. The gateway is the methods' only way to the window host, so a recording one shows all they do.
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "param_names.h"
#include "terminal_harness.h"
#include "travik/broadcast/broadcast.h"
#include "travik/shell_methods/protocol.h"
#include "travik/testing/eventually.h"

namespace travik::shell_methods {
namespace {

using nlohmann::json;
using terminals::testing::TerminalHarness;

// The method table over a gateway, without a core: nothing here reaches it.
class WindowMethods {
  public:
    // The gateway is moved into a shared pointer to const, so the test keeps no handle of its own.
    // The recorders its callbacks capture by reference or through this must outlive this object.
    // With start_core false, the harness answers only the window methods under test.
    explicit WindowMethods(WindowGateway gateway)
        : harness_(TerminalHarness::Options{
              .start_core = false, .windows = std::make_shared<const WindowGateway>(std::move(gateway))}) {}

    // Passes the method name and params to the harness and returns its outcome unchanged. params
    // is taken by value and moved on, so the caller's json is copied once at most.
    rpc::HandlerOutcome call(const std::string& method, json params) {
        return harness_.call(method, std::move(params));
    }

  private:
    // Owns the harness, and through it the shared gateway, for as long as this object lives.
    TerminalHarness harness_;
};

// The window host's side of the emit callback: records what it was asked to deliver; can be told to
// refuse.
struct RecordingPages {
    // Each event name and payload the emit lambda accepted, in call order. It stays empty while
    // refusal is set.
    std::vector<std::pair<std::string, json>> delivered;
    // When set, every emit returns an Error carrying this text and records nothing. It is read at
    // call time through this, so it can be set any time before the method is called.
    std::optional<std::string> refusal;

    // Builds a gateway with only emit filled in. The lambda captures this, so this RecordingPages
    // must stay in place and outlive every use of the returned gateway.
    WindowGateway gateway() {
        WindowGateway gateway;
        // The cases below expect names the window host refuses to leave delivered empty. They also
        // expect a refusal text from this lambda to come back prefixed with "the window refused
        // the event: ".
        gateway.emit = broadcast::make_emit_callback(
            [this](std::string_view event, const json& payload) -> Result<void> {
                // Checked before recording, so a refused emit leaves delivered exactly as it was.
                if (refusal)
                    return Error{*refusal};
                // The event arrives as a string_view, so it is copied into an owned string before
                // being kept past the call.
                delivered.emplace_back(std::string(event), payload);
                // An empty Result<void> means the event was delivered.
                return {};
            });
        return gateway;
    }
};

// One row of the ui.broadcast table; label names the generated test through ByLabel. error and
// delivered are independent: an owned channel has an error and no delivery, while an accepted one
// has a delivery and no error.
struct BroadcastCase {
    std::string label;
    json params;
    std::optional<std::string> error;  // the "handler-failed" message; none means the answer null
    // The single event expected at the window host; none means nothing may reach it.
    std::optional<std::pair<std::string, json>> delivered;
};

class UiBroadcast : public ::testing::TestWithParam<BroadcastCase> {};

// Runs one table row against a fresh recorder, then checks three things: stderr stays silent, the
// answer (error or null), and what was delivered.
TEST_P(UiBroadcast, AnswersAndDeliversAsTheCaseSays) {
    const BroadcastCase& c = GetParam();
    RecordingPages pages;
    WindowMethods methods(pages.gateway());
    // Captures everything written to stderr until finish(), which returns it. Even refused rows
    // must leave it empty.
    travik::testing::CapturedOutput errors(STDERR_FILENO);
    auto answer = methods.call("ui.broadcast", c.params);
    EXPECT_EQ(errors.finish(), "") << "the emit callback writes no line of its own";
    if (c.error) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, "handler-failed");
        EXPECT_EQ(answer.error().message, *c.error);
    } else {
        // The streamed message is only evaluated when the assertion fails, so error() is read only
        // on an error outcome.
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // A successful broadcast answers JSON null, which compares equal to nullptr.
        EXPECT_EQ(*answer, nullptr);
    }
    if (c.delivered) {
        // ASSERT rather than EXPECT, so delivered[0] is never read when nothing was recorded.
        ASSERT_EQ(pages.delivered.size(), 1u);
        EXPECT_EQ(pages.delivered[0], *c.delivered);
    } else {
        EXPECT_TRUE(pages.delivered.empty());
    }
}

// Prefix of the answer for any name the window host refuses; the rows append the name exactly as
// sent, e.g. kRefused + "a b".
const std::string kRefused =
    "the window refused the event: only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
// A nested object, used to show an object payload arrives at the page unchanged.
const json kObject = {{"workstation", {{"id", "ws-1"}, {"status", "closed"}}}};

// The ownership check compares the channel exactly, so "Terminal:Status" passes it and is
// delivered. "terminal:status " passes it too, but then fails the name check because of the blank.
// Letters and digits outside ASCII pass the name check, and an empty channel passes it. The array
// form is positional, [channel, payload], and must have exactly two elements. A present key with
// the wrong type is reported before a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiBroadcast,
    ::testing::ValuesIn(std::vector<BroadcastCase>{
        // The shell's own channels are refused whole and exact; nothing reaches a page.
        {"owned_status",
         {{"channel", "terminal:status"}, {"payload", {{"descriptor", {}}}}},
         "terminal:status is owned by the shell in this phase; the core must not broadcast it",
         std::nullopt},
        {"owned_data",
         {{"channel", "terminal:data"}, {"payload", "x"}},
         "terminal:data is owned by the shell in this phase; the core must not broadcast it",
         std::nullopt},
        {"owned_removed", json::array({"terminal:removed", nullptr}),
         "terminal:removed is owned by the shell in this phase; the core must not broadcast it",
         std::nullopt},
        {"other_case_is_not_owned",
         {{"channel", "Terminal:Status"}, {"payload", 1}},
         std::nullopt,
         std::pair<std::string, json>{"Terminal:Status", 1}},
        {"trailing_blank_is_not_owned_but_refused",
         {{"channel", "terminal:status "}, {"payload", 1}},
         kRefused + "terminal:status ",
         std::nullopt},
        // Everything else is delivered with the payload unchanged.
        {"object_payload",
         {{"channel", "workstation:status"}, {"payload", kObject}},
         std::nullopt,
         std::pair<std::string, json>{"workstation:status", kObject}},
        {"null_payload",
         {{"channel", "auth:changed"}, {"payload", nullptr}},
         std::nullopt,
         std::pair<std::string, json>{"auth:changed", nullptr}},
        {"number_payload",
         {{"channel", "quota:live-update"}, {"payload", 2.5}},
         std::nullopt,
         std::pair<std::string, json>{"quota:live-update", 2.5}},
        {"string_payload",
         {{"channel", "mcps/changed_2"}, {"payload", "texto"}},
         std::nullopt,
         std::pair<std::string, json>{"mcps/changed_2", "texto"}},
        {"array_payload",
         {{"channel", "panel-stall:changed"}, {"payload", {1, "a", nullptr}}},
         std::nullopt,
         std::pair<std::string, json>{"panel-stall:changed", json::array({1, "a", nullptr})}},
        {"unicode_letters_and_digits",
         {{"channel", "ação:٣"}, {"payload", 0}},
         std::nullopt,
         std::pair<std::string, json>{"ação:٣", 0}},
        {"empty_channel_passes_the_check",
         {{"channel", ""}, {"payload", 0}},
         std::nullopt,
         std::pair<std::string, json>{"", 0}},
        {"unknown_keys_ignored",
         {{"channel", "skills:changed"}, {"payload", 0}, {"zzz", {1}}},
         std::nullopt,
         std::pair<std::string, json>{"skills:changed", 0}},
        // Names the window host refuses.
        {"blank", {{"channel", "a b"}, {"payload", 0}}, kRefused + "a b", std::nullopt},
        {"dot", {{"channel", "app.update"}, {"payload", 0}}, kRefused + "app.update", std::nullopt},
        {"quote",
         {{"channel", "x'); alert(1); ('"}, {"payload", 0}},
         kRefused + "x'); alert(1); ('",
         std::nullopt},
        {"emoji",
         {{"channel", "a\xF0\x9F\x98\x80"}, {"payload", 0}},
         kRefused + "a\xF0\x9F\x98\x80",
         std::nullopt},
        // The array form: exactly channel and payload.
        {"array_form", json::array({"workstation:status", kObject}), std::nullopt,
         std::pair<std::string, json>{"workstation:status", kObject}},
        {"array_without_payload", json::array({"workstation:status"}),
         "unreadable parameters: invalid length 1, expected struct UiBroadcastPayload with 2 elements",
         std::nullopt},
        {"empty_array", json::array(),
         "unreadable parameters: invalid length 0, expected struct UiBroadcastPayload with 2 elements",
         std::nullopt},
        {"array_too_long", json::array({"a", 1, 2}),
         "unreadable parameters: invalid length 3, expected fewer elements in array", std::nullopt},
        {"array_channel_not_text", json::array({5}),
         "unreadable parameters: invalid type: integer `5`, expected a string", std::nullopt},
        // The object form's refusals.
        {"no_channel", {{"payload", 1}}, "unreadable parameters: missing field `channel`", std::nullopt},
        {"no_payload", {{"channel", "a"}}, "unreadable parameters: missing field `payload`", std::nullopt},
        {"channel_not_text",
         {{"channel", 5}, {"payload", 1}},
         "unreadable parameters: invalid type: integer `5`, expected a string",
         std::nullopt},
        {"wrong_type_reported_before_missing",
         {{"channel", true}},
         "unreadable parameters: invalid type: boolean `true`, expected a string",
         std::nullopt},
        {"null_params", nullptr,
         "unreadable parameters: invalid type: null, expected struct UiBroadcastPayload", std::nullopt},
        {"text_params", "terminal:status",
         "unreadable parameters: invalid type: string \"terminal:status\", expected struct "
         "UiBroadcastPayload",
         std::nullopt},
    }),
    travik::testing::ByLabel());

// A refusal from the window host itself is answered with the fixed prefix followed by the host's
// own text.
TEST(UiBroadcast, AWindowHostRefusalIsAnsweredWithItsText) {
    RecordingPages pages;
    // Set before the call, so the single emit fails and delivered stays empty.
    pages.refusal = "the event loop has ended";
    WindowMethods methods(pages.gateway());
    auto answer = methods.call("ui.broadcast", json{{"channel", "auth:changed"}, {"payload", 1}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the window refused the event: the event loop has ended");
}

// One row of the window.applyAuthGate table.
struct GateCase {
    std::string label;
    json params;
    std::optional<bool> entitled;  // none: the message below
    // The expected answer text. It is empty for accepted rows and is not compared there.
    std::string message;
};

class GateParams : public ::testing::TestWithParam<GateCase> {};

// Each accepted row must swap the gate exactly once with the row's value. Each refused row must
// not swap it at all.
TEST_P(GateParams, SwapTheGateOrAreRefusedWithTheReadersText) {
    const auto& c = GetParam();
    std::vector<bool> swaps;
    WindowGateway gateway;
    // swaps is declared before methods, so it outlives the gateway that captures it by reference.
    gateway.apply_auth_gate = [&](bool entitled) { swaps.push_back(entitled); };
    WindowMethods methods(std::move(gateway));
    const auto answer = methods.call("window.applyAuthGate", c.params);
    if (c.entitled) {
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, nullptr);
        // Exactly one swap, carrying the parsed value; any second or missing swap fails here.
        EXPECT_EQ(swaps, std::vector<bool>{*c.entitled});
    } else {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, c.message);
        EXPECT_TRUE(swaps.empty());
    }
}

// The object form ignores extra keys. A one-element array is read positionally as entitled, while
// two elements are refused as too long. A string "yes" is not taken as a boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, GateParams,
    ::testing::ValuesIn(std::vector<GateCase>{
        {"Object", {{"entitled", true}}, true, ""},
        {"ExtraKeyIgnored", {{"entitled", true}, {"other", 1}}, true, ""},
        {"SingleElementArray", json::array({false}), false, ""},
        {"NotABoolean",
         {{"entitled", "yes"}},
         std::nullopt,
         "unreadable parameters: invalid type: string \"yes\", expected a boolean"},
        {"Missing", json::object(), std::nullopt, "unreadable parameters: missing field `entitled`"},
        {"ArrayTooLong", json::array({true, false}), std::nullopt,
         "unreadable parameters: invalid length 2, expected fewer elements in array"},
        {"Null", nullptr, std::nullopt,
         "unreadable parameters: invalid type: null, expected struct ApplyAuthGatePayload"},
    }),
    travik::testing::ByLabel());

// dialog.pickDirectory passes the starting folder to the gateway and answers with what the dialog
// later reports through done. A path, even an empty one, comes back as a string, a cancel as null,
// and a dialog error as handler-failed with the same message.
TEST(FolderDialogMethod, AnswersThePathNullForACancelOrTheDialogsError) {
    // Each row pairs what the dialog reports with the answer expected, e.g. an empty optional (a
    // cancel) maps to json(nullptr).
    const std::vector<std::pair<FolderPick, Result<json>>> cases = {
        {std::optional<std::string>("/home/ana/projeto"), json("/home/ana/projeto")},
        {std::optional<std::string>(""), json("")},
        {std::optional<std::string>(), json(nullptr)},
        {make_error("the folder dialog closed without an answer"),
         make_error("the folder dialog closed without an answer")},
    };
    // Every row builds its own gateway and methods, so recordings and threads never carry over
    // between rows.
    for (const auto& [pick, expected] : cases) {
        // The starting folder each dialog was asked to open at; an empty optional means none was
        // given.
        std::vector<std::optional<std::string>> asked;
        // A joinable std::thread destroyed without join calls std::terminate, so the join below
        // must run before this goes out of scope.
        std::thread dialog;
        // The answer can come back before the worker that showed the dialog has left the gateway's
        // callback; the gateway (and `dialog`) must outlive that callback.
        std::atomic<bool> shown{false};
        WindowGateway gateway;
        // The init-capture copies pick, so the dialog thread gets its own copy. asked, dialog and
        // shown are captured by reference and outlive methods.
        gateway.pick_directory = [&, pick = pick](std::optional<std::string> start,
                                                  std::function<void(FolderPick)> done) {
            asked.push_back(std::move(start));
            // The dialog answers on a thread of its own.
            dialog = std::thread([done = std::move(done), pick] { done(pick); });
            // Stored after dialog holds the thread, so once shown reads true, dialog is joinable
            // and safe to join.
            shown.store(true);
        };
        WindowMethods methods(std::move(gateway));
        // call returns the answer delivered through done. Because done may run before this
        // callback has returned, the test waits on shown before touching dialog.
        const auto answer = methods.call("dialog.pickDirectory", json{{"startingDirectoryPath", "/srv"}});
        // Polls until the callback has finished assigning dialog, failing if it never does.
        ASSERT_TRUE(travik::testing::eventually([&] { return shown.load(); }));
        dialog.join();
        // Comparing success first ensures neither *answer nor error() is read on the wrong
        // alternative.
        ASSERT_EQ(answer.ok(), expected.ok());
        if (answer.ok()) {
            EXPECT_EQ(*answer, *expected);
        } else {
            EXPECT_EQ(answer.error().code, "handler-failed");
            EXPECT_EQ(answer.error().message, expected.error().message);
        }
        // The starting folder is read from the params, "/srv", and handed to the gateway once.
        EXPECT_EQ(asked, std::vector<std::optional<std::string>>{"/srv"});
    }
}

// starting_directory_of yields a folder only for an object whose exact key "startingDirectoryPath"
// holds a string, an empty string included. Every other shape yields none instead of an error:
// null, a number, a key in another case, an empty object, null params, an array, or bare text.
TEST(FolderDialogMethod, ReadsTheStartingFolderLenientlyAndNeverFails) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"startingDirectoryPath": "/tmp", "other": 1})", "/tmp"},
        {R"({"startingDirectoryPath": ""})", ""},
        {R"({"startingDirectoryPath": null})", std::nullopt},
        {R"({"startingDirectoryPath": 5})", std::nullopt},
        {R"({"StartingDirectoryPath": "/tmp"})", std::nullopt},
        {R"({})", std::nullopt},
        {"null", std::nullopt},
        {R"(["/tmp"])", std::nullopt},
        {R"("/tmp")", std::nullopt},
    };
    // Each row's text is parsed here; on failure the params are streamed so the row can be
    // identified.
    for (const auto& [params, folder] : cases)
        EXPECT_EQ(starting_directory_of(json::parse(params)), folder) << params;
}

// What the tray's and the notifications' methods handed to the gateway.
struct RecordingSurfaces {
    // Every quota handed to the tray, in call order.
    std::vector<tray::MenuBarQuota> quotas;
    // Every visibility value handed to the tray, in call order.
    std::vector<bool> visibility;
    // Every update announcement handed on, in call order.
    std::vector<notifications::UpdateAnnouncement> announcements;

    // Fills only the three surface callbacks, each capturing this, so this recorder must outlive
    // the gateway.
    WindowGateway gateway() {
        WindowGateway gateway;
        gateway.apply_quota = [this](tray::MenuBarQuota quota) { quotas.push_back(std::move(quota)); };
        gateway.set_tray_visible = [this](bool visible) { visibility.push_back(visible); };
        gateway.announce_update = [this](notifications::UpdateAnnouncement announcement) {
            announcements.push_back(std::move(announcement));
        };
        return gateway;
    }
    // Total calls across the three surfaces; SurfaceRefusals expects it to stay 0 after any
    // refusal.
    std::size_t calls() const { return quotas.size() + visibility.size() + announcements.size(); }
};

// Each surface method answers null and hands its parsed record to the gateway. value() would fail
// the test if an error came back instead.
TEST(SurfaceMethods, AnswerNullAtOnceAndHandTheRecordOn) {
    RecordingSurfaces surfaces;
    WindowMethods methods(surfaces.gateway());
    // The array form, values in declaration order.
    const json quota = json::array({"live", "full", json::array({{0.5, "ok"}}), nullptr, "ok", "87%",
                                    "Claude 87%", "Claude, 87 por cento"});
    // Eight positional values fill the quota's fields in declaration order: the fourth, null, is
    // accepted, and the seventh lands in tooltip.
    EXPECT_EQ(methods.call("tray.applyQuota", quota).value(), nullptr);
    ASSERT_EQ(surfaces.quotas.size(), 1u);
    EXPECT_EQ(surfaces.quotas[0].tooltip, "Claude 87%");

    // An object with an extra key and a one-element array are both accepted, recorded in call
    // order as false then true.
    for (const char* params : {R"({"visible": false, "other": 1})", "[true]"})
        EXPECT_EQ(methods.call("tray.setVisible", json::parse(params)).value(), nullptr);
    // The extra parentheses keep the braced vector's comma from splitting the macro's arguments.
    EXPECT_EQ(surfaces.visibility, (std::vector<bool>{false, true}));

    // The same announcement in three forms: an object, an object with its keys reordered plus an
    // extra key, and a positional array of version, title and body.
    const std::vector<std::string> announcements = {
        R"({"version":"0.13.0","title":"Nova versão","body":"O Oxlen 0.13.0 está disponível"})",
        R"({"body":"O Oxlen 0.13.0 está disponível","channel":"stable","title":"Nova versão","version":"0.13.0"})",
        R"(["0.13.0","Nova versão","O Oxlen 0.13.0 está disponível"])"};
    for (const auto& params : announcements)
        EXPECT_EQ(methods.call("notification.announceUpdate", json::parse(params)).value(), nullptr)
            << params;
    // All three forms must be accepted and read to the same fields.
    ASSERT_EQ(surfaces.announcements.size(), 3u);
    for (const auto& announcement : surfaces.announcements) {
        EXPECT_EQ(announcement.version, "0.13.0");
        EXPECT_EQ(announcement.title, "Nova versão");
        EXPECT_EQ(announcement.body, "O Oxlen 0.13.0 está disponível");
    }
}

// One refused call: the method name, its params as JSON text parsed by the test, and the expected
// reader's message.
struct RefusalCase {
    std::string label;
    std::string method;
    std::string params;
    std::string message;
};

class SurfaceRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal must be answered handler-failed with the reader's text, and no surface callback
// may run.
TEST_P(SurfaceRefusals, AreAnsweredWithTheReadersTextAndHandNothingOn) {
    const auto& c = GetParam();
    RecordingSurfaces surfaces;
    WindowMethods methods(surfaces.gateway());
    auto answer = methods.call(c.method, json::parse(c.params));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "handler-failed");
    EXPECT_EQ(answer.error().message, c.message);
    // Zero across all three recorders shows the refusal came before anything was handed to the
    // gateway.
    EXPECT_EQ(surfaces.calls(), 0u);
}

// An array that is too short names the exact element count expected, while one too long says
// "expected fewer elements". overflowLabel may be absent from the object form, since the
// missing-accessibilityLabel row reports only that key. It is still type-checked when present.
// fillShare must be a number, so the text "0.5" is refused. A slot can be a two-element array or
// an object, but not a boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceRefusals,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"QuotaString", "tray.applyQuota", R"("quota")",
         "unreadable parameters: invalid type: string \"quota\", expected struct MenuBarQuota"},
        {"QuotaNull", "tray.applyQuota", "null",
         "unreadable parameters: invalid type: null, expected struct MenuBarQuota"},
        {"QuotaNumber", "tray.applyQuota", "1.5",
         "unreadable parameters: invalid type: floating point `1.5`, expected struct MenuBarQuota"},
        {"QuotaMissingAccessibilityLabel", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":[],"worstBand":"w","percentLabel":"p","tooltip":"t"})",
         "unreadable parameters: missing field `accessibilityLabel`"},
        // Missing keys are reported in declaration order, after every present key was read.
        {"QuotaMissingSeveral", "tray.applyQuota", R"({"tooltip":"t"})",
         "unreadable parameters: missing field `state`"},
        {"QuotaWrongTypeBeatsMissing", "tray.applyQuota", R"({"tooltip": 5})",
         "unreadable parameters: invalid type: integer `5`, expected a string"},
        // Present keys are read in ascending byte order: "density" before "tooltip".
        {"QuotaFirstBadKeyInSortedOrder", "tray.applyQuota", R"({"tooltip": true, "density": -3})",
         "unreadable parameters: invalid type: integer `-3`, expected a string"},
        {"QuotaSlotsNotASequence", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":{},"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: map, expected a sequence"},
        {"QuotaFillShareAsString", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":[{"fillShare":"0.5","band":"ok"}],"worstBand":"w",
             "percentLabel":"p","tooltip":"t","accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: string \"0.5\", expected f64"},
        {"QuotaSlotNotAStruct", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":[true],"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: boolean `true`, expected struct QuotaMenuBarSlot"},
        {"QuotaSlotArrayTooShort", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":[[0.5]],"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid length 1, expected struct QuotaMenuBarSlot with 2 elements"},
        {"QuotaArrayTooShort", "tray.applyQuota", R"(["s","d",[],null,"w","p","t"])",
         "unreadable parameters: invalid length 7, expected struct MenuBarQuota with 8 elements"},
        {"QuotaArrayTooLong", "tray.applyQuota", R"(["s","d",[],null,"w","p","t","a","extra"])",
         "unreadable parameters: invalid length 9, expected fewer elements in array"},
        {"QuotaOverflowLabelWrongType", "tray.applyQuota",
         R"({"state":"s","density":"d","slots":[],"overflowLabel":3,"worstBand":"w","percentLabel":"p",
             "tooltip":"t","accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: integer `3`, expected a string"},
        {"VisibleNumber", "tray.setVisible", R"({"visible": 1})",
         "unreadable parameters: invalid type: integer `1`, expected a boolean"},
        {"VisibleEmptyObject", "tray.setVisible", "{}", "unreadable parameters: missing field `visible`"},
        {"VisibleNull", "tray.setVisible", R"({"visible": null})",
         "unreadable parameters: invalid type: null, expected a boolean"},
        {"VisibleEmptyArray", "tray.setVisible", "[]",
         "unreadable parameters: invalid length 0, expected struct TrayVisible with 1 element"},
        {"VisibleLongArray", "tray.setVisible", "[true, false]",
         "unreadable parameters: invalid length 2, expected fewer elements in array"},
        {"VisibleStringWithQuotes", "tray.setVisible", R"("a \"b\"\n")",
         "unreadable parameters: invalid type: string \"a \\\"b\\\"\\n\", expected struct TrayVisible"},
        {"VisibleSequence", "tray.setVisible", R"([[1]])",
         "unreadable parameters: invalid type: sequence, expected a boolean"},
        {"UpdateMissingBody", "notification.announceUpdate", R"({"version":"1","title":"t"})",
         "unreadable parameters: missing field `body`"},
        {"UpdateNumberVersion", "notification.announceUpdate", R"({"version":1,"title":"t","body":"b"})",
         "unreadable parameters: invalid type: integer `1`, expected a string"},
        {"UpdateNullTitle", "notification.announceUpdate", R"({"version":"1","title":null,"body":"b"})",
         "unreadable parameters: invalid type: null, expected a string"},
        {"UpdateShortArray", "notification.announceUpdate", R"(["1","t"])",
         "unreadable parameters: invalid length 2, expected struct UpdateAnnouncement with 3 elements"},
        {"UpdateLongArray", "notification.announceUpdate", R"(["1","t","b","x"])",
         "unreadable parameters: invalid length 4, expected fewer elements in array"},
        {"UpdateString", "notification.announceUpdate", R"("1.2.3")",
         "unreadable parameters: invalid type: string \"1.2.3\", expected struct UpdateAnnouncement"},
        {"UpdateNull", "notification.announceUpdate", "null",
         "unreadable parameters: invalid type: null, expected struct UpdateAnnouncement"},
    }),
    travik::testing::ByLabel());

}  // namespace
}  // namespace travik::shell_methods
