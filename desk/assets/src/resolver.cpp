/*
 * Turns a request URL into an asset response. `request_key` cuts, trims and percent-decodes the
 * URL into a lookup key. `resolve_asset_request` then tries the fallback candidates against the
 * table, decodes the hit, types it with `content_type_for` and, for HTML hits only, adds the
 * policy rewritten by `apply_policy_hashes`. The policy helpers parse the directive string into
 * names and source lists and print it back, so the emitted policy is always normalized. The only
 * statics are constant lookup tables.
 */
#include "travik/assets/resolver.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "travik/base/utf8.h"

namespace travik::assets {
namespace {

constexpr std::string_view kEntryPage = "/index.html";

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view signature) {
    // The length check comes first, so a short or empty body simply does not match.
    if (bytes.size() < offset + signature.size())
        return false;
    return std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on ';', trims each part and skips empty ones, then splits on spaces or tabs; the first
// token is the name and the rest are sources. Doubled spaces give empty tokens, which are dropped.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        const auto semicolon = policy.find(';');
        const std::string_view part = trim(policy.substr(0, semicolon));
        policy = semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
        if (part.empty())
            continue;
        Directive directive;
        std::string_view rest = part;
        while (!rest.empty()) {
            const auto space = rest.find_first_of(" \t");
            const std::string_view token = rest.substr(0, space);
            if (!token.empty()) {
                if (directive.name.empty()) {
                    directive.name = std::string(token);
                } else {
                    directive.sources.emplace_back(token);
                }
            }
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        }
        directives.push_back(std::move(directive));
    }
    return directives;
}

}  // namespace

std::string_view AssetResponse::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (h.name == name)
            return h.value;
    }
    return {};
}

// Bytes are collected raw and validated as UTF-8 only at the end, so a character spread over
// several escapes ("%C3%A7") is rebuilt first. "i + 2 < size" needs both digits present: "%4" and
// a trailing "%" stay as they are.
std::string percent_decode(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            raw.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            raw.push_back(text[i]);
        }
    }
    return decode_utf8_lossy(raw);
}

std::string request_key(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    // The remainder must start a path; "travik://localhostile/x" is not on the origin.
    if (url.starts_with(origin)) {
        const std::string_view rest = url.substr(origin.size());
        if (rest.empty() || rest.front() == '/')
            path = rest;
    }
    // Only one trailing slash is removed, and before decoding, so "/guide/" becomes "/guide" while
    // "/a%2F" keeps its decoded slash and gives the key "/a/".
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty())
        return std::string(kEntryPage);
    if (decoded.front() == '/')
        decoded.erase(0, 1);
    return "/" + decoded;
}

std::string_view sniff_content_type(std::span<const std::uint8_t> bytes) {
    struct Signature {
        std::size_t offset;
        std::string_view magic;
        std::string_view type;
    };
    static constexpr std::array<Signature, 10> kSignatures{{
        {0, std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {0, std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
        {0, "GIF87a", "image/gif"},
        {0, "GIF89a", "image/gif"},
        {0, "wOFF", "application/font-woff"},
        {0, "wOF2", "application/font-woff"},
        {0, std::string_view("\x00\x01\x00\x00", 4), "application/font-sfnt"},
        {0, "OTTO", "application/font-sfnt"},
        {0,
         std::string_view("\x00"
                          "asm",
                          4),
         "application/wasm"},
        {0, "%PDF-", "application/pdf"},
    }};
    // Signatures are tried in table order and the first match wins; WebP is checked apart because
    // it needs matches at both offset 0 and offset 8.
    for (const auto& signature : kSignatures) {
        if (starts_with_bytes(bytes, signature.offset, signature.magic))
            return signature.type;
    }
    if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP"))
        return "image/webp";
    return {};
}

std::string_view content_type_for_extension(std::string_view path) {
    // Matching is exact and case-sensitive on the text after the last dot. No dot (e.g.
    // "/data/picture") or an unknown extension such as "md" yields "text/html".
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "text/html";
    const std::string_view extension = path.substr(dot + 1);
    struct Mapping {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Mapping, 16> kTypes{{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"html", "text/html"},
        {"svg", "image/svg+xml"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"bin", "application/octet-stream"},
    }};
    for (const auto& mapping : kTypes) {
        if (mapping.extension == extension)
            return mapping.type;
    }
    return "text/html";
}

std::string_view content_type_for(std::span<const std::uint8_t> bytes, std::string_view requested_path) {
    // SVG is text: a signature never applies to it.
    if (!requested_path.ends_with(".svg")) {
        if (const auto sniffed = sniff_content_type(bytes); !sniffed.empty())
            return sniffed;
    }
    return content_type_for_extension(requested_path);
}

// Merges script hashes, then style hashes, and prints every directive back with "; " and single
// spaces, so even an empty hash list yields the normalized policy.
std::string apply_policy_hashes(std::string_view policy, std::span<const CspHash> hashes) {
    std::vector<Directive> directives = parse_policy(policy);
    // Hashes of one kind keep their input order; with none, the directive is left as parsed:
    // neither created nor given 'self'.
    const auto add = [&](std::string_view name, HashKind kind) {
        std::vector<std::string> sources;
        for (const auto& hash : hashes) {
            if (hash.kind == kind)
                sources.emplace_back(hash.source);
        }
        if (sources.empty())
            return;
        // Names compare exactly and the first directive of that name takes the hashes. A missing
        // one is appended after all others: "default-src 'self'" becomes "default-src 'self';
        // script-src 'self' 'sha256-a'".
        auto it = std::find_if(directives.begin(), directives.end(),
                               [&](const Directive& d) { return d.name == name; });
        if (it == directives.end()) {
            directives.push_back(Directive{std::string(name), {}});
            it = std::prev(directives.end());
        }
        // 'self' is inserted before any existing source: "script-src https:" becomes "script-src
        // 'self' https: ...".
        if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
            it->sources.insert(it->sources.begin(), "'self'");
        }
        for (auto& source : sources) {
            if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end()) {
                it->sources.push_back(std::move(source));
            }
        }
    };
    add("script-src", HashKind::script);
    add("style-src", HashKind::style);

    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty())
            out.append("; ");
        out.append(directive.name);
        for (const auto& source : directive.sources) {
            out.push_back(' ');
            out.append(source);
        }
    }
    return out;
}

Result<AssetResponse> resolve_asset_request(const EmbeddedAssetTable& table, std::string_view url,
                                            const ResolverOptions& options) {
    AssetResponse response;
    response.requested_path = request_key(url, options.origin);
    const std::string& key = response.requested_path;

    const AssetEntry* hit = nullptr;
    // Rule-4 order: "/about" hits on "/about.html", "/guide" on "/guide/index.html", and
    // "/workstations/ws-1" misses three times and gets "/index.html".
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string(kEntryPage)}) {
        hit = table.find(candidate);
        if (hit != nullptr)
            break;
    }
    if (hit == nullptr)
        return make_error("the asset table holds no {}", kEntryPage);
    response.served_path = std::string(hit->path);
    response.body = TRAVIK_TRY(table.decode(*hit));

    // Whether the hit is a page follows the served path, while the type follows the key. A
    // mistyped "/assets/index-missing.js" served from "/index.html" is a page, typed
    // "text/javascript", with the policy.
    const bool page = hit->path.ends_with(".html");
    response.content_type = std::string(content_type_for(response.body, key));
    // Only an HTML page is served as one. Any other file whose bytes and name tell nothing (the notes and
    // licences beside the logo page, say) would otherwise arrive as HTML without a policy; as plain text the
    // web view shows it but never runs it.
    if (!page && response.content_type == "text/html")
        response.content_type = "text/plain";
    response.headers.push_back({"Content-Type", response.content_type});
    response.headers.push_back({"Access-Control-Allow-Origin", std::string(options.allow_origin)});
    if (page) {
        const std::vector<CspHash> hashes = table.hashes_for_page(hit->path);
        response.headers.push_back(
            {"Content-Security-Policy", apply_policy_hashes(options.content_security_policy, hashes)});
    }
    return response;
}

}  // namespace travik::assets
