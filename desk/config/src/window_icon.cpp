#include "travik/config/manifest.h"

namespace travik::config {
namespace {

// The icon is drawn, not stored: a dark slate square with rounded corners carrying two right-pointing
// chevrons, the left one bright orange, the right one a dimmer brown-orange. Each pixel is sampled 4 by 4
// times so the corners and the strokes are smooth; everything is evaluated while compiling.

struct Point {
    double x;
    double y;
};

constexpr Rgba kSlate{40, 42, 50, 255};
constexpr Rgba kBrightOrange{249, 168, 84, 255};
constexpr Rgba kDimOrange{153, 110, 69, 255};

constexpr double kCornerRadius = 7.0;
constexpr double kStrokeHalfWidth = 1.9;

constexpr double squared(double v) {
    return v * v;
}

constexpr double squared_distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return squared(p.x - (a.x + t * dx)) + squared(p.y - (a.y + t * dy));
}

// A chevron whose two arms meet at the apex on the right.
constexpr bool on_chevron(Point p, double left) {
    const Point top{left, 9.5};
    const Point apex{left + 6.5, 16.0};
    const Point bottom{left, 22.5};
    const double limit = squared(kStrokeHalfWidth);
    return squared_distance_to_segment(p, top, apex) <= limit ||
           squared_distance_to_segment(p, apex, bottom) <= limit;
}

constexpr bool inside_rounded_square(Point p) {
    const double size = kWindowIconSize;
    const double cx =
        p.x < kCornerRadius ? kCornerRadius : (p.x > size - kCornerRadius ? size - kCornerRadius : p.x);
    const double cy =
        p.y < kCornerRadius ? kCornerRadius : (p.y > size - kCornerRadius ? size - kCornerRadius : p.y);
    return squared(p.x - cx) + squared(p.y - cy) <= squared(kCornerRadius);
}

constexpr WindowIconPixels draw_icon() {
    WindowIconPixels pixels{};
    constexpr int kSamples = 4;
    for (int row = 0; row < kWindowIconSize; ++row) {
        for (int column = 0; column < kWindowIconSize; ++column) {
            int covered = 0;
            int red = 0;
            int green = 0;
            int blue = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{column + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples};
                    if (!inside_rounded_square(p))
                        continue;
                    const Rgba colour = on_chevron(p, 8.5)    ? kBrightOrange
                                        : on_chevron(p, 16.5) ? kDimOrange
                                                              : kSlate;
                    ++covered;
                    red += colour.red;
                    green += colour.green;
                    blue += colour.blue;
                }
            }
            const int at = (row * kWindowIconSize + column) * 4;
            if (covered == 0)
                continue;  // fully transparent corner pixel
            pixels[at + 0] = static_cast<std::uint8_t>((red + covered / 2) / covered);
            pixels[at + 1] = static_cast<std::uint8_t>((green + covered / 2) / covered);
            pixels[at + 2] = static_cast<std::uint8_t>((blue + covered / 2) / covered);
            pixels[at + 3] =
                static_cast<std::uint8_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return pixels;
}

constexpr WindowIconPixels kIcon = draw_icon();

}  // namespace

const WindowIconPixels& default_window_icon() {
    return kIcon;
}

}  // namespace travik::config
