// Plain records of the window host: geometry, window definitions, window and run events, page loads,
// custom-scheme requests and answers, and native dialogs.
//
// Units: a physical value counts device pixels; a logical value counts device pixels divided by the
// window's scale factor. Window positions are the window's outer top-left corner.
//
// Thread safety: plain values; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace travik::webshell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// One display. `work_area` is the part that windows may use: the screen less panels and docks.
struct Monitor {
    std::string name;
    PhysicalRect bounds;
    PhysicalRect work_area;
    double scale_factor = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Which web storage a window's pages use. Windows built with the same identifier share cookies, local
// storage and caches; the host keeps each identifier's data in a folder of its own.
using DataStoreId = std::array<std::uint8_t, 16>;

// The page a window opens.
class WindowUrl {
  public:
    enum class Kind { app, custom };

    // A page of the application's asset origin: a path relative to it, with an optional query and
    // fragment, e.g. "index.html?window=signin".
    static WindowUrl app(std::string path) { return WindowUrl(Kind::app, std::move(path)); }
    // An absolute URL on one of the application's own custom schemes, e.g. "travik-splash://localhost".
    static WindowUrl custom(std::string url) { return WindowUrl(Kind::custom, std::move(url)); }

    WindowUrl() = default;
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    friend bool operator==(const WindowUrl&, const WindowUrl&) = default;

  private:
    WindowUrl(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_ = Kind::app;
    std::string text_ = "index.html";
};

enum class TitleBarStyle { visible, transparent, overlay };

// Everything a window is created from. Sizes are logical.
struct WindowDefinition {
    std::string label;  // letters, digits, '-', '/', ':' and '_'; unique among open windows
    WindowUrl url;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<LogicalPosition> position;  // outer top-left corner; absent: the desktop places it
    bool center = false;
    // Shrinks and moves the new window so that it fits inside the work area of its monitor.
    bool prevent_overflow = false;
    bool resizable = true;
    bool maximized = false;
    bool decorations = true;
    bool visible = true;
    bool focused = true;  // take focus when first shown
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    std::optional<Rgba> background_color;
    std::optional<DataStoreId> data_store_identifier;  // absent: the host's default store
    // Scripts run at document start in the top frame of every page of the window, after the host object,
    // in this order. Sub-frames never run them.
    std::vector<std::string> init_scripts;
    // Title-bar presentation of desktops that draw the title bar over the page. The GTK backend keeps the
    // desktop's own title bar and records these; pages must not depend on them.
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    std::optional<LogicalPosition> traffic_light_position;
};

// A window event, delivered on the main thread to the application-wide handler and then to the window's
// own handlers. Only `close_requested` can be vetoed.
struct WindowEvent {
    enum class Kind { close_requested, destroyed, focused, moved, resized, scale_factor_changed };

    Kind kind = Kind::destroyed;
    bool focused = false;       // focused: gained (true) or lost (false)
    PhysicalPosition position;  // moved: the new outer position
    PhysicalSize size;          // resized, scale_factor_changed: the new inner size
    double scale_factor = 1.0;  // scale_factor_changed: the new factor

    // close_requested: keeps the window open. Ignored for every other kind.
    void prevent_close() noexcept { close_prevented_ = true; }
    bool close_prevented() const noexcept { return close_prevented_; }

  private:
    bool close_prevented_ = false;
};

// An application-level event, delivered on the main thread to the run-event handler.
struct RunEvent {
    enum class Kind {
        ready,           // the setup hook has run; the loop is serving events
        opened,          // the desktop handed the application URLs (`urls`)
        exit_requested,  // the application asked to exit (`exit_code`: the code, absent when none); closing
                         // windows, the last one included, never asks by itself
        exit,            // the loop has ended (`exit_code`: the status `run` returns)
    };

    Kind kind = Kind::ready;
    std::optional<int> exit_code;
    std::vector<std::string> urls;

    // exit_requested: keeps the loop running. Ignored for every other kind.
    void prevent_exit() noexcept { exit_prevented_ = true; }
    bool exit_prevented() const noexcept { return exit_prevented_; }

  private:
    bool exit_prevented_ = false;
};

struct PageLoad {
    enum class Kind { started, finished };
    Kind kind = Kind::started;
    std::string url;
};

enum class WebProcessTermination { crashed, exceeded_memory_limit, terminated_by_host };

// A request on one of the application's custom schemes.
struct SchemeRequest {
    std::string uri;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string window_label;  // the window whose page asked; empty when unknown
};

// The answer to a custom-scheme request. A "Content-Type" header sets the content type.
struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

enum class MessageKind { info, warning, error };

class Window;

}  // namespace travik::webshell
