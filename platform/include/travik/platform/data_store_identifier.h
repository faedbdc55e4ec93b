// The web-view data-store identifier of a profile: 16 bytes derived from the profile name alone, so that
// every window of a profile shares its web storage and different profiles keep theirs apart.
//
// Read as a UUID it is a version 4, RFC 4122 variant identifier: two FNV-1a 64-bit hashes (of
// "travik-oru-webview-data-store:<profile>" and of the profile name) in big-endian order, with the version
// and variant bits forced.
//
// Thread safety: a pure function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace travik::platform {

using DataStoreIdentifier = std::array<std::uint8_t, 16>;

DataStoreIdentifier derive_data_store_identifier(std::string_view profile_name);

// The identifier in the usual UUID text form (8-4-4-4-12 lower-case hexadecimal digits).
std::string format_uuid(const DataStoreIdentifier& identifier);

}  // namespace travik::platform
