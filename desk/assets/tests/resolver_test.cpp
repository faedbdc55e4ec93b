/*
 * Tests the resolver end to end on the fixture table and each rule on its own. A parameterized
 * suite requests URLs and checks the served path, content type, allow-origin header, presence of a
 * policy and that the body equals the stored bytes. Further tests cover shared blobs, the exact
 * policy text with global and per-page hashes, and the missing entry page. Table-free cases cover
 * `request_key`, `percent_decode` and `apply_policy_hashes`.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "travik/assets/resolver.h"
#include "travik/config/manifest.h"

namespace travik::assets {
namespace testing {
const EmbeddedAssetTable& fixture_table();
}
namespace {

const ResolverOptions kOptions{config::kAssetOrigin, config::content_security_policy(), config::kAssetOrigin};

struct RequestCase {
    std::string url;
    std::string served;        // the table path that answers
    std::string content_type;  // decided by the bytes or the requested path
    // True exactly when the Content-Security-Policy header is non-empty, which should hold only
    // for HTML hits.
    bool has_policy;
};

// Lets GoogleTest print a case as its URL alone in failure messages.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.url;
}

class ResolveRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ResolveRequest, ServesTheRightAssetWithItsTypeAndPolicy) {
    const RequestCase& c = GetParam();
    auto response = resolve_asset_request(testing::fixture_table(), c.url, kOptions);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->served_path, c.served);
    EXPECT_EQ(response->content_type, c.content_type);
    EXPECT_EQ(response->header("Content-Type"), c.content_type);
    EXPECT_EQ(response->header("Access-Control-Allow-Origin"), "travik://localhost");
    // Presence is tested as a non-empty value, since header() returns empty for a missing name.
    EXPECT_EQ(!response->header("Content-Security-Policy").empty(), c.has_policy);

    // The expected body is decoded separately from the served path, so this also checks which
    // asset answered.
    auto stored = testing::fixture_table().get(c.served);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(response->body, *stored);
}

constexpr const char* kJs = "text/javascript";
constexpr const char* kHtml = "text/html";

// Traces: "/data/info.json/" loses its trailing slash. "/assets%2Findex-Ab12Cd34.js" decodes %2F
// to a slash, and "/%61bout" decodes to "/about", then ".html" is tried. "/sign-in-logo-animation"
// finds no "index.html" in that folder, so the entry page answers. "README.md" and "LICENSE" get
// "text/html" from their names, then "text/plain" because they are not pages. "/data/picture" has
// no extension but a PNG signature. "/data/spoof.svg" is typed by its extension whatever its
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveRequest,
    ::testing::ValuesIn(std::vector<RequestCase>{
        // The entry page, however it is addressed; query and fragment never take part.
        {"travik://localhost", "/index.html", kHtml, true},
        {"travik://localhost/", "/index.html", kHtml, true},
        {"travik://localhost/index.html", "/index.html", kHtml, true},
        {"travik://localhost/index.html?window=signin", "/index.html", kHtml, true},
        {"travik://localhost/index.html?window=menubar#top", "/index.html", kHtml, true},
        {"travik://localhost/index.html#frag?window=signin", "/index.html", kHtml, true},
        {"travik://localhost?window=signin", "/index.html", kHtml, true},
        // Fallbacks: the key, the key + ".html", the key + "/index.html", then the entry page.
        {"travik://localhost/about", "/about.html", kHtml, true},
        {"travik://localhost/guide", "/guide/index.html", kHtml, true},
        {"travik://localhost/guide/", "/guide/index.html", kHtml, true},
        {"travik://localhost/workstations/ws-1", "/index.html", kHtml, true},
        {"travik://localhost/sign-in-logo-animation/", "/index.html", kHtml, true},
        {"travik://localhost/sign-in-logo-animation", "/index.html", kHtml, true},
        {"travik://localhost/sign-in-logo-animation/index-transparent.html?theme=dark",
         "/sign-in-logo-animation/index-transparent.html", kHtml, true},
        // A mistyped asset name yields the entry page; its type still follows the requested extension.
        {"travik://localhost/assets/index-missing.js", "/index.html", kJs, true},
        // Another origin, or a host that merely begins like ours, is the entry page.
        {"https://example.com/data/info.json", "/index.html", kHtml, true},
        {"travik://localhostile/data/info.json", "/index.html", kHtml, true},
        // Content types from the extension.
        {"travik://localhost/assets/index-Ab12Cd34.js", "/assets/index-Ab12Cd34.js", kJs, false},
        {"travik://localhost/assets/index-Xy98Wv76.css", "/assets/index-Xy98Wv76.css", "text/css", false},
        {"travik://localhost/data/info.json", "/data/info.json", "application/json", false},
        {"travik://localhost/data/info.json/", "/data/info.json", "application/json", false},
        {"travik://localhost/data/raw.bin", "/data/raw.bin", "application/octet-stream", false},
        {"travik://localhost/notes/empty.txt", "/notes/empty.txt", "text/plain", false},
        {"travik://localhost/sign-in-logo-animation/assets/mark.svg",
         "/sign-in-logo-animation/assets/mark.svg", "image/svg+xml", false},
        // Files that are not pages and whose name tells no type (notes, licences) are plain text, never
        // HTML without a policy.
        {"travik://localhost/sign-in-logo-animation/README.md", "/sign-in-logo-animation/README.md",
         "text/plain", false},
        {"travik://localhost/sign-in-logo-animation/assets/LICENSE", "/sign-in-logo-animation/assets/LICENSE",
         "text/plain", false},
        // Content types from the bytes' signature, before the extension; never for ".svg".
        {"travik://localhost/assets/lockup-dark-2048-AAAA1111.png", "/assets/lockup-dark-2048-AAAA1111.png",
         "image/png", false},
        {"travik://localhost/data/picture", "/data/picture", "image/png", false},
        {"travik://localhost/data/spoof.svg", "/data/spoof.svg", "image/svg+xml", false},
        {"travik://localhost/assets/mono-latin-400-normal-CCCC3333.woff2",
         "/assets/mono-latin-400-normal-CCCC3333.woff2", "application/font-woff", false},
        {"travik://localhost/assets/mono-latin-400-normal-DDDD4444.woff",
         "/assets/mono-latin-400-normal-DDDD4444.woff", "application/font-woff", false},
        {"travik://localhost/sign-in-logo-animation/fonts/mono.ttf", "/sign-in-logo-animation/fonts/mono.ttf",
         "application/font-sfnt", false},
        // Percent-encoding finds the same asset as the decoded form.
        {"travik://localhost/notes/a%20b.txt", "/notes/a b.txt", "text/plain", false},
        {"travik://localhost/notes/a b.txt", "/notes/a b.txt", "text/plain", false},
        {"travik://localhost/notes/a%c3%a7%C3%A3o.txt", "/notes/ação.txt", "text/plain", false},
        {"travik://localhost/notes/ação.txt", "/notes/ação.txt", "text/plain", false},
        {"travik://localhost/assets%2Findex-Ab12Cd34.js", "/assets/index-Ab12Cd34.js", kJs, false},
        {"travik://localhost/%61bout", "/about.html", kHtml, true},
    }));

// The two lockup paths share one blob, so two different keys must give identical, non-empty
// bodies.
TEST(ResolveRequest, BothLockupPathsOfAThemeAnswerTheSameBytes) {
    auto a = resolve_asset_request(testing::fixture_table(),
                                   "travik://localhost/assets/lockup-dark-2048-AAAA1111.png", kOptions);
    auto b = resolve_asset_request(testing::fixture_table(),
                                   "travik://localhost/sign-in-logo-animation/assets/lockup-dark-2048.png",
                                   kOptions);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->body, b->body);
    EXPECT_FALSE(a->body.empty());
}

TEST(ResolveRequest, HtmlHitsCarryThePolicyWithTheScriptHashesAndThePageOwnHashes) {
    const auto& table = testing::fixture_table();
    std::string global;
    for (const auto& hash : table.global_hashes())
        global += " " + std::string(hash.source);
    // The configured policy with the fixture's global script hashes after 'self' in script-src;
    // there are no style hashes, so style-src comes through unchanged.
    const std::string expected_policy = "default-src 'self'; script-src 'self'" + global +
                                        "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                                        "connect-src 'self' ipc:; font-src 'self' data:";

    auto page = resolve_asset_request(table, "travik://localhost/index.html?window=signin", kOptions);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->header("Content-Security-Policy"), expected_policy);

    auto logo = resolve_asset_request(
        table, "travik://localhost/sign-in-logo-animation/index-transparent.html", kOptions);
    ASSERT_TRUE(logo.ok());
    // A page without its own hash list gets the same policy as the entry page.
    EXPECT_EQ(logo->header("Content-Security-Policy"), expected_policy);

    // A page with an inline script gets that script's hash after the global ones, and no other page does.
    auto inline_page = resolve_asset_request(table, "travik://localhost/inline", kOptions);
    ASSERT_TRUE(inline_page.ok());
    const std::string inline_policy(inline_page->header("Content-Security-Policy"));
    ASSERT_EQ(table.hashes_for_page("/inline.html").size(), table.global_hashes().size() + 1);
    const std::string own(table.hashes_for_page("/inline.html").back().source);
    // The page's own hash directly follows the global ones and closes script-src before the next
    // ";".
    EXPECT_NE(inline_policy.find(global + " " + own + ";"), std::string::npos) << inline_policy;
    // The page's own hash is not among the global ones, so pages without a list never carry it.
    EXPECT_EQ(expected_policy.find(own), std::string::npos);
}

// With no entries every candidate misses, the entry page included; this is the only failure not
// caused by decoding.
TEST(ResolveRequest, FailsOnlyWithoutTheEntryPage) {
    const EmbeddedAssetTable empty({}, {}, {}, {});
    auto response = resolve_asset_request(empty, "travik://localhost/anything", kOptions);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, "the asset table holds no /index.html");
}

struct KeyCase {
    std::string url;
    std::string key;
};

class RequestKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RequestKey, FollowsTheCuttingAndDecodingRules) {
    EXPECT_EQ(request_key(GetParam().url, "travik://localhost"), GetParam().key) << GetParam().url;
}

// Traces: for "//", trimming the trailing slash leaves "/", and stripping the leading slash leaves
// "", so the key is "/". "/a/b/" loses one trailing slash. "?" and "#" cut wherever the first
// appears, so "/a?x=/y#z" becomes "/a". "%2e%2e" decodes to ".." and stays in the key. Another
// scheme, or an empty URL, gives an empty path and the entry page.
INSTANTIATE_TEST_SUITE_P(Cases, RequestKey,
                         ::testing::ValuesIn(std::vector<KeyCase>{
                             {"travik://localhost", "/index.html"},
                             {"travik://localhost/", "/index.html"},
                             {"travik://localhost//", "/"},
                             {"travik://localhost/a/b/", "/a/b"},
                             {"travik://localhost/a?x=/y#z", "/a"},
                             {"travik://localhost#frag", "/index.html"},
                             {"travik://localhost/%2e%2e/etc/passwd", "/../etc/passwd"},
                             {"other://localhost/a", "/index.html"},
                             {"", "/index.html"},
                         }));

struct DecodeCase {
    std::string input;
    std::string decoded;
};

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesToValidUtf8) {
    EXPECT_EQ(percent_decode(GetParam().input), GetParam().decoded) << GetParam().input;
}

// Traces: "%4" and "100%" lack two hex digits and are copied as they are. Escapes forming one
// character, like "%C3%A7", are joined before validation. A lone "%FF", a cut "%C3" or "%E2%82"
// each become one U+FFFD. "%ED%A0%80" and the overlong "%C0%AF" become one U+FFFD per byte.
// Unescaped UTF-8 such as "ação" passes through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, PercentDecode,
                         ::testing::ValuesIn(std::vector<DecodeCase>{
                             {"plain", "plain"},
                             {"%41%62c", "Abc"},
                             {"a%20b", "a b"},
                             {"%zz", "%zz"},
                             {"%4", "%4"},
                             {"100%", "100%"},
                             {"%C3%A7", "ç"},
                             {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                             {"%FF", "\xEF\xBF\xBD"},
                             {"%C3", "\xEF\xBF\xBD"},
                             {"%E2%82x", "\xEF\xBF\xBDx"},
                             {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                             {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                             {"ação", "ação"},
                         }));

struct PolicyCase {
    std::string policy;
    std::vector<CspHash> hashes;
    std::string expected;
};

class PolicyHashes : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyHashes, AddsEachHashToItsDirective) {
    EXPECT_EQ(apply_policy_hashes(GetParam().policy, GetParam().hashes), GetParam().expected);
}

// Traces: with no hashes the policy is only re-serialized. Hashes follow existing sources in input
// order. 'self' goes in front of "https:". A missing script-src is appended after default-src. A
// style hash joins style-src in place, leaving script-src alone. Stray spaces and empty parts
// between semicolons vanish. A hash already listed is not repeated.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyHashes,
    ::testing::ValuesIn(std::vector<PolicyCase>{
        {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
        {"default-src 'self'; script-src 'self'",
         {{HashKind::script, "'sha256-a'"}, {HashKind::script, "'sha256-b'"}},
         "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
        {"script-src https:", {{HashKind::script, "'sha256-a'"}}, "script-src 'self' https: 'sha256-a'"},
        {"default-src 'self'",
         {{HashKind::script, "'sha256-a'"}},
         "default-src 'self'; script-src 'self' 'sha256-a'"},
        {"style-src 'self' 'unsafe-inline'; script-src 'self'",
         {{HashKind::style, "'sha256-s'"}},
         "style-src 'self' 'unsafe-inline' 'sha256-s'; script-src 'self'"},
        {" script-src  'self' ;;  img-src data: ",
         {{HashKind::script, "'sha256-a'"}},
         "script-src 'self' 'sha256-a'; img-src data:"},
        {"script-src 'self' 'sha256-a'", {{HashKind::script, "'sha256-a'"}}, "script-src 'self' 'sha256-a'"},
    }));

}  // namespace
}  // namespace travik::assets
