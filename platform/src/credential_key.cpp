/*
 * Finds the key that seals this profile's stored credentials and keeps it in a key file in the
 * user data folder. resolve_credential_key first has examine_key_file judge that file. A valid key
 * is returned, a failure stops everything without touching the file, and a missing, blank or
 * unusable file (kept aside first) leads on. Only when a credential store already holds sealed
 * entries is the key taken from the legacy store; otherwise random bytes become a new key. The key
 * is written with mode 0600 before any legacy item is removed.
 */
#include "travik/platform/credential_key.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "atomic_file.h"
#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"
#include "travik/base/utf8.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;

// A key file is a few dozen bytes; anything longer is not a key, and is kept aside like any other such file.
constexpr std::size_t kKeyFileReadLimit = 64 * 1024;

const char* const kCredentialStores[] = {"app-mcp-credentials/credentials.json",
                                         "voice-credentials/credentials.json"};

std::string text_of(const fs::path& path) {
    return decode_utf8_lossy(path.native());
}

// A key is exactly 64 hexadecimal characters in either case; a key read in upper case is returned
// as read, while hex_text writes lower case.
bool is_key_text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

struct FileRead {
    enum class Outcome { Text, Vanished, Failed, TooLarge } outcome;
    std::string text;  // the bytes, or the error
};

// Reads to end of file and retries EINTR. A missing file is Vanished rather than Failed, so a file
// removed between the stat and this open counts as no key. Once the bytes pass the limit the read
// stops with TooLarge, so a huge file is never held whole.
FileRead read_small_file(const fs::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {FileRead::Outcome::Vanished, {}};
        return {FileRead::Outcome::Failed, system_error_text(errno)};
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {FileRead::Outcome::Failed, system_error_text(error)};
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            ::close(fd);
            return {FileRead::Outcome::TooLarge, {}};
        }
    }
    ::close(fd);
    return {FileRead::Outcome::Text, std::move(bytes)};
}

// A store counts only when it opened, was read to its end without error and contains the sealed
// marker; a missing or unreadable store is passed over.
bool holds_sealed_credentials(const fs::path& user_data_directory) {
    for (const char* store : kCredentialStores) {
        const int fd = ::open((user_data_directory / "travik" / store).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (n == 0 && text.find(kSealedCredentialMarker) != std::string::npos)
            return true;
    }
    return false;
}

// Moves `path` to a name of its own beside it ("<name>.unusable-<UTC time>", with "-2", "-3", ... when that
// exists), never over another file. Returns the new path.
Result<fs::path> keep_aside(const fs::path& path) {
    // The stamp is the current UTC time as year, month, day, "T", hour, minute, second and "Z".
    // With the counter this gives up to 100 candidate names: the plain one, then "-2" to "-100".
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = fmt::format("{}.unusable-{}", path.filename().native(), stamp);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const fs::path aside =
            path.parent_path() / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
        // RENAME_NOREPLACE fails with EEXIST instead of replacing a file that already has the
        // name, and the loop then tries the next candidate.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return Error{system_error_text(errno)};
        // A file system without no-replace renames: a hard link fails on an existing name just the same.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            (void)::unlink(path.c_str());
            return aside;
        }
        if (errno != EEXIST)
            return Error{system_error_text(errno)};
    }
    return Error{"every spare name is taken"};
}

std::string hex_text(const KeyBytes& bytes) {
    std::string text;
    text.reserve(64);
    // Each byte gives two lower-case hex digits.
    for (const auto byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

Result<void> write_key_file(const fs::path& key_path, std::string_view key) {
    using detail::AtomicWriteStage;
    // Mode 0600 lets only the owner read or write the new key file.
    const auto failed = detail::write_file_atomically(key_path, key, 0600);
    if (!failed)
        return {};
    switch (failed->stage) {
        case AtomicWriteStage::NoDirectory:
            return Error{"the key file has no directory to live in"};
        case AtomicWriteStage::CreateDirectory:
            return make_error("the key file's directory could not be created: {}", failed->error);
        case AtomicWriteStage::Create:
        case AtomicWriteStage::Write:
            return make_error("the key file could not be written: {}", failed->error);
        case AtomicWriteStage::Rename:
            return make_error("the key file could not be moved into place: {}", failed->error);
    }
    return make_error("the key file could not be written: {}", failed->error);
}

// Reports why credentials cannot be encrypted and returns nullopt, so a caller can end with return
// unavailable(...).
std::optional<std::string> unavailable(std::string_view why) {
    warn("[shell] credential encryption unavailable: {}", why);
    return std::nullopt;
}

// What the key file offers: its key; nothing usable (a key is to be moved in or made); or a failure that
// was already reported.
struct KeyFileState {
    enum class Outcome { Key, Unusable, Failed } outcome;
    std::string key;
};

KeyFileState examine_key_file(const fs::path& key_path) {
    const std::string shown_path = text_of(key_path);
    // Every failure is reported here and becomes Failed, which makes resolve_credential_key give
    // up without writing, so a file that could not be read or kept aside is never overwritten.
    const auto failed = [](std::string why) {
        (void)unavailable(why);
        return KeyFileState{KeyFileState::Outcome::Failed, {}};
    };

    struct stat info;
    if (::stat(key_path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {KeyFileState::Outcome::Unusable, {}};
        return failed(fmt::format("the key file could not be inspected: {}", system_error_text(errno)));
    }
    const unsigned mode = info.st_mode & 0777;
    // Any group or other permission bit counts: mode 0644 is reported and changed to 0600. A
    // failed chmod is only reported, and the key is still read and used.
    if ((mode & 077) != 0) {
        warn(
            "[shell] {} was readable beyond its owner (mode {:o}); tightening it to 0600. Whatever read it "
            "read the key that opens this profile's stored credentials.",
            shown_path, mode);
        int changed;
        do {
            changed = ::chmod(key_path.c_str(), 0600);
        } while (changed != 0 && errno == EINTR);
        if (changed != 0)
            warn("[shell] {} could not be tightened to 0600: {}", shown_path, system_error_text(errno));
    }

    const FileRead file = read_small_file(key_path, kKeyFileReadLimit);
    switch (file.outcome) {
        case FileRead::Outcome::Vanished:
            return {KeyFileState::Outcome::Unusable, {}};
        case FileRead::Outcome::Failed:
            return failed(fmt::format("the key file could not be read: {}", file.text));
        case FileRead::Outcome::Text:
            // A file that is not valid UTF-8 is a Failed read, not an unusable one, so it is
            // neither kept aside nor replaced.
            if (!is_valid_utf8(file.text))
                return failed("the key file could not be read: stream did not contain valid UTF-8");
            if (const std::string_view trimmed = trim_white_space(file.text); is_key_text(trimmed))
                return {KeyFileState::Outcome::Key, std::string(trimmed)};
            // An empty or blank file holds nothing to lose; it is simply replaced.
            if (trim_white_space(file.text).empty())
                return {KeyFileState::Outcome::Unusable, {}};
            break;
        // An over-long file and a non-blank file that is not a key both fall through to be kept
        // aside.
        case FileRead::Outcome::TooLarge:
            break;
    }

    // Whatever the file holds may be the only copy of the key that some credentials are sealed with.
    auto aside = keep_aside(key_path);
    if (!aside)
        return failed(
            fmt::format("the unusable key file could not be kept aside: {}", aside.error().message));
    warn(
        "[storage] {} did not hold a usable credential key; it was kept as {} and a new key file takes "
        "its place",
        shown_path, text_of(*aside));
    return {KeyFileState::Outcome::Unusable, {}};
}

// The key of earlier installations from the operating system's store, when it is there in the key's form.
// `store` keeps the opened store for the removal that follows a successful move.
std::optional<std::string> take_legacy_key(const CredentialKeyDependencies& dependencies,
                                           std::unique_ptr<LegacyKeyStore>& store) {
    // The store is opened only if an opener was given; with none, or when the opener gives back no
    // store, there is no legacy key.
    if (dependencies.open_legacy_store)
        store = dependencies.open_legacy_store();
    if (!store)
        return std::nullopt;
    LegacyKeyRead read = store->read();
    if (read.outcome == LegacyKeyRead::Outcome::Failed) {
        warn(
            "[shell] this profile has sealed credentials but their key could not be taken from the operating "
            "system's store ({}); they will have to be entered again",
            read.error);
        return std::nullopt;
    }
    // A stored value that is not in the key's form is dropped without a warning, and the caller
    // then makes a fresh key.
    if (read.outcome == LegacyKeyRead::Outcome::Value && is_key_text(read.value))
        return std::move(read.value);
    return std::nullopt;
}

}  // namespace

Result<KeyBytes> system_random_key_bytes() {
    KeyBytes bytes{};
    ssize_t n;
    do {
        // getrandom with no flags waits until the kernel's random source is ready. EINTR retries,
        // and a short fill is an error rather than being topped up.
        n = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Error{system_error_text(errno)};
    if (static_cast<std::size_t>(n) != bytes.size())
        return make_error("only {} of {} bytes arrived", n, bytes.size());
    return bytes;
}

CredentialKeyDependencies CredentialKeyDependencies::from_system() {
    return {[] { return make_secret_service_key_store(); }, system_random_key_bytes};
}

std::optional<std::string> resolve_credential_key(const fs::path& user_data_directory) {
    return resolve_credential_key(user_data_directory, CredentialKeyDependencies::from_system());
}

std::optional<std::string> resolve_credential_key(const fs::path& user_data_directory,
                                                  const CredentialKeyDependencies& dependencies) {
    const fs::path key_path = user_data_directory / kCredentialKeyFileName;
    const std::string shown_path = text_of(key_path);

    const KeyFileState found = examine_key_file(key_path);
    if (found.outcome == KeyFileState::Outcome::Key)
        return found.key;
    if (found.outcome == KeyFileState::Outcome::Failed)
        return std::nullopt;

    std::unique_ptr<LegacyKeyStore> legacy;
    std::optional<std::string> key;
    // Without sealed credentials nothing can need the old key, so the legacy store is not opened
    // at all.
    if (holds_sealed_credentials(user_data_directory))
        key = take_legacy_key(dependencies, legacy);
    const bool moved = key.has_value();

    if (!key) {
        auto bytes = dependencies.random_bytes ? dependencies.random_bytes()
                                               : Result<KeyBytes>(Error{"no random source was given"});
        if (!bytes)
            return unavailable(fmt::format("no secure randomness: {}", bytes.error().message));
        key = hex_text(*bytes);
    }

    if (auto written = write_key_file(key_path, *key); !written)
        return unavailable(written.error().message);

    // The legacy item is removed only after the key file is written, so the key always exists in
    // at least one place; a failed removal is only reported.
    if (moved) {
        note("[shell] moved the credential key out of the operating system's store and into {}", shown_path);
        const LegacyKeyRemoval removal = legacy->remove();
        if (removal.outcome == LegacyKeyRemoval::Outcome::Failed)
            warn("[shell] the superseded credential-store item could not be removed: {}", removal.error);
    }
    return key;
}

}  // namespace travik::platform
