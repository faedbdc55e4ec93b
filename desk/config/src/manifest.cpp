/*
 * Builds the application manifest and package information once each, from compile-time constants
 * and the generated content security policy, and hands out references to those function-local
 * statics. The manifest holds a single window, "main", which is neither created nor visible at
 * start. parse_semantic_version splits off build metadata after '+', then a pre-release after '-',
 * and then reads three dot-separated numbers; build_package_info uses it to get the version.
 */
#include "travik/config/manifest.h"

#include <charconv>

#include <fmt/format.h>

// Generated from content-security-policy.txt at configure time.
#include "travik_config_policy.h"

namespace travik::config {
namespace {

WindowDefinition main_window() {
    WindowDefinition main;
    main.label = "main";
    main.url = "index.html";
    main.title = std::string(kProductName);
    main.width = 1440;
    main.height = 900;
    main.min_width = 1180;
    main.create = false;
    main.visible = false;
    main.title_bar_style = TitleBarStyle::overlay;
    main.hidden_title = true;
    main.traffic_light_position = LogicalPosition{16, 21};
    main.background_color = Rgba{0x06, 0x07, 0x0A, 0xFF};
    return main;
}

ApplicationManifest build_manifest() {
    ApplicationManifest manifest;
    manifest.product_name = std::string(kProductName);
    manifest.version = std::string(kVersion);
    manifest.identifier = std::string(kBundleIdentifier);
    manifest.windows.push_back(main_window());
    manifest.security.content_security_policy = std::string(content_security_policy());
    manifest.build.development_server = DevelopmentServer{"http", "localhost", 5273, "/"};
    manifest.build.release_pages = "../renderer";
    manifest.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"};
    manifest.bundle.external_programs = {"binaries/node"};
    manifest.bundle.minimum_macos_version = "10.13";
    manifest.bundle.disk_image = DiskImageLayout{660, 400, 180, 170, 480, 170};
    manifest.macos_private_api = true;
    return manifest;
}

PackageInfo build_package_info() {
    PackageInfo info;
    info.name = std::string(kProductName);
    // The configuration refuses a project version of any other shape, so this always parses.
    info.version = parse_semantic_version(kVersion).value_or(SemanticVersion{});
    info.description =
        "Oxlen on the desktop: several AI coding agents side by side, each in a terminal of its own, grouped "
        "into workstations.";
    info.internal_name = std::string(kPackageName);
    return info;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
    // Rejects empty text and leading zeros, so "0" passes but "01" and "00" fail; std::from_chars
    // also rejects a sign and any value past uint64.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be consumed, so "2x" fails even though from_chars reads the 2.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string_view content_security_policy() noexcept {
    return kGeneratedContentSecurityPolicy;
}

std::string DevelopmentServer::url() const {
    return fmt::format("{}://{}:{}{}", scheme, host, port, path);
}

// A linear search with an exact, case-sensitive comparison; the first match wins, and nullptr is
// returned when nothing matches.
const WindowDefinition* ApplicationManifest::find_window(std::string_view label) const {
    for (const auto& window : windows) {
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

const ApplicationManifest& application_manifest() {
    // Built on the first call, with initialisation run once even if first calls race; every later
    // call returns the same object, which lets callers compare addresses.
    static const ApplicationManifest manifest = build_manifest();
    return manifest;
}

const PackageInfo& package_info() {
    static const PackageInfo info = build_package_info();
    return info;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // '+' is split off first, so a '-' inside build metadata ("1.2.3+a-b") stays in the metadata
    // instead of starting a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build_metadata = std::string(text.substr(plus + 1));
        if (version.build_metadata.empty())
            return std::nullopt;
        text = text.substr(0, plus);
    }
    // Only the first '-' counts, so "1.2.3-rc-1" gives the pre-release "rc-1"; an empty part after
    // either separator, as in "1.2.3-", is refused.
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (version.pre_release.empty())
            return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto first = text.find('.');
    // second is npos when there is no first dot, so both "3" and "3.14" are refused here.
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    if (!parse_number(text.substr(0, first), version.major) ||
        !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
        !parse_number(text.substr(second + 1), version.patch)) {
        return std::nullopt;
    }
    return version;
}

}  // namespace travik::config
