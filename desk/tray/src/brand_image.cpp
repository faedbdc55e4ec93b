/*
 * Decodes PNG bytes into RGBA pixels and encodes RGBA pixels back into PNG, both through libpng's
 * simplified in-memory API. The two brand images are compiled-in PNGs, decoded on first request
 * and kept for the rest of the run; a failed decode warns and aborts the process. Callers of
 * decode_png and encode_png get failures in the Result instead.
 */
#include "travik/tray/brand_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "brand_image_data.h"
#include "travik/base/diagnostics.h"

namespace travik::tray {
namespace {

// The brand images are part of the program; failing to read one is a broken build, not an input error.
RgbaImage decode_or_die(const std::uint8_t* data, std::size_t size) {
    auto image = decode_png(std::span<const std::uint8_t>(data, size));
    if (!image.ok()) {
        warn("official brand PNG: {}", image.error().message);
        std::abort();
    }
    return std::move(image).value();
}

}  // namespace

const RgbaImage& brand_image_black() {
    // A function-local static: decoded once, on the first call, with initialisation the language
    // makes thread-safe; every later call returns the same object.
    static const RgbaImage image = decode_or_die(brand_data::kDarkInkPng, brand_data::kDarkInkPngSize);
    return image;
}

const RgbaImage& brand_image_white() {
    static const RgbaImage image = decode_or_die(brand_data::kWhiteInkPng, brand_data::kWhiteInkPngSize);
    return image;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return make_error("the PNG header could not be read: {}", image.message);
    }
    // The format is set after the header read so libpng converts whatever colour type the file has
    // into four bytes per pixel, making PNG_IMAGE_SIZE below width*height*4.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows; on failure the message is copied before
    // png_image_free releases libpng's state.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return make_error("the PNG pixels could not be read: {}", message);
    }
    return out;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& source) {
    // Rejects a buffer that is not exactly four bytes per pixel, e.g. a 3x2 image needs 24 bytes;
    // widening to size_t first keeps the product from wrapping in 32 bits.
    if (source.rgba.size() != std::size_t{source.width} * source.height * 4) {
        return make_error("{} bytes do not make a {}x{} RGBA image", source.rgba.size(), source.width,
                          source.height);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = source.width;
    image.height = source.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Two passes: libpng first reports how large the encoded file will be, then writes into a
    // buffer of that size; size is updated to the bytes actually written, so the vector is trimmed
    // to it.
    if (!png_image_write_get_memory_size(image, size, 0, source.rgba.data(), 0, nullptr)) {
        return make_error("the PNG could not be sized: {}", image.message);
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.rgba.data(), 0, nullptr)) {
        return make_error("the PNG could not be written: {}", image.message);
    }
    out.resize(size);
    return out;
}

}  // namespace travik::tray
