/*
 * Derives a stable 16-byte, UUID-shaped identifier from a profile name and formats it as text. The
 * high half hashes the name behind a fixed prefix and the low half hashes the bare name, so one
 * name always maps to one identifier.
 */
#include "travik/platform/data_store_identifier.h"

#include <fmt/format.h>

namespace travik::platform {
namespace {

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Each byte is taken as unsigned, so bytes above 0x7F are not sign-extended into the upper
        // bits before the XOR.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void put_big_endian(std::uint64_t value, std::uint8_t* out) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

}  // namespace

DataStoreIdentifier derive_data_store_identifier(std::string_view profile_name) {
    std::uint64_t high = fnv1a_64(fmt::format("travik-oru-webview-data-store:{}", profile_name));
    std::uint64_t low = fnv1a_64(profile_name);
    high = (high & ~(0xFULL << 12)) | (0x4ULL << 12);  // version 4
    low = (low & ~(0x3ULL << 62)) | (0x2ULL << 62);    // RFC 4122 variant
    DataStoreIdentifier identifier{};
    put_big_endian(high, identifier.data());
    put_big_endian(low, identifier.data() + 8);
    return identifier;
}

std::string format_uuid(const DataStoreIdentifier& id) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 grouping of 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", id[i]);
    }
    return text;
}

}  // namespace travik::platform
