#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "param_names.h"
#include "travik/broadcast/broadcast.h"

namespace travik::broadcast {
namespace {

using nlohmann::json;

// The window host's side: records what it was asked to deliver; can be told to refuse.
struct RecordingPages {
    std::vector<std::pair<std::string, json>> delivered;
    std::optional<std::string> refusal;

    PageEmitter emitter() {
        return [this](std::string_view event, const json& payload) -> Result<void> {
            if (refusal)
                return Error{*refusal};
            delivered.emplace_back(std::string(event), payload);
            return {};
        };
    }
};

struct BroadcastCase {
    std::string label;
    json params;
    std::optional<std::string> error;  // the "handler-failed" message; none means the answer null
    std::optional<std::pair<std::string, json>> delivered;
};

class UiBroadcast : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(UiBroadcast, AnswersAndDeliversAsTheCaseSays) {
    const BroadcastCase& c = GetParam();
    RecordingPages pages;
    const EmitCallback emit = make_emit_callback(pages.emitter());
    testing::CapturedOutput errors(STDERR_FILENO);
    auto answer = ui_broadcast(c.params, emit);
    EXPECT_EQ(errors.finish(), "") << "the emit callback writes no line of its own";
    if (c.error) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, *c.error);
    } else {
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, nullptr);
    }
    if (c.delivered) {
        ASSERT_EQ(pages.delivered.size(), 1u);
        EXPECT_EQ(pages.delivered[0], *c.delivered);
    } else {
        EXPECT_TRUE(pages.delivered.empty());
    }
}

const std::string kRefused =
    "the window refused the event: only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
const json kObject = {{"workstation", {{"id", "ws-1"}, {"status", "closed"}}}};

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

TEST(UiBroadcast, AWindowHostRefusalIsAnsweredWithItsText) {
    RecordingPages pages;
    pages.refusal = "the event loop has ended";
    auto answer =
        ui_broadcast(json{{"channel", "auth:changed"}, {"payload", 1}}, make_emit_callback(pages.emitter()));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "the window refused the event: the event loop has ended");
}

TEST(EventNames, InvalidUtf8IsRefused) {
    const std::string name = "bad\xFFname";
    auto checked = check_event_name(name);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + name);
    EXPECT_FALSE(check_event_name(std::string("a\0b", 3)).ok());
    EXPECT_TRUE(check_event_name("terminal:status").ok());
}

TEST(EmitOrWarn, WritesTheRefusalAndNeverFails) {
    RecordingPages pages;
    const EmitCallback emit = make_emit_callback(pages.emitter());
    testing::CapturedOutput errors(STDERR_FILENO);
    emit_or_warn(emit, "terminal:status", json{{"descriptor", {{"id", "terminal-1"}}}});
    emit_or_warn(emit, "bad name", 1);
    EXPECT_EQ(
        errors.finish(),
        "[events] the window refused bad name: only alphanumeric, '-', '/', ':', '_' permitted for event "
        "names: bad name\n");
    ASSERT_EQ(pages.delivered.size(), 1u);
    EXPECT_EQ(pages.delivered[0].first, "terminal:status");
}

}  // namespace
}  // namespace travik::broadcast
