// The product's brand mark, 34 x 34 pixels, in a dark-ink variant (for light backgrounds) and a white-ink
// variant (for dark ones). Both are compiled into the program as PNG data and decoded on first use.
//
// Thread safety: each image is decoded once per process under a once-only guard and then only read; the
// references stay valid until the process ends. A decoding failure means a broken build: the process stops
// with "official brand PNG: " and the decoder's text.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "travik/base/result.h"

namespace travik::tray {

// RGBA, 8 bits per channel, straight alpha, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

const RgbaImage& brand_image_black();
const RgbaImage& brand_image_white();

// Decodes PNG bytes into RGBA.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

// Encodes RGBA as PNG (used for snapshots and by the brand image generator's checks).
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace travik::tray
