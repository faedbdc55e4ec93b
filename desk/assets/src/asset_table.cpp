/*
 * Implements lookup and decoding for the embedded asset table. `find` bisects the sorted entries,
 * and `get` hands the hit to `decode`, which checks the blob index and gives the stored bytes to
 * `brotli_decode` together with the size the table records. `hashes_for_page` bisects the sorted
 * page lists the same way and appends a page's own hashes after the global ones.
 */
#include "travik/assets/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace travik::assets {

const AssetEntry* EmbeddedAssetTable::find(std::string_view path) const noexcept {
    // lower_bound requires entries sorted by path in byte order and yields the first entry not
    // less than the key, so the equality check below still has to reject a neighbour such as
    // "/index.html" when "/Index.html" is asked for.
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), path,
                         [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
    return it != entries_.end() && it->path == path ? &*it : nullptr;
}

Result<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr)
        return make_error("no asset is stored under {}", path);
    return decode(*entry);
}

Result<std::vector<std::uint8_t>> EmbeddedAssetTable::decode(const AssetEntry& entry) const {
    // A blob index past the end of the blobs span becomes an error naming the index and the count.
    if (entry.blob >= blobs_.size()) {
        return make_error("asset {} refers to stored bytes {} of {}", entry.path, entry.blob, blobs_.size());
    }
    const Blob& blob = blobs_[entry.blob];
    return brotli_decode({reinterpret_cast<const std::uint8_t*>(blob.data), blob.size}, blob.decoded_size)
        .context(fmt::format("asset {}", entry.path));
}

std::vector<CspHash> EmbeddedAssetTable::hashes_for_page(std::string_view path) const {
    std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
    const auto it =
        std::lower_bound(pages_.begin(), pages_.end(), path,
                         [](const PageHashList& page, std::string_view key) { return page.path < key; });
    if (it != pages_.end() && it->path == path)
        hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
    return hashes;
}

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed,
                                                std::size_t decoded_size) {
    // One byte of headroom lets the decoder prove that the stream is not longer than announced.
    std::vector<std::uint8_t> out(decoded_size + 1);
    std::size_t produced = out.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(compressed.size(), compressed.data(), &produced, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return make_error("the stored bytes are not a complete Brotli stream that fits {} bytes",
                          decoded_size);
    }
    // With decoded_size 5 the buffer holds 6 bytes: a stream of 6 bytes succeeds with produced 6
    // and fails here, and a stream of 7 bytes fails the check above.
    if (produced != decoded_size) {
        return make_error("the stored bytes decode to {} bytes, not the {} the table records", produced,
                          decoded_size);
    }
    out.resize(decoded_size);
    return out;
}

}  // namespace travik::assets
