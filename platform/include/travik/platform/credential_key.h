// The profile's credential encryption key: 32 random bytes as 64 lower-case hexadecimal characters in
// "credential-encryption.key" (mode 0600) in the profile's data folder. Only the core uses the key; the shell
// settles it before it first talks to the core.
//
// Resolution: a usable key file is used as it is (upper-case digits and surrounding white space accepted; a
// file readable beyond its owner is tightened to 0600 with a warning). Otherwise, when the core's credential
// stores hold entries sealed with the key of earlier installations, that key is moved out of the operating
// system's secret store into the file; failing that a new key is made. A key file that holds something
// other than a key is never destroyed: it is kept aside under a new name with a "[storage]" warning, since
// the credentials sealed with it would otherwise be lost for good.
//
// Every problem is reported on standard error and yields no key; the resolution itself never fails.
//
// Thread safety: blocking file, secret-store and randomness calls on the caller's thread; run it once per
// start, from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/platform/legacy_key_store.h"

namespace travik::platform {

inline constexpr std::string_view kCredentialKeyFileName = "credential-encryption.key";
// The JSON string (with its quotes) that marks an entry sealed with the key of earlier installations.
inline constexpr std::string_view kSealedCredentialMarker = "\"os-encrypted\"";

using KeyBytes = std::array<std::uint8_t, 32>;

// 32 bytes from the kernel's secure random source, in one request.
Result<KeyBytes> system_random_key_bytes();

struct CredentialKeyDependencies {
    // Opens the legacy secret store; only called when the profile has sealed credentials. Null (or a null
    // result) means the store cannot be addressed.
    std::function<std::unique_ptr<LegacyKeyStore>()> open_legacy_store;
    std::function<Result<KeyBytes>()> random_bytes;

    // The Secret Service and the kernel's random source.
    static CredentialKeyDependencies from_system();
};

// The key text, or nothing when it could not be settled (the boot exchange then carries null).
std::optional<std::string> resolve_credential_key(const std::filesystem::path& user_data_directory,
                                                  const CredentialKeyDependencies& dependencies);
std::optional<std::string> resolve_credential_key(const std::filesystem::path& user_data_directory);

}  // namespace travik::platform
