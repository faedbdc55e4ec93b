// The embedded asset table: the web UI's files, compiled into the executable, each stored compressed with
// Brotli. Tables are generated at build time by the asset packer (desk/assets/tools/pack_assets.cpp) from
// a folder; identical files are stored once and shared by every path that holds them.
//
// Lookup is by exact, case-sensitive comparison of the whole path ("/index.html"). Nothing is cached:
// every `get` decodes anew into a buffer owned by the caller.
//
// Thread safety: a table is immutable data; any number of threads may read it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "travik/base/result.h"

namespace travik::assets {

// One stored byte string: Brotli-compressed bytes and the size they decode to.
struct Blob {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t decoded_size = 0;
};

struct AssetEntry {
    std::string_view path;   // begins with "/", folders separated by "/"
    std::uint32_t blob = 0;  // index into the table's blobs
};

enum class HashKind { script, style };

// A content-security-policy source such as "'sha256-...'", and the directive kind it belongs to.
struct CspHash {
    HashKind kind = HashKind::script;
    std::string_view source;
};

struct PageHashList {
    std::string_view path;
    std::span<const CspHash> hashes;
};

class EmbeddedAssetTable {
  public:
    // `entries` and `pages` must be sorted by path (byte order) without duplicates; the packer writes them
    // that way.
    constexpr EmbeddedAssetTable(std::span<const AssetEntry> entries, std::span<const Blob> blobs,
                                 std::span<const CspHash> global_hashes, std::span<const PageHashList> pages)
        : entries_(entries), blobs_(blobs), global_hashes_(global_hashes), pages_(pages) {}

    // The entry stored under exactly this path, or null.
    const AssetEntry* find(std::string_view path) const noexcept;
    bool contains(std::string_view path) const noexcept { return find(path) != nullptr; }

    // The decoded bytes of the asset; fails for an unknown path or bytes that do not decode.
    Result<std::vector<std::uint8_t>> get(std::string_view path) const;
    Result<std::vector<std::uint8_t>> decode(const AssetEntry& entry) const;

    // Every (path, stored bytes) pair in stored order.
    std::span<const AssetEntry> entries() const noexcept { return entries_; }
    const Blob& stored(const AssetEntry& entry) const noexcept { return blobs_[entry.blob]; }
    std::span<const Blob> blobs() const noexcept { return blobs_; }

    // The hashes every HTML page's policy carries, followed by the page's own list (empty for a path
    // without a list).
    std::vector<CspHash> hashes_for_page(std::string_view path) const;
    std::span<const CspHash> global_hashes() const noexcept { return global_hashes_; }
    std::span<const PageHashList> page_hashes() const noexcept { return pages_; }

  private:
    std::span<const AssetEntry> entries_;
    std::span<const Blob> blobs_;
    std::span<const CspHash> global_hashes_;
    std::span<const PageHashList> pages_;
};

// Decodes one Brotli stream whose decoded size is known.
Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed,
                                                std::size_t decoded_size);

}  // namespace travik::assets
