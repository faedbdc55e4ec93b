#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "travik/assets/resolver.h"
#include "travik/assets/web_ui.h"
#include "travik/config/manifest.h"

namespace travik::assets {
namespace {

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
    for (const auto& hash : table.global_hashes()) {
        EXPECT_NE(policy.find(std::string(hash.source)), std::string::npos) << hash.source;
    }

    const std::string html(page->body.begin(), page->body.end());
    static const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator();
         ++it) {
        const std::string path = (*it)[1];
        EXPECT_TRUE(table.contains(path)) << "index.html loads " << path << ", which is not embedded";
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

}  // namespace
}  // namespace travik::assets
