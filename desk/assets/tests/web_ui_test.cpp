/*
 * Tests the embedded web UI asset table as the executable links it, resolving requests through
 * resolve_asset_request with the configured asset origin and policy. The first test checks that
 * the entry page's policy names every global script hash. It also checks that every absolute src
 * or href on that page resolves to an embedded asset with the right type. The second test checks
 * the logo page: its script hashes, recomputed by script_hash apart from the packer, must be in
 * its policy; its relative references must be embedded; each theme's lockup must share stored
 * bytes with the application's copy; and its non-HTML files must get a type but no policy.
 */
#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "script_hash.h"
#include "travik/assets/resolver.h"
#include "travik/assets/web_ui.h"
#include "travik/config/manifest.h"

namespace travik::assets {
namespace {

// Shared by both tests, so every request resolves under the same origin and the same policy text
// from config.
const ResolverOptions kOptions{config::kAssetOrigin, config::content_security_policy(), config::kAssetOrigin};

// The table the executable embeds: whatever the build produced, its entry page and everything the entry
// page loads by an absolute path must be real assets, not the entry page served as a fallback.
TEST(WebUiTable, EntryPageAndEverythingItLoadsAreEmbedded) {
    const EmbeddedAssetTable& table = web_ui_table();
    ASSERT_TRUE(table.contains("/index.html"));

    auto page = resolve_asset_request(table, "travik://localhost/index.html?window=menubar", kOptions);
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->content_type, "text/html");
    const std::string policy(page->header("Content-Security-Policy"));
    // Each global hash must appear in the page's header, which holds the scripts that the page
    // loads from files.
    for (const auto& hash : table.global_hashes()) {
        EXPECT_NE(policy.find(std::string(hash.source)), std::string::npos) << hash.source;
    }

    const std::string html(page->body.begin(), page->body.end());
    // Only values starting with "/" are captured, so relative paths and URLs with a scheme are not
    // checked here.
    static const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator();
         ++it) {
        const std::string path = (*it)[1];
        EXPECT_TRUE(table.contains(path)) << "index.html loads " << path << ", which is not embedded";
        // The path is joined back to the origin so the resolver sees the request as the page would
        // make it.
        auto asset = resolve_asset_request(table, std::string(config::kAssetOrigin) + path, kOptions);
        ASSERT_TRUE(asset.ok());
        if (path.ends_with(".js")) {
            EXPECT_EQ(asset->content_type, "text/javascript") << path;
        }
        if (path.ends_with(".css")) {
            EXPECT_EQ(asset->content_type, "text/css") << path;
        }
    }
}

// The sign-in logo page beside the application: addressed by its full name, every file it loads embedded, its
// scripts' hashes in the policy, one stored lockup per theme for both paths, and its notes served as text.
TEST(WebUiTable, TheLogoPageIsEmbeddedWithItsScriptsInThePolicy) {
    const EmbeddedAssetTable& table = web_ui_table();
    constexpr std::string_view kFolder = "/sign-in-logo-animation/";
    if (!table.contains("/sign-in-logo-animation/index-transparent.html"))
        GTEST_SKIP() << "this build embeds the placeholder page, not the web UI";
    const std::string origin(config::kAssetOrigin);

    auto page = resolve_asset_request(
        table, origin + "/sign-in-logo-animation/index-transparent.html?theme=light", kOptions);
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->served_path, "/sign-in-logo-animation/index-transparent.html");
    const std::string policy(page->header("Content-Security-Policy"));
    for (const char* script : {"main.js", "transparent-theme.js"}) {
        auto bytes = table.get(std::string(kFolder) + script);
        ASSERT_TRUE(bytes.ok()) << script;
        // The hash is recomputed from the stored bytes, so a wrong hash written by the packer
        // fails here.
        EXPECT_NE(policy.find(testing::script_hash(*bytes)), std::string::npos) << script << " in " << policy;
    }

    const std::string html(page->body.begin(), page->body.end());
    // Fragments, queries and anything with ':' such as "https:" are excluded; every captured path
    // is relative to the folder and is prefixed on the next line.
    static const std::regex reference(R"re((?:src|href)="([^"#?:]+)")re");
    int loaded = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator();
         ++it) {
        const std::string path = std::string(kFolder) + (*it)[1].str();
        EXPECT_TRUE(table.contains(path)) << "the logo page loads " << path << ", which is not embedded";
        ++loaded;
    }
    // A fixed count, so a reference added to or dropped from the page fails the test even if it is
    // embedded.
    EXPECT_EQ(loaded, 4);  // two style sheets, two scripts

    // Both paths of a theme's lockup are one stored byte string.
    for (const char* theme : {"dark", "light"}) {
        const std::string own = std::string(kFolder) + "assets/oxlen-lockup-" + theme + "-2048.png";
        const std::string prefix = std::string("/assets/oxlen-lockup-") + theme + "-2048-";
        const auto app = std::find_if(table.entries().begin(), table.entries().end(),
                                      [&](const AssetEntry& e) { return e.path.starts_with(prefix); });
        ASSERT_NE(app, table.entries().end()) << prefix;
        const AssetEntry* logo = table.find(own);
        ASSERT_NE(logo, nullptr) << own;
        // blob is an index into the stored byte strings, so equal indexes show the packer kept one
        // copy for both paths.
        EXPECT_EQ(logo->blob, app->blob) << own;
    }

    struct Typed {
        const char* path;
        const char* type;
    };
    for (const Typed& file :
         {Typed{"README.md", "text/plain"}, Typed{"assets/icons/SOURCES.md", "text/plain"},
          Typed{"assets/icons/LICENSE", "text/plain"}, Typed{"fonts/space-grotesk-OFL.txt", "text/plain"},
          Typed{"fonts/jetbrains-mono.ttf", "application/font-sfnt"},
          Typed{"assets/icons/gemini.svg", "image/svg+xml"}}) {
        auto answer = resolve_asset_request(table, origin + std::string(kFolder) + file.path, kOptions);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer->served_path, std::string(kFolder) + file.path);
        EXPECT_EQ(answer->content_type, file.type) << file.path;
        // Files other than HTML pages come back with an empty policy header.
        EXPECT_EQ(answer->header("Content-Security-Policy"), "") << file.path;
    }
}

}  // namespace
}  // namespace travik::assets
