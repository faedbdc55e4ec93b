// The quota item's image, painted pixel by pixel without a drawing library: a rounded badge holding the
// brand mark, up to five quota bars coloured by band, an optional overflow label and a percent label in a
// built-in 5x7 bitmap font. The image is always 54 pixels high; its width follows from the labels.
//
// All colour arithmetic is single precision, step by step, so that one input always gives the same bytes
// on every machine (for example the light badge frame's alpha is exactly 230).
//
// Thread safety: pure functions over values. The brand images behind the painting are decoded once per
// process under a once-only guard, so painting may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/tray/brand_image.h"

namespace travik::tray {

inline constexpr std::uint32_t kStripHeight = 54;

// Labels longer than this many characters are cut before painting. Every label the core sends is a few
// characters long; the cut only keeps a runaway label from asking for a gigabyte-sized image.
inline constexpr std::size_t kMaxLabelCharacters = 100;

// A colour to paint with. Opacity above 1 acts as 1; 0 or less paints nothing.
struct Swatch {
    float opacity;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The quota band of a bar, in palette order.
enum class Band : std::uint8_t { Neutral = 0, Ok, Caution, Warn, Alert, Unconfirmed };

// Exact, case-sensitive: "ok", "caution", "warn", "alert", "unconfirmed"; every other text is Neutral.
Band parse_band(std::string_view name) noexcept;

// Eleven swatches indexed by role (see the constants below).
using Palette = std::array<Swatch, 11>;

namespace palette_role {
inline constexpr std::size_t kNeutral = 0;  // also empty bars and the overflow label
// 1..5 are the bars of Ok, Caution, Warn, Alert and Unconfirmed.
inline constexpr std::size_t kInk = 6;  // the percent label; also picks the brand mark's variant
inline constexpr std::size_t kBadgeFill = 7;
inline constexpr std::size_t kBadgeFrame = 8;
inline constexpr std::size_t kAlertBadgeFill = 9;
inline constexpr std::size_t kAlertBadgeFrame = 10;
}  // namespace palette_role

extern const Palette kLightPalette;
extern const Palette kDarkPalette;

// An RGBA buffer, 8 bits per channel, straight (not premultiplied) alpha, rows top to bottom without gaps.
// A new canvas is fully transparent.
class Canvas {
  public:
    Canvas(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const std::vector<std::uint8_t>& rgba() const noexcept { return rgba_; }
    std::vector<std::uint8_t>&& take_rgba() && noexcept { return std::move(rgba_); }

    // The four bytes of one pixel; the pixel must lie inside the canvas.
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;

    // Fills a rounded rectangle whose top-left pixel is (x, y), without anti-aliasing: each pixel is either
    // painted in full or left alone. Pixels outside the canvas are dropped.
    void rounded_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::uint32_t radius, Swatch swatch);

    // Paints UTF-8 text whose first glyph's left edge is at column x; glyph tops are at row 17. Every
    // character advances 19 pixels; characters without a glyph paint nothing.
    void text(std::uint32_t x, std::string_view utf8, Swatch swatch);

    // Composites an image with its own alpha, its top-left corner at (x, y). Pixels with alpha 0 and
    // pixels outside the canvas are skipped.
    void draw_image(std::uint32_t x, std::uint32_t y, const RgbaImage& image);

  private:
    void blend(std::uint32_t x, std::uint32_t y, float alpha, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue) noexcept;

    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> rgba_;
};

struct StripSlot {
    float fill_share;  // clamped to 0..1 when painted
    Band band;
};

// The painting input, built from the core's quota description.
struct StripPaint {
    std::vector<StripSlot> slots;  // at most the first five are drawn
    std::string percent_label;
    std::optional<std::string> overflow_label;
    bool wide = true;  // the layout with bars; false for the narrow ("minimal") layout
    Band worst_band = Band::Neutral;
};

// Number of characters (Unicode scalar values; each invalid UTF-8 sequence counts as one).
std::uint32_t character_count(std::string_view utf8) noexcept;

// Width of the painted image: 154 (wide) or 81 (narrow), plus the overflow part (none: 0, empty: 13,
// otherwise 19 per character + 9), plus the text part (empty: 0, otherwise 19 per character - 4).
std::uint32_t strip_width(const StripPaint& paint) noexcept;

// Height of the bar for a fill share: 30 x share, rounded half away from zero, at least 4.
std::uint32_t bar_height(float fill_share) noexcept;

// Paints the whole image onto a new canvas of strip_width x 54.
Canvas paint_strip(const StripPaint& paint, const Palette& palette);

}  // namespace travik::tray
