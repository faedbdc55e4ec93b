/*
 * Checks that the menu bar quota decoder reads its object form and a positional array form, skips
 * keys it does not declare, and treats an absent or null overflow label alike. Equal decodings are
 * judged by equal painted pixels, through strip_paint_of and paint_strip with a fixed palette.
 * Only the exact density "minimal" gives a narrow strip.
 */
#include "travik/tray/quota.h"

#include <gtest/gtest.h>

namespace travik::tray {
namespace {

using nlohmann::json;

// Fills every declared field and adds undeclared keys at two levels, "extra" on a slot and
// "unknownKey" at the top, so a decoder that rejected unknown keys would fail here.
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
    // The array lists the fields in the object's order, and each slot may be a [fillShare, band]
    // pair or an object; the two forms must paint the same strip.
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
    // Both decodings must succeed; a null label is accepted the same as a missing key.
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(a->overflow_label.has_value());
    EXPECT_EQ(paint_strip(strip_paint_of(*a), kDarkPalette).rgba(),
              paint_strip(strip_paint_of(*b), kDarkPalette).rgba());
}

TEST(QuotaDecoding, OnlyExactMinimalIsNarrow) {
    MenuBarQuota quota;
    for (const char* density : {"minimal", "Minimal", "MINIMAL", "minimal ", "full", ""}) {
        quota.density = density;
        // The match is exact: "Minimal", "MINIMAL", "minimal " with a trailing space and the empty
        // string all give a wide strip.
        EXPECT_EQ(strip_paint_of(quota).wide, std::string_view(density) != "minimal") << density;
    }
}

}  // namespace
}  // namespace travik::tray
