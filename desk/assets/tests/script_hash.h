// The content-security-policy source of a script's bytes, "'sha256-<base64>'", computed apart from the packer
// so the tests check its work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>

namespace travik::assets::testing {

inline std::string script_hash(const std::vector<std::uint8_t>& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return source;
}

}  // namespace travik::assets::testing
