// The operating system's secret store, as far as the credential key needs it: one item that earlier
// installations kept the profile's credential key in, read once to move it into the key file and then
// removed. Here the store is the desktop's Secret Service (through libsecret); tests use a fake.
//
// Thread safety: an implementation may block its caller while the store answers (the Secret Service may even
// ask the user to unlock a keyring); use one object from one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace travik::platform {

inline constexpr std::string_view kLegacyKeyService = "travik-oru";
inline constexpr std::string_view kLegacyKeyAccount = "yrx-wkxcpflfef-lqstmvafwm-pog";

struct LegacyKeyRead {
    enum class Outcome { Value, NotFound, Failed };
    Outcome outcome = Outcome::NotFound;
    std::string value;  // with Value
    std::string error;  // with Failed

    static LegacyKeyRead found(std::string value) { return {Outcome::Value, std::move(value), {}}; }
    static LegacyKeyRead missing() { return {Outcome::NotFound, {}, {}}; }
    static LegacyKeyRead failed(std::string error) { return {Outcome::Failed, {}, std::move(error)}; }
};

struct LegacyKeyRemoval {
    enum class Outcome { Removed, NotFound, Failed };
    Outcome outcome = Outcome::Removed;
    std::string error;  // with Failed
};

class LegacyKeyStore {
  public:
    virtual ~LegacyKeyStore() = default;
    virtual LegacyKeyRead read() = 0;
    virtual LegacyKeyRemoval remove() = 0;
};

// The generic-password item with attributes "service" and "account" in the Secret Service (any schema).
// Never returns null: a store that cannot be reached reports that as a failed read or removal.
std::unique_ptr<LegacyKeyStore> make_secret_service_key_store(
    std::string service = std::string(kLegacyKeyService),
    std::string account = std::string(kLegacyKeyAccount));

}  // namespace travik::platform
