// Draws the Oxlen brand mark for the menu-bar item and writes its two ink variants as 34 x 34 RGBA PNG
// files: oxlen-mark-dark.png (dark ink, for light menu bars) and oxlen-mark-white.png (white ink).
//
// The mark is an open ring, a satellite dot in the ring's opening and a small diamond at the centre. Each
// pixel's coverage is measured on an 8 x 8 grid of samples, which gives smooth edges at this size.
//
// Usage: travik_generate_brand_images <output folder>. The files in brand/ were made with it; run it again
// only when the artwork changes, and commit the new PNG files.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 34;
constexpr int kSamples = 8;
constexpr double kPi = 3.14159265358979323846;

constexpr double kCentre = 17.0;
constexpr double kRingOuter = 15.0;
constexpr double kRingInner = 10.5;
// The opening faces the upper right; angles are measured counter-clockwise with y pointing up.
constexpr double kOpeningAngle = 45.0 * kPi / 180.0;
constexpr double kOpeningHalfWidth = 30.0 * kPi / 180.0;
constexpr double kDotRadius = 3.3;
constexpr double kDiamondHalfDiagonal = 4.2;

bool inside_mark(double x, double y) {
    const double dx = x - kCentre;
    const double dy = kCentre - y;
    const double r = std::hypot(dx, dy);
    if (r >= kRingInner && r <= kRingOuter) {
        double off = std::atan2(dy, dx) - kOpeningAngle;
        while (off > kPi)
            off -= 2 * kPi;
        while (off < -kPi)
            off += 2 * kPi;
        if (std::fabs(off) > kOpeningHalfWidth)
            return true;
    }
    const double mid = (kRingInner + kRingOuter) / 2;
    const double dot_x = kCentre + mid * std::cos(kOpeningAngle);
    const double dot_y = kCentre - mid * std::sin(kOpeningAngle);
    if (std::hypot(x - dot_x, y - dot_y) <= kDotRadius)
        return true;
    return std::fabs(dx) + std::fabs(dy) <= kDiamondHalfDiagonal;
}

std::vector<std::uint8_t> draw(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> rgba(kSize * kSize * 4, 0);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    if (inside_mark(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples))
                        ++covered;
                }
            }
            if (covered == 0)
                continue;
            std::uint8_t* p = &rgba[(py * kSize + px) * 4];
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
        }
    }
    return rgba;
}

bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write_png(folder + "/oxlen-mark-dark.png", draw(0x1F, 0x22, 0x27)) &&
                    write_png(folder + "/oxlen-mark-white.png", draw(0xFF, 0xFF, 0xFF));
    return ok ? 0 : 1;
}
