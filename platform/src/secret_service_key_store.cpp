/*
 * Reads and deletes one secret in the desktop Secret Service through libsecret, picking the item
 * by the service and account attributes given at construction. The store class sits in an unnamed
 * namespace, so make_secret_service_key_store is how other code gets one. Both operations block,
 * pass no cancellable, share one static schema, and report a GError as a failed result carrying
 * its message.
 */
#include <libsecret/secret.h>

#include "travik/platform/legacy_key_store.h"

namespace travik::platform {
namespace {

// Items are matched by their attributes alone, whatever schema stored them, as a generic password is.
const SecretSchema* generic_password_schema() {
    // Built once on first use; the null-named entry ends the attribute list, and the trailing zero
    // and nulls fill the struct's remaining fields.
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes ownership of the error and frees it, returning its message, or "unknown error" when there
// is no error or it has no message.
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

class SecretServiceKeyStore final : public LegacyKeyStore {
  public:
    SecretServiceKeyStore(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}

    LegacyKeyRead read() override {
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(generic_password_schema(), nullptr, &error, "service",
                                                      service_.c_str(), "account", account_.c_str(), nullptr);
        // The error is checked before the null result, because a failed lookup also returns no
        // password and must not be reported as missing.
        if (error != nullptr)
            return LegacyKeyRead::failed(take_error(error));
        if (password == nullptr)
            return LegacyKeyRead::missing();
        // Copied out first because the libsecret buffer is gone after the next line.
        std::string value = password;
        secret_password_free(password);  // wipes libsecret's copy
        return LegacyKeyRead::found(std::move(value));
    }

    LegacyKeyRemoval remove() override {
        GError* error = nullptr;
        // The attributes are passed as name and value pairs ended by nullptr; the returned flag
        // says whether any matching item was deleted, which separates Removed from NotFound.
        const gboolean removed =
            secret_password_clear_sync(generic_password_schema(), nullptr, &error, "service",
                                       service_.c_str(), "account", account_.c_str(), nullptr);
        if (error != nullptr)
            return {LegacyKeyRemoval::Outcome::Failed, take_error(error)};
        return {removed ? LegacyKeyRemoval::Outcome::Removed : LegacyKeyRemoval::Outcome::NotFound, {}};
    }

  private:
    std::string service_;
    std::string account_;
};

}  // namespace

std::unique_ptr<LegacyKeyStore> make_secret_service_key_store(std::string service, std::string account) {
    return std::make_unique<SecretServiceKeyStore>(std::move(service), std::move(account));
}

}  // namespace travik::platform
