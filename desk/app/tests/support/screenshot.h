// A picture of one window of the X display as the X server holds it (what a person would see there), its
// pixels for the tests to inspect, and a PNG file of it for a person to look at afterwards.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace travik::app::testing {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;

    bool near(const Rgb& other, int tolerance) const {
        return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
               std::abs(b - other.b) <= tolerance;
    }
    auto key() const { return std::tie(r, g, b); }
    bool operator<(const Rgb& other) const { return key() < other.key(); }
};

class Screenshot {
  public:
    // The window's contents, or none when the X server would not give them (the window went away).
    static std::optional<Screenshot> of(unsigned long window) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return std::nullopt;
        std::optional<Screenshot> out;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
            XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
            if (image != nullptr) {
                Screenshot shot;
                shot.width_ = attributes.width;
                shot.height_ = attributes.height;
                shot.pixels_.reserve(static_cast<std::size_t>(shot.width_) * shot.height_);
                for (int y = 0; y < shot.height_; ++y) {
                    for (int x = 0; x < shot.width_; ++x) {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        shot.pixels_.push_back({static_cast<int>((pixel & image->red_mask) >> 16),
                                                static_cast<int>((pixel & image->green_mask) >> 8),
                                                static_cast<int>(pixel & image->blue_mask)});
                    }
                }
                XDestroyImage(image);
                out = std::move(shot);
            }
        }
        XCloseDisplay(display);
        return out;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    const Rgb& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

    // The colour that covers most of the rectangle [x0, x1) × [y0, y1), and the share of it it covers.
    std::pair<Rgb, double> dominant(int x0, int y0, int x1, int y1) const {
        std::map<Rgb, long> counts;
        long total = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                ++counts[at(x, y)];
                ++total;
            }
        }
        std::pair<Rgb, long> best{{}, 0};
        for (const auto& [colour, count] : counts) {
            if (count > best.second)
                best = {colour, count};
        }
        return {best.first, total ? static_cast<double>(best.second) / static_cast<double>(total) : 0.0};
    }

    // How many separate horizontal bands of a colour (within `tolerance`) the rectangle at (left, top) holds:
    // a band is a run of pixel rows with at least 100 pixels of it.
    int bands(int left, int top, int width, int height, const Rgb& colour, int tolerance = 8) const {
        int bands = 0;
        bool inside = false;
        for (int y = std::max(0, top); y < std::min(height_, top + height); ++y) {
            int hits = 0;
            for (int x = std::max(0, left); x < std::min(width_, left + width); ++x)
                hits += at(x, y).near(colour, tolerance) ? 1 : 0;
            const bool row = hits >= 100;
            if (row && !inside)
                ++bands;
            inside = row;
        }
        return bands;
    }

    std::size_t distinct_colours() const {
        std::map<Rgb, bool> seen;
        for (const auto& pixel : pixels_)
            seen[pixel] = true;
        return seen.size();
    }

    bool save_png(const std::filesystem::path& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, info ? &info : nullptr);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(width_) * 3);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const Rgb& pixel = at(x, y);
                row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(pixel.r);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(pixel.g);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(pixel.b);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(file) == 0;
    }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

}  // namespace travik::app::testing
