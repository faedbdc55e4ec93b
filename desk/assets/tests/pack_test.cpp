/*
 * Checks the packed fixture table against the fixture folder. Every file must decode byte for
 * byte, entries must be in byte order, identical files must share one blob, the script hashes must
 * match hashes computed from the folder, and broken tables must yield errors. `fixture_files`
 * reads the folder into a path-ordered map that each test uses as the expected content.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "script_hash.h"
#include "travik/assets/asset_table.h"

namespace travik::assets {
namespace testing {
const EmbeddedAssetTable& fixture_table();
}
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    // Binary mode keeps line endings untouched, so comparisons with decoded assets are exact.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testing::script_hash;

// Every file of the fixture folder, by its table path.
std::map<std::string, std::vector<std::uint8_t>> fixture_files() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(TRAVIK_FIXTURE_SITE)) {
        if (!entry.is_regular_file())
            continue;
        // Keys are built like table paths: "/" plus the path relative to the folder, with "/"
        // separators whatever the platform uses.
        files["/" + fs::relative(entry.path(), TRAVIK_FIXTURE_SITE).generic_string()] =
            read_bytes(entry.path());
    }
    return files;
}

TEST(PackedTable, EveryFileDecodesByteIdentical) {
    const auto& table = testing::fixture_table();
    const auto files = fixture_files();
    // Equal counts plus a successful get for every file mean the table holds exactly the folder's
    // files.
    ASSERT_EQ(table.entries().size(), files.size());
    for (const auto& [path, bytes] : files) {
        auto decoded = table.get(path);
        ASSERT_TRUE(decoded.ok()) << path << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << path;
    }
    // Stored order is byte order, so lookups can bisect.
    for (std::size_t i = 1; i < table.entries().size(); ++i) {
        EXPECT_LT(table.entries()[i - 1].path, table.entries()[i].path);
    }
}

TEST(PackedTable, IdenticalFilesAreStoredOnce) {
    const auto& table = testing::fixture_table();
    const auto files = fixture_files();
    std::set<std::vector<std::uint8_t>> distinct;
    for (const auto& [path, bytes] : files)
        distinct.insert(bytes);
    // One blob per distinct content; the strict less-than also proves the fixture has duplicates
    // to share.
    EXPECT_EQ(table.blobs().size(), distinct.size());
    EXPECT_LT(table.blobs().size(), files.size());

    const auto* dark = table.find("/assets/lockup-dark-2048-AAAA1111.png");
    const auto* dark_copy = table.find("/sign-in-logo-animation/assets/lockup-dark-2048.png");
    const auto* light = table.find("/assets/lockup-light-2048-BBBB2222.png");
    ASSERT_TRUE(dark && dark_copy && light);
    EXPECT_EQ(dark->blob, dark_copy->blob);
    // Sharing is by storage, not just by index: both entries point at the same compressed bytes.
    EXPECT_EQ(table.stored(*dark).data, table.stored(*dark_copy).data);
    EXPECT_NE(dark->blob, light->blob);
}

TEST(PackedTable, ScriptFilesGiveTheGlobalHashesAndPagesTheirInlineScripts) {
    const auto& table = testing::fixture_table();
    const auto files = fixture_files();
    std::vector<std::string> expected;
    // The map iterates in path order, so the comparison also requires global hashes to be stored
    // in the path order of the ".js" files.
    for (const auto& [path, bytes] : files) {
        if (path.ends_with(".js"))
            expected.push_back(script_hash(bytes));
    }
    std::vector<std::string> global;
    for (const auto& hash : table.global_hashes()) {
        EXPECT_EQ(hash.kind, HashKind::script);
        EXPECT_EQ(hash.source.size(), 53u);
        global.emplace_back(hash.source);
    }
    EXPECT_EQ(global, expected);

    // One list per HTML page; only the page with an inline script has a hash of its own.
    std::vector<std::string> pages;
    for (const auto& page : table.page_hashes()) {
        pages.emplace_back(page.path);
        if (page.path == "/inline.html") {
            const std::string body = "window.inlineRan = true;";
            ASSERT_EQ(page.hashes.size(), 1u);
            EXPECT_EQ(page.hashes[0].source, script_hash({body.begin(), body.end()}));
        } else {
            EXPECT_TRUE(page.hashes.empty()) << page.path;
        }
    }
    EXPECT_EQ(pages,
              (std::vector<std::string>{"/about.html", "/guide/index.html", "/index.html", "/inline.html",
                                        "/sign-in-logo-animation/index-transparent.html"}));
    // A path without a list gets just the global hashes.
    EXPECT_EQ(table.hashes_for_page("/no-such.html").size(), global.size());
}

TEST(PackedTable, UnknownPathsAndDamagedBytesAreErrorsNotCrashes) {
    EXPECT_EQ(testing::fixture_table().get("/Index.html").error().message,
              "no asset is stored under /Index.html");

    // A table whose bytes are not the Brotli stream it claims, and one whose stream is longer than recorded.
    const auto& good = testing::fixture_table();
    const AssetEntry* index = good.find("/index.html");
    ASSERT_NE(index, nullptr);
    const Blob& real = good.stored(*index);

    // Seventeen bytes that are not a Brotli stream, recorded as decoding to 5; the error must
    // begin with the asset-path context that decode adds.
    const Blob garbage[] = {{"not brotli at all", 17, 5}};
    const AssetEntry garbage_entries[] = {{"/index.html", 0}};
    const EmbeddedAssetTable broken(garbage_entries, garbage, {}, {});
    auto a = broken.get("/index.html");
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().message.rfind("asset /index.html: ", 0), 0u) << a.error().message;

    // Recording one byte less makes the buffer exactly the real size, so the stream decodes fully
    // and then fails the size check.
    const Blob short_record[] = {{real.data, real.size, real.decoded_size - 1}};
    const EmbeddedAssetTable too_long(garbage_entries, short_record, {}, {});
    EXPECT_FALSE(too_long.get("/index.html").ok());

    // Recording one byte more leaves the decoded stream short of the record, giving the "not the
    // ... the table records" message.
    const Blob long_record[] = {{real.data, real.size, real.decoded_size + 1}};
    const EmbeddedAssetTable too_short(garbage_entries, long_record, {}, {});
    auto c = too_short.get("/index.html");
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().message.find("not the"), std::string::npos) << c.error().message;

    // Blob index 3 in a one-blob table is caught by decode's bounds check.
    const AssetEntry dangling[] = {{"/index.html", 3}};
    EXPECT_FALSE(EmbeddedAssetTable(dangling, garbage, {}, {}).get("/index.html").ok());
}

}  // namespace
}  // namespace travik::assets
