// travik-pack-assets: turns a folder (the web UI's build output) into a C++ source file that defines an
// `EmbeddedAssetTable` holding every file of the folder, compressed with Brotli.
//
//   travik-pack-assets --input DIR --output FILE.cpp --namespace NS --function NAME
//                      [--quality 0..11] [--require /PATH]...
//
// - Paths are the files' paths inside DIR with "/" in front, sorted by bytes, so the table can bisect.
// - Files with identical bytes are stored once; every path that holds them points at the same bytes.
// - Every ".js" and ".mjs" file contributes "'sha256-<base64>'" to the hashes every HTML page's policy
//   carries; every ".html" page gets its own list with the hashes of its inline scripts (an application
//   page normally has none).
// - The output is written only when it changed, so an unchanged web UI does not recompile the table.
//
// It runs at build time only; failures print one line on standard error and exit with status 1.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path input;
    fs::path output;
    std::string name_space;
    std::string function;
    int quality = BROTLI_MAX_QUALITY;
    std::vector<std::string> required;
};

struct StoredBytes {
    std::string compressed;
    std::size_t decoded_size = 0;
    std::string digest;  // raw SHA-256
    std::string content;
};

struct Entry {
    std::string path;
    std::size_t blob = 0;
};

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "travik-pack-assets: %s\n", text.c_str());
    std::exit(1);
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(buffer).str();
}

std::string sha256(std::string_view bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hash_source(std::string_view bytes) {
    const std::string digest = sha256(bytes);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(digest.data()), digest.size());
    std::string source = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return source;
}

std::string compress(std::string_view bytes, int quality, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    const BrotliEncoderMode mode = text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        fail("Brotli could not compress a file");
    }
    out.resize(size);
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The bodies of the page's inline scripts: <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    const std::string folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        const std::size_t tag_end = folded.find('>', at);
        if (tag_end == std::string::npos)
            break;
        const std::string_view tag(folded.data() + at, tag_end - at);
        const std::size_t close = folded.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        const bool external = tag.find(" src=") != std::string_view::npos ||
                              tag.find("\tsrc=") != std::string_view::npos ||
                              tag.find("\nsrc=") != std::string_view::npos;
        if (!external)
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close + 1;
    }
    return scripts;
}

// A C++ string literal of `bytes`: printable characters as they are, everything else as a three-digit
// octal escape (which can never swallow a following digit).
void write_literal(std::string& out, std::string_view bytes) {
    constexpr std::size_t kLine = 96;
    std::size_t column = 0;
    out.append("\"");
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
            column += 1;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out.append(escape);
            column += 4;
        }
        if (column >= kLine) {
            out.append("\"\n    \"");
            column = 0;
        }
    }
    out.append("\"");
}

Options parse_arguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc)
            fail("missing value after " + std::string(flag));
        const std::string value = argv[++i];
        if (flag == "--input") {
            options.input = value;
        } else if (flag == "--output") {
            options.output = value;
        } else if (flag == "--namespace") {
            options.name_space = value;
        } else if (flag == "--function") {
            options.function = value;
        } else if (flag == "--quality") {
            options.quality = std::atoi(value.c_str());
            if (options.quality < BROTLI_MIN_QUALITY || options.quality > BROTLI_MAX_QUALITY)
                fail("quality must be 0 to 11");
        } else if (flag == "--require") {
            options.required.push_back(value);
        } else {
            fail("unknown option " + std::string(flag));
        }
    }
    if (options.input.empty() || options.output.empty() || options.name_space.empty() ||
        options.function.empty()) {
        fail(
            "usage: travik-pack-assets --input DIR --output FILE --namespace NS --function NAME [--quality "
            "Q] "
            "[--require /PATH]...");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_arguments(argc, argv);

    std::error_code error;
    if (!fs::is_directory(options.input, error))
        fail("no folder " + options.input.string());

    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(options.input, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        const fs::path relative = fs::relative(it->path(), options.input);
        files.emplace_back("/" + relative.generic_string(), it->path());
    }
    if (error)
        fail("cannot walk " + options.input.string() + ": " + error.message());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& required : options.required) {
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == required; })) {
            fail(options.input.string() + " holds no " + required);
        }
    }

    std::vector<StoredBytes> blobs;
    std::map<std::string, std::size_t> blob_by_digest;
    std::vector<Entry> entries;
    std::vector<std::string> global_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;

    for (const auto& [path, file] : files) {
        const std::optional<std::string> content = read_file(file);
        if (!content)
            fail("cannot read " + file.string() + ": " + std::strerror(errno));
        const std::string digest = sha256(*content);
        std::size_t blob = 0;
        const auto known = blob_by_digest.find(digest);
        if (known != blob_by_digest.end() && blobs[known->second].content == *content) {
            blob = known->second;
        } else {
            const bool text = ends_with(path, ".js") || ends_with(path, ".mjs") || ends_with(path, ".css") ||
                              ends_with(path, ".html") || ends_with(path, ".svg") ||
                              ends_with(path, ".json") || ends_with(path, ".txt") || ends_with(path, ".md");
            blobs.push_back({compress(*content, options.quality, text), content->size(), digest, *content});
            blob = blobs.size() - 1;
            blob_by_digest.emplace(digest, blob);
        }
        entries.push_back({path, blob});

        if (ends_with(path, ".js") || ends_with(path, ".mjs")) {
            std::string source = hash_source(*content);
            if (std::find(global_hashes.begin(), global_hashes.end(), source) == global_hashes.end()) {
                global_hashes.push_back(std::move(source));
            }
        }
        if (ends_with(path, ".html")) {
            std::vector<std::string> own;
            for (const auto& script : inline_scripts(*content))
                own.push_back(hash_source(script));
            pages.emplace_back(path, std::move(own));
        }
    }

    std::string out;
    out.append("// Generated by travik-pack-assets from the folder ");
    out.append(options.input.filename().string());
    out.append(". Do not edit.\n#include \"travik/assets/asset_table.h\"\n\nnamespace {\n\n");
    out.append(
        "using travik::assets::AssetEntry;\nusing travik::assets::Blob;\nusing travik::assets::CspHash;\n");
    out.append("using travik::assets::HashKind;\nusing travik::assets::PageHashList;\n\n");
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        out.append("constexpr char kBytes" + std::to_string(i) + "[] =\n    ");
        write_literal(out, blobs[i].compressed);
        out.append(";\n\n");
    }
    out.append("constexpr Blob kBlobs[] = {\n");
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        out.append("    {kBytes" + std::to_string(i) + ", " + std::to_string(blobs[i].compressed.size()) +
                   ", " + std::to_string(blobs[i].decoded_size) + "},\n");
    }
    if (blobs.empty())
        out.append("    {},\n");
    out.append("};\n\nconstexpr AssetEntry kEntries[] = {\n");
    for (const auto& entry : entries) {
        out.append("    {");
        write_literal(out, entry.path);
        out.append(", " + std::to_string(entry.blob) + "},\n");
    }
    if (entries.empty())
        out.append("    {},\n");
    out.append("};\n\nconstexpr CspHash kGlobalHashes[] = {\n");
    for (const auto& hash : global_hashes)
        out.append("    {HashKind::script, \"" + hash + "\"},\n");
    if (global_hashes.empty())
        out.append("    {},\n");
    out.append("};\n\n");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].second.empty())
            continue;
        out.append("constexpr CspHash kPageHashes" + std::to_string(i) + "[] = {\n");
        for (const auto& hash : pages[i].second)
            out.append("    {HashKind::script, \"" + hash + "\"},\n");
        out.append("};\n");
    }
    out.append("\nconstexpr PageHashList kPages[] = {\n");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out.append("    {");
        write_literal(out, pages[i].first);
        out.append(pages[i].second.empty() ? ", {}},\n" : ", kPageHashes" + std::to_string(i) + "},\n");
    }
    if (pages.empty())
        out.append("    {},\n");
    out.append("};\n\n");
    // Empty arrays are not allowed in C++, so an empty list is written as one placeholder and cut here.
    const auto count = [](std::size_t n) { return std::to_string(n); };
    out.append("constexpr travik::assets::EmbeddedAssetTable kTable{\n");
    out.append("    std::span<const AssetEntry>(kEntries, " + count(entries.size()) + "),\n");
    out.append("    std::span<const Blob>(kBlobs, " + count(blobs.size()) + "),\n");
    out.append("    std::span<const CspHash>(kGlobalHashes, " + count(global_hashes.size()) + "),\n");
    out.append("    std::span<const PageHashList>(kPages, " + count(pages.size()) + ")};\n\n");
    out.append("}  // namespace\n\nnamespace " + options.name_space + " {\n\n");
    out.append("const travik::assets::EmbeddedAssetTable& " + options.function + "() { return kTable; }\n\n");
    out.append("}  // namespace " + options.name_space + "\n");

    if (const auto existing = read_file(options.output); existing && *existing == out)
        return 0;
    const fs::path temporary = options.output.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!file)
            fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, options.output, error);
    if (error)
        fail("cannot move " + temporary.string() + " into place: " + error.message());
    std::fprintf(stdout, "travik-pack-assets: %zu paths, %zu stored byte strings from %s\n", entries.size(),
                 blobs.size(), options.input.string().c_str());
    return 0;
}
