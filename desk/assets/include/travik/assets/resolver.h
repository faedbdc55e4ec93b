// Answers a request on the application's asset origin from an embedded asset table.
//
// The rules:
// 1. The URL is cut at the first "?" or "#": query and fragment never take part in the lookup (pages read
//    them themselves). What follows the origin is the path; a URL outside the origin yields an empty path.
// 2. One trailing "/" is removed, then the path is percent-decoded (invalid UTF-8 becomes U+FFFD).
// 3. An empty path becomes "index.html"; otherwise one leading "/" is removed. The key is "/" + path.
// 4. The table is asked for the key, the key + ".html", the key + "/index.html", then "/index.html"; the
//    first hit is served, so every request is answered as long as the table holds "/index.html".
// 5. An HTML hit carries the content security policy, with the table's hashes for that page added to
//    their directives; nothing else carries a policy.
// 6. The content type comes from the bytes' signature where they have one, else (and always for ".svg")
//    from the extension of the requested path, not of the hit. Only an HTML hit is served as "text/html":
//    any other file that would be is served as "text/plain".
//
// Thread safety: pure functions over immutable tables; callable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "travik/assets/asset_table.h"
#include "travik/base/result.h"

namespace travik::assets {

struct ResolverOptions {
    std::string_view origin;  // "travik://localhost"
    std::string_view content_security_policy;
    // The value of the "Access-Control-Allow-Origin" header of every answer.
    std::string_view allow_origin;
};

struct Header {
    std::string name;
    std::string value;

    friend bool operator==(const Header&, const Header&) = default;
};

struct AssetResponse {
    int status = 200;
    std::string requested_path;  // the lookup key of rule 3
    std::string served_path;     // the table path that answered
    std::string content_type;
    std::vector<Header> headers;  // Content-Type, Access-Control-Allow-Origin and, for HTML, the policy
    std::vector<std::uint8_t> body;

    // The value of the named header (exact name), or empty.
    std::string_view header(std::string_view name) const;
};

// Answers one request. Fails only when the table lacks "/index.html" or stored bytes do not decode,
// both defects of the build.
Result<AssetResponse> resolve_asset_request(const EmbeddedAssetTable& table, std::string_view url,
                                            const ResolverOptions& options);

// The pieces of the rules, for the window host and for tests.

// Rules 1 to 3: the lookup key for a URL ("/index.html" for the origin itself).
std::string request_key(std::string_view url, std::string_view origin);

// Percent-decodes `text`; "%" not followed by two hexadecimal digits stays as it is. The result is
// valid UTF-8: each invalid sequence becomes U+FFFD.
std::string percent_decode(std::string_view text);

// Rule 6. `requested_path` is the lookup key of the request.
std::string_view content_type_for(std::span<const std::uint8_t> bytes, std::string_view requested_path);

// The content type a byte signature tells, or empty when it tells nothing.
std::string_view sniff_content_type(std::span<const std::uint8_t> bytes);

// The content type of a path's extension (after the last "."); "text/html" when unknown or absent.
std::string_view content_type_for_extension(std::string_view path);

// Rule 5: the policy with each hash added to its directive ("script-src" or "style-src"). A directive
// that receives hashes gets "'self'" first when it lacks it; a missing directive is appended.
std::string apply_policy_hashes(std::string_view policy, std::span<const CspHash> hashes);

}  // namespace travik::assets
