#include "travik/tray/quota.h"

#include <gtest/gtest.h>

#include "travik/handlers/params.h"

namespace travik::tray {
namespace {

using nlohmann::json;
namespace payload = handlers::params;

json full_quota() {
    return json::parse(R"({
        "state": "live", "density": "full",
        "slots": [{"fillShare": 0.5, "band": "ok"}, {"fillShare": 1, "band": "alert", "extra": true}],
        "overflowLabel": "+3", "worstBand": "alert", "percentLabel": "87%",
        "tooltip": "Claude 87%", "accessibilityLabel": "Claude, 87 por cento", "unknownKey": [1, 2]
    })");
}

TEST(QuotaDecoding, ReadsEveryFieldAndIgnoresUndeclaredKeys) {
    auto quota = decode_menu_bar_quota(full_quota());
    ASSERT_TRUE(quota.ok()) << quota.error().message;
    EXPECT_EQ(quota->state, "live");
    EXPECT_EQ(quota->density, "full");
    ASSERT_EQ(quota->slots.size(), 2u);
    EXPECT_DOUBLE_EQ(quota->slots[0].fill_share, 0.5);
    EXPECT_EQ(quota->slots[1].band, "alert");
    EXPECT_EQ(quota->overflow_label, "+3");
    EXPECT_EQ(quota->worst_band, "alert");
    EXPECT_EQ(quota->percent_label, "87%");
    EXPECT_EQ(quota->tooltip, "Claude 87%");
    EXPECT_EQ(quota->accessibility_label, "Claude, 87 por cento");
}

TEST(QuotaDecoding, ArrayFormMatchesObjectForm) {
    const json array = json::parse(R"(["live", "full", [[0.5, "ok"], {"fillShare": 1, "band": "alert"}],
        "+3", "alert", "87%", "Claude 87%", "Claude, 87 por cento"])");
    auto from_array = decode_menu_bar_quota(array);
    auto from_object = decode_menu_bar_quota(full_quota());
    ASSERT_TRUE(from_array.ok()) << from_array.error().message;
    EXPECT_EQ(paint_strip(strip_paint_of(*from_array), kLightPalette).rgba(),
              paint_strip(strip_paint_of(*from_object), kLightPalette).rgba());
    EXPECT_EQ(from_array->tooltip, from_object->tooltip);
}

TEST(QuotaDecoding, AbsentAndNullOverflowLabelPaintTheSame) {
    json absent = full_quota();
    absent.erase("overflowLabel");
    json null = full_quota();
    null["overflowLabel"] = nullptr;
    auto a = decode_menu_bar_quota(absent);
    auto b = decode_menu_bar_quota(null);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(a->overflow_label.has_value());
    EXPECT_EQ(paint_strip(strip_paint_of(*a), kDarkPalette).rgba(),
              paint_strip(strip_paint_of(*b), kDarkPalette).rgba());
}

TEST(QuotaDecoding, OnlyExactMinimalIsNarrow) {
    MenuBarQuota quota;
    for (const char* density : {"minimal", "Minimal", "MINIMAL", "minimal ", "full", ""}) {
        quota.density = density;
        EXPECT_EQ(strip_paint_of(quota).wide, std::string_view(density) != "minimal") << density;
    }
}

struct DecodeFailure {
    std::string name;
    std::string params;
    std::string message;
};

// Tests are listed by case name.
void PrintTo(const DecodeFailure& c, std::ostream* os) {
    *os << c.name;
}

class MenuBarQuotaFailure : public testing::TestWithParam<DecodeFailure> {};

TEST_P(MenuBarQuotaFailure, IsAnsweredWithTheLinkText) {
    const auto& c = GetParam();
    int calls = 0;
    auto answer = handle_apply_quota(json::parse(c.params), [&](MenuBarQuota) { ++calls; });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tray, MenuBarQuotaFailure,
    testing::ValuesIn(std::vector<DecodeFailure>{
        {"StringParams", R"("quota")",
         "unreadable parameters: invalid type: string \"quota\", expected struct MenuBarQuota"},
        {"NullParams", "null", "unreadable parameters: invalid type: null, expected struct MenuBarQuota"},
        {"NumberParams", "1.5",
         "unreadable parameters: invalid type: floating point `1.5`, expected struct MenuBarQuota"},
        {"MissingAccessibilityLabel",
         R"({"state":"s","density":"d","slots":[],"worstBand":"w","percentLabel":"p","tooltip":"t"})",
         "unreadable parameters: missing field `accessibilityLabel`"},
        // Missing keys are reported in declaration order, after every present key was read.
        {"MissingSeveral", R"({"tooltip":"t"})", "unreadable parameters: missing field `state`"},
        {"WrongTypeBeatsMissing", R"({"tooltip": 5})",
         "unreadable parameters: invalid type: integer `5`, expected a string"},
        // Present keys are read in ascending byte order: "density" before "tooltip".
        {"FirstBadKeyInSortedOrder", R"({"tooltip": true, "density": -3})",
         "unreadable parameters: invalid type: integer `-3`, expected a string"},
        {"SlotsNotASequence",
         R"({"state":"s","density":"d","slots":{},"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: map, expected a sequence"},
        {"FillShareAsString",
         R"({"state":"s","density":"d","slots":[{"fillShare":"0.5","band":"ok"}],"worstBand":"w",
             "percentLabel":"p","tooltip":"t","accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: string \"0.5\", expected f64"},
        {"SlotNotAStruct",
         R"({"state":"s","density":"d","slots":[true],"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: boolean `true`, expected struct QuotaMenuBarSlot"},
        {"SlotArrayTooShort",
         R"({"state":"s","density":"d","slots":[[0.5]],"worstBand":"w","percentLabel":"p","tooltip":"t",
             "accessibilityLabel":"a"})",
         "unreadable parameters: invalid length 1, expected struct QuotaMenuBarSlot with 2 elements"},
        {"ArrayTooShort", R"(["s","d",[],null,"w","p","t"])",
         "unreadable parameters: invalid length 7, expected struct MenuBarQuota with 8 elements"},
        {"ArrayTooLong", R"(["s","d",[],null,"w","p","t","a","extra"])",
         "unreadable parameters: invalid length 9, expected fewer elements in array"},
        {"OverflowLabelWrongType",
         R"({"state":"s","density":"d","slots":[],"overflowLabel":3,"worstBand":"w","percentLabel":"p",
             "tooltip":"t","accessibilityLabel":"a"})",
         "unreadable parameters: invalid type: integer `3`, expected a string"},
    }),
    [](const auto& tested) { return tested.param.name; });

class TrayVisibleFailure : public testing::TestWithParam<DecodeFailure> {};

TEST_P(TrayVisibleFailure, IsAnsweredWithTheLinkText) {
    const auto& c = GetParam();
    int calls = 0;
    auto answer = handle_set_tray_visible(json::parse(c.params), [&](bool) { ++calls; });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tray, TrayVisibleFailure,
    testing::ValuesIn(std::vector<DecodeFailure>{
        {"NumberForVisible", R"({"visible": 1})",
         "unreadable parameters: invalid type: integer `1`, expected a boolean"},
        {"EmptyObject", "{}", "unreadable parameters: missing field `visible`"},
        {"NullVisible", R"({"visible": null})",
         "unreadable parameters: invalid type: null, expected a boolean"},
        {"EmptyArray", "[]",
         "unreadable parameters: invalid length 0, expected struct TrayVisible with 1 element"},
        {"LongArray", "[true, false]",
         "unreadable parameters: invalid length 2, expected fewer elements in array"},
        {"StringWithQuotes", R"("a \"b\"\n")",
         "unreadable parameters: invalid type: string \"a \\\"b\\\"\\n\", expected struct TrayVisible"},
        {"Sequence", R"([[1]])", "unreadable parameters: invalid type: sequence, expected a boolean"},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(TrayHandlers, AnswerNullAndHandTheRecordOn) {
    std::optional<MenuBarQuota> applied;
    auto answer = handle_apply_quota(full_quota(), [&](MenuBarQuota quota) { applied = std::move(quota); });
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->is_null());
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->tooltip, "Claude 87%");

    std::vector<bool> flags;
    for (const char* params : {R"({"visible": false, "other": 1})", "[true]"}) {
        auto visible = handle_set_tray_visible(json::parse(params), [&](bool v) { flags.push_back(v); });
        ASSERT_TRUE(visible.ok());
        EXPECT_TRUE(visible->is_null());
    }
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
}

TEST(PayloadText, PlainDecimalHasNoExponentAndNoTrailingZeros) {
    const std::vector<std::pair<double, std::string>> cases = {
        {260, "260"},
        {259.5, "259.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {-12.25, "-12.25"},
        {0, "0"},
        {1.5e-5, "0.000015"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(payload::plain_decimal(value), text) << text;
    EXPECT_EQ(payload::describe(json(2.0)), "floating point `2.0`");
    EXPECT_EQ(payload::describe(json(-7)), "integer `-7`");
    EXPECT_EQ(payload::describe(json::object()), "map");
}

}  // namespace
}  // namespace travik::tray
