// The application manifest: everything travik-desk knows about itself without reading a file. The values
// are fixed when the program is built (the content security policy comes from
// desk/config/content-security-policy.txt, the one copy that the web UI's browser tests read as well) and
// never change while it runs.
//
// Thread safety: `application_manifest()` and `package_info()` return references to immutable data built
// on first use (a thread-safe static); any thread may read them at any time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// kVersion, generated from the project's version.
#include "travik/config/version.h"

namespace travik::config {

inline constexpr std::string_view kProductName = "Oxlen";
// The production bundle identifier. Start-up compares it, and its ".release" and ".dev" forms, to pick
// the environment kind, so the platform library must use the same text.
inline constexpr std::string_view kBundleIdentifier = "com.travik.oxlen";
inline constexpr std::string_view kPackageName = "travik-desk";

// Where the embedded pages live. Windows load "index.html" relative to it.
inline constexpr std::string_view kAssetScheme = "travik";
inline constexpr std::string_view kAssetOrigin = "travik://localhost";

// The content security policy of every application page, one line of directives. Pages add the
// embedded script hashes to "script-src" when they are served.
std::string_view content_security_policy() noexcept;

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class TitleBarStyle { visible, transparent, overlay };

struct LogicalPosition {
    double x = 0;
    double y = 0;

    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// One window of the manifest. Sizes and positions are logical pixels. Options the application leaves at
// the framework's defaults keep those defaults here, so a window host can build the window from this
// record alone.
struct WindowDefinition {
    std::string label;
    std::string url;  // a page of the asset table, relative to the asset origin
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    // The framework creates windows with this flag when its event loop starts; "main" has it off so that
    // only the window gate opens the work window.
    bool create = true;
    bool visible = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    std::optional<LogicalPosition> traffic_light_position;
    std::optional<Rgba> background_color;
    // Unset: the inspector follows the build kind. The window host enables it only in the development
    // kind whatever a definition says.
    std::optional<bool> devtools;
};

struct SecurityOptions {
    std::string content_security_policy;
    // When true the asset protocol adds the table's script hashes (and nonces) to HTML pages' policy.
    bool modify_policy = true;
    bool freeze_prototype = false;
    // The framework's script interface is never injected as a global; the page bundles what it uses.
    bool inject_global_api = false;
    // Pages may not read files through an asset protocol of the file system.
    bool file_asset_protocol = false;
};

struct DevelopmentServer {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path;

    std::string url() const;
};

struct BuildSettings {
    DevelopmentServer development_server;
    // The folder, next to the application's sources, whose files become the embedded asset table.
    std::string release_pages;
};

struct DiskImageLayout {
    int window_width = 0;
    int window_height = 0;
    int application_x = 0;
    int application_y = 0;
    int applications_link_x = 0;
    int applications_link_y = 0;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::vector<std::string> external_programs;
    std::string minimum_macos_version;
    DiskImageLayout disk_image;
};

struct ApplicationManifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    SecurityOptions security;
    BuildSettings build;
    BundleSettings bundle;
    // The macOS option that permits transparent web views; kept for completeness, no effect here.
    bool macos_private_api = true;

    // The definition whose label equals `label` exactly, or null.
    const WindowDefinition* find_window(std::string_view label) const;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build_metadata;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::vector<std::string> authors;
    std::string description;
    std::string internal_name;  // the package name inside the build ("travik-desk")
};

// The compiled-in manifest and package information.
const ApplicationManifest& application_manifest();
const PackageInfo& package_info();

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; the manifest's own version always parses.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The default window icon: 32 by 32 pixels, 8-bit RGBA, rows top to bottom.
inline constexpr int kWindowIconSize = 32;
using WindowIconPixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;
const WindowIconPixels& default_window_icon();

}  // namespace travik::config
