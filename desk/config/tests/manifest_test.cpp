/*
 * Checks the compiled-in configuration against fixed values: the manifest's identity, its single
 * hidden main window and the defaults it keeps, the content security policy against its data file,
 * and the build and bundle settings. It also covers semantic version parsing, the drawn window
 * icon and the application context assembled from a fixture asset table. The icon test writes a
 * PNG of the icon into the working directory with libpng. Several checks compare addresses,
 * relying on application_manifest, package_info and default_window_icon returning the same object
 * on each call.
 */
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include "travik/config/application_context.h"
#include "travik/config/manifest.h"

namespace travik::assets::testing {
const EmbeddedAssetTable& fixture_table();
}

namespace travik::config {
namespace {

std::string read_text(const char* path) {
    // A file that fails to open yields an empty string instead of an error, so the policy
    // comparison would fail rather than the test stopping here.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Manifest, IdentityAndPackageInformation) {
    const ApplicationManifest& manifest = application_manifest();
    EXPECT_EQ(manifest.product_name, "Oxlen");
    // The version is the build's own project version.
    EXPECT_EQ(manifest.version, TRAVIK_PROJECT_VERSION);
    EXPECT_EQ(manifest.identifier, kBundleIdentifier);
    EXPECT_TRUE(manifest.macos_private_api);

    const PackageInfo& package = package_info();
    EXPECT_EQ(package.name, "Oxlen");
    // Only major.minor.patch is compared, so the project version must carry no pre-release or
    // build part, which the next two checks also require.
    EXPECT_EQ(fmt::format("{}.{}.{}", package.version.major, package.version.minor, package.version.patch),
              TRAVIK_PROJECT_VERSION);
    EXPECT_EQ(package.version.pre_release, "");
    EXPECT_EQ(package.version.build_metadata, "");
    EXPECT_TRUE(package.authors.empty());
    EXPECT_EQ(package.internal_name, "travik-desk");
    EXPECT_FALSE(package.description.empty());
}

TEST(Manifest, TheOnlyWindowIsTheHiddenWorkWindowThatOnlyTheGateCreates) {
    const ApplicationManifest& manifest = application_manifest();
    // find_window must return a pointer into windows itself, and labels are matched
    // case-sensitively, so "Main" finds nothing.
    ASSERT_EQ(manifest.windows.size(), 1u);
    const WindowDefinition* main = manifest.find_window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, &manifest.windows.front());
    EXPECT_EQ(manifest.find_window("Main"), nullptr);
    EXPECT_EQ(manifest.find_window("signin"), nullptr);

    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Oxlen");
    EXPECT_EQ(main->width, 1440);
    EXPECT_EQ(main->height, 900);
    EXPECT_EQ(main->min_width, 1180);
    // main_window sets none of these fields, so these checks pin the defaults of WindowDefinition.
    EXPECT_FALSE(main->min_height.has_value());
    EXPECT_FALSE(main->max_width.has_value());
    EXPECT_FALSE(main->max_height.has_value());
    EXPECT_FALSE(main->create);
    EXPECT_FALSE(main->visible);
    EXPECT_EQ(main->title_bar_style, TitleBarStyle::overlay);
    EXPECT_TRUE(main->hidden_title);
    EXPECT_EQ(main->traffic_light_position, (LogicalPosition{16, 21}));
    EXPECT_EQ(main->background_color, (Rgba{0x06, 0x07, 0x0A, 0xFF}));

    // The defaults the program relies on.
    EXPECT_FALSE(main->x.has_value());
    EXPECT_FALSE(main->center);
    EXPECT_TRUE(main->resizable && main->maximizable && main->minimizable && main->closable);
    EXPECT_TRUE(main->decorations && main->focus && main->drag_drop_enabled);
    EXPECT_FALSE(main->fullscreen || main->maximized || main->transparent || main->always_on_top);
    EXPECT_FALSE(main->visible_on_all_workspaces || main->skip_taskbar || main->incognito);
    EXPECT_FALSE(main->devtools.has_value());
}

TEST(Manifest, PolicyIsTheDataFileLineWithSixDirectivesInOrder) {
    std::string file = read_text(TRAVIK_POLICY_FILE);
    // Trailing newline and carriage-return characters are stripped because the compiled-in policy
    // ends without them; everything else in the file must match exactly.
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r'))
        file.pop_back();
    EXPECT_EQ(content_security_policy(), file);
    EXPECT_EQ(
        content_security_policy(),
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src 'self' ipc:; font-src 'self' data:");

    const SecurityOptions& security = application_manifest().security;
    EXPECT_EQ(security.content_security_policy, content_security_policy());
    // build_manifest sets none of these four flags, so they check the defaults of SecurityOptions.
    EXPECT_TRUE(security.modify_policy);
    EXPECT_FALSE(security.freeze_prototype);
    EXPECT_FALSE(security.inject_global_api);
    EXPECT_FALSE(security.file_asset_protocol);
}

TEST(Manifest, BuildAndBundleSettings) {
    const ApplicationManifest& manifest = application_manifest();
    // Formatted as scheme, "://", host, ":", port and path from {"http", "localhost", 5273, "/"}.
    EXPECT_EQ(manifest.build.development_server.url(), "http://localhost:5273/");
    EXPECT_EQ(manifest.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(manifest.bundle.external_programs, std::vector<std::string>{"binaries/node"});
    EXPECT_EQ(manifest.bundle.minimum_macos_version, "10.13");
    EXPECT_EQ(manifest.bundle.disk_image.window_width, 660);
    // Checks the first and fifth of the six numbers given to DiskImageLayout in build_manifest.
    EXPECT_EQ(manifest.bundle.disk_image.applications_link_x, 480);
}

struct VersionCase {
    std::string text;
    std::optional<SemanticVersion> expected;
};

class SemanticVersionParse : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SemanticVersionParse, ParsesOrRefuses) {
    // Comparing optionals means a refused text must give nullopt and an accepted one must match in
    // all five fields.
    EXPECT_EQ(parse_semantic_version(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SemanticVersionParse,
                         ::testing::ValuesIn(std::vector<VersionCase>{
                             {"3.14.2", SemanticVersion{3, 14, 2, "", ""}},
                             {"1.2.3-beta.1+abc", SemanticVersion{1, 2, 3, "beta.1", "abc"}},
                             {"10.0.0+build", SemanticVersion{10, 0, 0, "", "build"}},
                             {"3.14", std::nullopt},
                             {"3.14.2.4", std::nullopt},
                             {"01.2.3", std::nullopt},
                             {"1.2.x", std::nullopt},
                             {"1.2.3-", std::nullopt},
                             {"", std::nullopt},
                         }));

// Reads the pixel at (x, y) of the icon.
Rgba icon_pixel(int x, int y) {
    const auto& pixels = default_window_icon();
    // Four bytes per pixel in rows of kWindowIconSize pixels, so pixel (31, 0) starts at byte (0 *
    // 32 + 31) * 4 = 124.
    const int at = (y * kWindowIconSize + x) * 4;
    return Rgba{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

void write_png(const char* path, const WindowIconPixels& pixels) {
    std::FILE* file = std::fopen(path, "wb");
    // An ASSERT in a void helper returns only from this function, and the calling test carries on.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWindowIconSize, kWindowIconSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < kWindowIconSize; ++row) {
        // png_write_row takes a non-const row pointer even though it only reads the row, hence the
        // cast.
        png_write_row(png, const_cast<png_bytep>(pixels.data() + row * kWindowIconSize * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(WindowIcon, SlateSquareWithRoundedCornersAndTwoChevrons) {
    // 32 by 32 pixels at four bytes each gives 4096 bytes.
    EXPECT_EQ(default_window_icon().size(), 4096u);
    // Written beside the test for a look: the build folder of this test.
    write_png("desk-window-icon.png", default_window_icon());

    // Transparent corners, opaque body.
    EXPECT_EQ(icon_pixel(0, 0).alpha, 0);
    // For (31, 0), every sample lies at least 6.125 from the corner centre (25, 7) on both axes,
    // outside the radius of 7, so draw_icon leaves the pixel all zero.
    EXPECT_EQ(icon_pixel(31, 0).alpha, 0);
    EXPECT_EQ(icon_pixel(0, 31).alpha, 0);
    EXPECT_EQ(icon_pixel(31, 31).alpha, 0);
    EXPECT_EQ(icon_pixel(16, 2), (Rgba{40, 42, 50, 255}));
    EXPECT_EQ(icon_pixel(2, 16), (Rgba{40, 42, 50, 255}));

    // Each chevron's apex carries its colour; between the arms, left of each apex, is slate.
    EXPECT_EQ(icon_pixel(14, 15), (Rgba{249, 168, 84, 255}));
    EXPECT_EQ(icon_pixel(22, 15), (Rgba{153, 110, 69, 255}));
    // The samples of (9, 15) are about 3 or more away from both arms of the left chevron, beyond
    // the 1.9 half-width, so the pixel stays slate.
    EXPECT_EQ(icon_pixel(9, 15), (Rgba{40, 42, 50, 255}));
}

TEST(ApplicationContext, AssemblesTheCompiledInParts) {
    // context is a result type; it is dereferenced only after ok() has been asserted.
    auto context = build_application_context(assets::testing::fixture_table());
    ASSERT_TRUE(context.ok()) << context.error().message;
    EXPECT_EQ(context->manifest, &application_manifest());
    EXPECT_EQ(context->package, &package_info());
    EXPECT_EQ(context->default_window_icon, &default_window_icon());
    // 95 is the size of the grant table checked in the grant tests.
    EXPECT_EQ(context->grants.size(), 95u);
    EXPECT_EQ(context->assets, &assets::testing::fixture_table());
}

TEST(ApplicationContext, RefusesAnAssetTableWithoutTheEntryPage) {
    // Four empty parts give a table with no "/index.html", which build_application_context refuses
    // with the message checked below.
    const assets::EmbeddedAssetTable empty({}, {}, {}, {});
    auto context = build_application_context(empty);
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().message, "the embedded assets hold no /index.html");
}

}  // namespace
}  // namespace travik::config
