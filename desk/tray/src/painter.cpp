/*
 * Paints the menu bar strip into an RGBA canvas in software: a rounded badge frame and fill, the
 * brand image, optionally five quota bars, then an optional overflow label and a percentage label
 * drawn in a built-in 5x7 bitmap font scaled three times. strip_width computes the canvas width
 * from the same capped labels and advances that paint_strip later draws, so the two must change
 * together. Every shape is clipped to the canvas and composited with source-over blending.
 */
#include "travik/tray/painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "travik/base/utf8.h"

namespace travik::tray {
namespace {

// Each font pixel becomes a 3x3 block, so a glyph is 15 pixels wide and 21 tall from row 17;
// glyphs start 19 pixels apart, leaving 4 between them.
constexpr std::uint32_t kGlyphScale = 3;
constexpr std::uint32_t kGlyphTop = 17;
constexpr std::uint32_t kAdvance = 19;

// One glyph: seven rows of five columns, the leftmost column in bit 4.
struct Glyph {
    char32_t code;
    std::array<std::uint8_t, 7> rows;
};

// Builds a row from a five-character picture; e.g. "#...#" gives binary 10001, 17, with the first
// character in bit 4.
constexpr std::uint8_t row(const char (&bits)[6]) {
    std::uint8_t value = 0;
    for (int i = 0; i < 5; ++i)
        value = static_cast<std::uint8_t>((value << 1) | (bits[i] == '#' ? 1 : 0));
    return value;
}

// The table reads as the font: each glyph's seven rows from top to bottom, '#' for a painted pixel.
// clang-format off
constexpr std::array<Glyph, 14> kFont = {{
    {U'%', {row("##..#"), row("##.#."), row("...#."), row("..#.."), row(".#..."), row(".#.##"), row("#..##")}},
    {U'+', {row("....."), row("..#.."), row("..#.."), row("#####"), row("..#.."), row("..#.."), row(".....")}},
    {U'0', {row(".###."), row("#...#"), row("#..##"), row("#.#.#"), row("##..#"), row("#...#"), row(".###.")}},
    {U'1', {row("..#.."), row(".##.."), row("..#.."), row("..#.."), row("..#.."), row("..#.."), row(".###.")}},
    {U'2', {row(".###."), row("#...#"), row("....#"), row("...#."), row("..#.."), row(".#..."), row("#####")}},
    {U'3', {row("#####"), row("...#."), row("..#.."), row("...#."), row("....#"), row("#...#"), row(".###.")}},
    {U'4', {row("...#."), row("..##."), row(".#.#."), row("#..#."), row("#####"), row("...#."), row("...#.")}},
    {U'5', {row("#####"), row("#...."), row("####."), row("....#"), row("....#"), row("#...#"), row(".###.")}},
    {U'6', {row("..##."), row(".#..."), row("#...."), row("####."), row("#...#"), row("#...#"), row(".###.")}},
    {U'7', {row("#####"), row("....#"), row("...#."), row("..#.."), row(".#..."), row(".#..."), row(".#...")}},
    {U'8', {row(".###."), row("#...#"), row("#...#"), row(".###."), row("#...#"), row("#...#"), row(".###.")}},
    {U'9', {row(".###."), row("#...#"), row("#...#"), row(".####"), row("....#"), row("...#."), row(".##..")}},
    {U'\u2014', {row("....."), row("....."), row("....."), row("#####"), row("....."), row("....."), row(".....")}},
    {U'\u27F3', {row(".###."), row("#...#"), row("#...#"), row("#...#"), row("#...#"), row("#...#"), row(".###.")}},
}};
// clang-format on

const Glyph* find_glyph(char32_t code) {
    // Linear search over the 14 glyphs; a character without one yields nullptr and is painted as
    // blank space.
    for (const auto& glyph : kFont) {
        if (glyph.code == code)
            return &glyph;
    }
    return nullptr;
}

// The label as painted: at most kMaxLabelCharacters characters.
std::string_view capped(std::string_view text) {
    // Stops at the byte offset reached after kMaxLabelCharacters steps of next_character, so the
    // cap counts characters as next_character steps them, not bytes.
    std::size_t at = 0;
    std::size_t count = 0;
    while (at < text.size() && count < kMaxLabelCharacters) {
        next_character(text, at);
        ++count;
    }
    return text.substr(0, at);
}

// Rounds to nearest and clamps into 0..255; NaN fails the > 0 test and gives 0.
std::uint8_t to_byte(float value) {
    const float rounded = std::round(value);
    if (!(rounded > 0.0f))
        return 0;
    if (rounded >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(rounded);
}

const Swatch& bar_swatch(const Palette& palette, Band band) {
    // Indexes the palette by the band's numeric value.
    return palette[static_cast<std::size_t>(band)];
}

}  // namespace

const Palette kLightPalette = {{
    {1.0f, 0x84, 0x86, 0x8B},
    {1.0f, 0x39, 0x9D, 0x57},
    {1.0f, 0xBE, 0x72, 0x00},
    {1.0f, 0xAC, 0x7D, 0x00},
    {1.0f, 0xCB, 0x45, 0x4A},
    {1.0f, 0x6F, 0x7D, 0xD9},
    {1.0f, 0x1F, 0x22, 0x27},
    {0.82f, 0xFB, 0xFC, 0xFD},
    {0.90f, 0xBB, 0xBE, 0xC3},
    {0.95f, 0xFF, 0xDC, 0xD9},
    {0.95f, 0xE8, 0x78, 0x76},
}};

const Palette kDarkPalette = {{
    {1.0f, 0x52, 0x55, 0x5B},
    {1.0f, 0x76, 0xCF, 0x8A},
    {1.0f, 0xEF, 0xA5, 0x55},
    {1.0f, 0xE4, 0xB7, 0x50},
    {1.0f, 0xEA, 0x6A, 0x6A},
    {1.0f, 0x9F, 0xB0, 0xFF},
    {1.0f, 0xED, 0xEE, 0xF2},
    {0.86f, 0x0B, 0x0D, 0x12},
    {0.90f, 0x2B, 0x2E, 0x33},
    {0.94f, 0x3C, 0x16, 0x16},
    {0.90f, 0xA4, 0x3A, 0x3D},
}};

// Unknown names, including an empty one, fall back to Neutral.
Band parse_band(std::string_view name) noexcept {
    if (name == "ok")
        return Band::Ok;
    if (name == "caution")
        return Band::Caution;
    if (name == "warn")
        return Band::Warn;
    if (name == "alert")
        return Band::Alert;
    if (name == "unconfirmed")
        return Band::Unconfirmed;
    return Band::Neutral;
}

// Starts fully transparent: every byte zero.
Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), rgba_(std::size_t{width} * height * 4, 0) {}

std::array<std::uint8_t, 4> Canvas::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (std::size_t{y} * width_ + x) * 4;
    // at() checks bounds and throws std::out_of_range for a pixel outside the canvas, unlike
    // blend.
    return {rgba_.at(at), rgba_.at(at + 1), rgba_.at(at + 2), rgba_.at(at + 3)};
}

// Source-over compositing with straight alpha, in single precision, in exactly this order of operations.
void Canvas::blend(std::uint32_t x, std::uint32_t y, float alpha, std::uint8_t red, std::uint8_t green,
                   std::uint8_t blue) noexcept {
    // No bounds check here; every caller clips its coordinates first.
    std::uint8_t* p = &rgba_[(std::size_t{y} * width_ + x) * 4];
    const float a = alpha;
    const float d = static_cast<float>(p[3]) / 255.0f;
    // Example: alpha 0.5 painted over a pixel of alpha 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    const float result_alpha = a + (1.0f - a) * d;
    // Only when both source and destination are fully transparent; clearing the pixel avoids
    // dividing by zero below.
    if (result_alpha <= 0.0f) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    const std::uint8_t source[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        const float c = static_cast<float>(p[i]) / 255.0f;
        const float s = static_cast<float>(source[i]) / 255.0f;
        // The blended colour is divided by the result alpha to stay straight alpha; e.g. red 255
        // at 0.5 over opaque black gives (1 * 0.5 + 0) / 1 * 255 = 127.5, rounded to 128.
        p[i] = to_byte((s * a + c * d * (1.0f - a)) / result_alpha * 255.0f);
    }
    p[3] = to_byte(result_alpha * 255.0f);
}

void Canvas::rounded_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                          std::uint32_t radius, Swatch swatch) {
    // Empty sizes and zero, negative or NaN opacity paint nothing; opacities above 1 are capped.
    if (width == 0 || height == 0 || !(swatch.opacity > 0.0f))
        return;
    const float a = std::min(1.0f, swatch.opacity);
    // The radius is capped at half the shorter side: an 8x4 bar asked for radius 14 gets 2.
    const std::int64_t r = std::min({width / 2, height / 2, radius});
    const std::int64_t w = width;
    const std::int64_t h = height;
    for (std::int64_t i = 0; i < h; ++i) {
        const std::uint64_t py = std::uint64_t{y} + static_cast<std::uint64_t>(i);
        if (py >= height_)
            break;
        for (std::int64_t j = 0; j < w; ++j) {
            const std::uint64_t px = std::uint64_t{x} + static_cast<std::uint64_t>(j);
            if (px >= width_)
                break;
            // Pixels outside both corner bands form the cross-shaped interior; only pixels in a
            // corner square are tested against the corner circle.
            bool inside = r == 0 || (i >= r && i < h - r) || (j >= r && j < w - r);
            if (!inside) {
                // dx and dy count from the corner circle's centre inside the r-by-r square: with r
                // = 2 the corner pixel (0,0) has dx = dy = 1, and 1 + 1 <= 4, so it is painted.
                const std::int64_t dx = j < r ? r - 1 - j : j - (w - r);
                const std::int64_t dy = i < r ? r - 1 - i : i - (h - r);
                inside = dx * dx + dy * dy <= r * r;
            }
            if (inside) {
                blend(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), a, swatch.red,
                      swatch.green, swatch.blue);
            }
        }
    }
}

void Canvas::text(std::uint32_t x, std::string_view utf8, Swatch swatch) {
    // There is no y parameter: glyphs always occupy rows 17 to 37 of the canvas.
    const bool paints = swatch.opacity > 0.0f;
    const float a = std::min(1.0f, swatch.opacity);
    std::uint64_t left = x;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // The cursor moves one kAdvance per character even without a glyph or with an invisible
        // swatch, so the layout matches strip_width.
        const Glyph* glyph = find_glyph(next_character(utf8, at));
        if (glyph != nullptr && paints) {
            for (std::uint32_t r = 0; r < 7; ++r) {
                for (std::uint32_t c = 0; c < 5; ++c) {
                    // Bit 4 holds the leftmost column, so column c reads bit 4 - c.
                    if (((glyph->rows[r] >> (4 - c)) & 1) == 0)
                        continue;
                    for (std::uint32_t by = 0; by < kGlyphScale; ++by) {
                        const std::uint64_t py = kGlyphTop + kGlyphScale * r + by;
                        if (py >= height_)
                            continue;
                        for (std::uint32_t bx = 0; bx < kGlyphScale; ++bx) {
                            const std::uint64_t px = left + kGlyphScale * c + bx;
                            if (px >= width_)
                                continue;
                            blend(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), a,
                                  swatch.red, swatch.green, swatch.blue);
                        }
                    }
                }
            }
        }
        left += kAdvance;
    }
}

// Composites each pixel with its own alpha, skipping fully transparent ones and clipping at the
// canvas edge; image.rgba must hold width*height*4 bytes.
void Canvas::draw_image(std::uint32_t x, std::uint32_t y, const RgbaImage& image) {
    for (std::uint32_t r = 0; r < image.height; ++r) {
        const std::uint64_t py = std::uint64_t{y} + r;
        if (py >= height_)
            break;
        for (std::uint32_t c = 0; c < image.width; ++c) {
            const std::uint64_t px = std::uint64_t{x} + c;
            if (px >= width_)
                break;
            const std::uint8_t* s = &image.rgba[(std::size_t{r} * image.width + c) * 4];
            if (s[3] == 0)
                continue;
            const float a = std::min(1.0f, static_cast<float>(s[3]) / 255.0f);
            blend(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), a, s[0], s[1], s[2]);
        }
    }
}

// Counts the characters next_character steps through, so a multi-byte character counts once.
std::uint32_t character_count(std::string_view utf8) noexcept {
    std::uint32_t count = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        next_character(utf8, at);
        ++count;
    }
    return count;
}

// Mirrors the advances paint_strip uses. Example: a narrow strip with no overflow label and
// percent "42%" has 3 characters, 19 * 3 - 4 = 53, so 81 + 53 = 134 pixels; a two-character
// overflow label adds 19 * 2 + 9 = 47, an empty one 13.
std::uint32_t strip_width(const StripPaint& paint) noexcept {
    std::uint32_t overflow = 0;
    if (paint.overflow_label) {
        const std::uint32_t n = character_count(capped(*paint.overflow_label));
        overflow = n == 0 ? 13 : kAdvance * n + 9;
    }
    const std::uint32_t m = character_count(capped(paint.percent_label));
    // The last glyph needs only its 15 painted columns, not a full 19-pixel advance, hence 4 less.
    const std::uint32_t text = m == 0 ? 0 : kAdvance * m - 4;
    return (paint.wide ? 154u : 81u) + overflow + text;
}

std::uint32_t bar_height(float fill_share) noexcept {
    // A share that is not a number paints as an empty bar.
    const float share = std::isnan(fill_share) ? 0.0f : std::clamp(fill_share, 0.0f, 1.0f);
    // Example: share 0.5 gives 15 pixels; share 0.1 gives 3, which is raised to the minimum of 4.
    const float height = std::round(30.0f * share);
    return std::max<std::uint32_t>(4, static_cast<std::uint32_t>(height));
}

Canvas paint_strip(const StripPaint& paint, const Palette& palette) {
    const std::uint32_t width = strip_width(paint);
    Canvas canvas(width, kStripHeight);
    // An Alert worst band switches both the badge frame and the fill to their alert roles.
    const bool alert = paint.worst_band == Band::Alert;

    // strip_width never returns less than 81, so width - 4 and width - 10 stay positive.
    canvas.rounded_rect(2, 3, width - 4, 48, 14,
                        palette[alert ? palette_role::kAlertBadgeFrame : palette_role::kBadgeFrame]);
    canvas.rounded_rect(5, 6, width - 10, 42, 11,
                        palette[alert ? palette_role::kAlertBadgeFill : palette_role::kBadgeFill]);
    // Light ink (red channel above 128) takes the white brand image and dark ink the black one,
    // matching the badge behind them.
    const bool white_ink = palette[palette_role::kInk].red > 128;
    canvas.draw_image(17, 10, white_ink ? brand_image_white() : brand_image_black());

    std::uint32_t x = 64;
    if (paint.wide) {
        constexpr std::uint32_t kBars = 5;
        constexpr std::uint32_t kBarBase = 42;
        // Slots beyond five are ignored and missing ones paint as a 4-pixel neutral bar; bars are
        // 8 wide on a 13-pixel pitch with bottoms at row 42, so bar i spans x 64+13i to 71+13i and
        // the fifth ends at 123.
        for (std::uint32_t i = 0; i < kBars; ++i) {
            std::uint32_t h = 4;
            Swatch swatch = palette[palette_role::kNeutral];
            if (i < paint.slots.size()) {
                h = bar_height(paint.slots[i].fill_share);
                swatch = bar_swatch(palette, paint.slots[i].band);
            }
            canvas.rounded_rect(64 + 13 * i, kBarBase - h, 8, h, 2, swatch);
        }
        // In the wide strip the labels start after the bars instead of at 64.
        x = 137;
    }
    if (paint.overflow_label) {
        const std::string_view label = capped(*paint.overflow_label);
        canvas.text(x, label, palette[palette_role::kNeutral]);
        const std::uint32_t n = character_count(label);
        // The same advance as strip_width's overflow term, so the percent label lands where the
        // width calculation reserved room for it.
        x += n == 0 ? 13 : kAdvance * n + 9;
    }
    canvas.text(x, capped(paint.percent_label), palette[palette_role::kInk]);
    return canvas;
}

}  // namespace travik::tray
