// The brand images' PNG bytes, compiled in from the committed files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace travik::tray::brand_data {

extern const std::uint8_t kDarkInkPng[];
extern const std::size_t kDarkInkPngSize;
extern const std::uint8_t kWhiteInkPng[];
extern const std::size_t kWhiteInkPngSize;

}  // namespace travik::tray::brand_data
