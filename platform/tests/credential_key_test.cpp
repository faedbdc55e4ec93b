/*
 * Tests resolve_credential_key against a temporary profile folder, with the operating system's key
 * store and the source of randomness replaced by fakes that the fixture steers through plain
 * fields. The CredentialKey fixture's resolve() wires those fakes into CredentialKeyDependencies,
 * captures both standard streams around the call and leaves what was printed in stdout_ and
 * stderr_ for the assertions. The KeyFile cases start from the key file as found on disk, from
 * absent through good to malformed. They check the resolved key, mode 0600, whether the file was
 * rewritten, any set-aside copy and the exact warning. The LegacyKeyMove cases first write a store
 * holding the sealed-credentials marker, so the legacy store is consulted, then check when its key
 * is taken and that it is removed only after the file holds it. Single tests cover failures that
 * must give no key while leaving the files as they were.
 */
#include "travik/platform/credential_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::CapturedStream;
using testing_support::file_mode;
using travik::testing::read_file;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

// The key the tests expect whenever a new one must be made, since resolve() supplies randomness
// that sets byte i to i.
const std::string kFreshKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// A well-formed stored key; the malformed cases drop its first character, append one, or replace
// the last with a non-hex letter.
const std::string kStoredKey = "8f3a0c9e6b1d4f2a7c5e0b3d9a1f6c8e2b4d7a0c5e9f1b3d6a8c0e2f4b7d9a1c";
// Mixed-case key, accepted from the file even with surrounding white space and also returned by
// the fake legacy store.
const std::string kLegacyKey = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// What the operating system's store answers in a test, and what the resolution asked of it.
struct StoreScript {
    // Defaults to no item, so a test that sets no answer sees an empty store.
    LegacyKeyRead answer = LegacyKeyRead::missing();
    LegacyKeyRemoval removal{};
    // Counters the tests compare against, proving how often the fake store was read and asked to
    // remove its item.
    int reads = 0;
    int removals = 0;
    // Runs inside remove() before the scripted outcome returns, so a test can inspect the key file
    // at the exact moment of removal.
    std::function<void()> on_remove;
};

// Fake store that only records calls in a StoreScript; it holds a reference, so the script (the
// fixture's store_) must outlive it.
struct FakeLegacyStore final : LegacyKeyStore {
    explicit FakeLegacyStore(StoreScript& script) : script_(script) {}
    LegacyKeyRead read() override {
        ++script_.reads;
        return script_.answer;
    }
    // The count is bumped before the hook runs, so a failing expectation inside the hook still
    // shows up as one removal.
    LegacyKeyRemoval remove() override {
        ++script_.removals;
        if (script_.on_remove)
            script_.on_remove();
        return script_.removal;
    }

  private:
    StoreScript& script_;
};

// Fixture owning the profile folder and the switches the fakes read; each test sets its switches
// first and then calls resolve().
class CredentialKey : public ::testing::Test {
  protected:
    // A fixed umask keeps the modes the tests create (0600, 0640, 0644) as written, so mode checks
    // don't depend on the environment running the tests.
    void SetUp() override { umask(022); }

    fs::path key_path() const { return dir_ / "credential-encryption.key"; }
    // Writes a credentials file whose JSON holds the quoted "os-encrypted" kind; only that marker
    // makes the resolution open the legacy store.
    void seal_credentials(const char* store = "app-mcp-credentials/credentials.json") {
        write_file(dir_ / "travik" / store, R"({"github":{"kind":"os-encrypted","blob":"AAAA"}})");
    }

    // Runs the resolution and keeps what it wrote on both streams.
    std::optional<std::string> resolve() {
        // Both captures begin before the resolution and end after it, so every line it prints
        // lands in stdout_ and stderr_.
        CapturedStream out(STDOUT_FILENO);
        CapturedStream err(STDERR_FILENO);
        CredentialKeyDependencies dependencies;
        // Counts each attempt to open the store, even unaddressable ones, so tests can assert it
        // was never opened when no sealed credentials exist.
        dependencies.open_legacy_store = [this]() -> std::unique_ptr<LegacyKeyStore> {
            ++store_opened_;
            // A null store stands for one that cannot be reached at all; the LegacyKeyMove case
            // store_not_addressable expects no read then.
            if (!store_addressable_)
                return nullptr;
            return std::make_unique<FakeLegacyStore>(store_);
        };
        dependencies.random_bytes = [this]() -> Result<KeyBytes> {
            // This text is what NoRandomnessGivesNoKey expects after its "no secure randomness:"
            // prefix.
            if (!randomness_works_)
                return Error{"Function not implemented"};
            KeyBytes bytes;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i);
            return bytes;
        };
        auto key = resolve_credential_key(dir_.path(), dependencies);
        stdout_ = out.finish();
        stderr_ = err.finish();
        return key;
    }

    // Lists profile-folder entries whose names begin with the set-aside prefix; rfind(prefix, 0)
    // == 0 is a prefix test, and directory order is unspecified.
    std::vector<fs::path> kept_aside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().rfind("credential-encryption.key.unusable-", 0) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    TemporaryFolder dir_;
    StoreScript store_;
    // Switches read by the fakes in resolve(); tests change them before calling it.
    bool store_addressable_ = true;
    bool randomness_works_ = true;
    // Number of times the fixture's store factory was called during resolve().
    int store_opened_ = 0;
    std::string stdout_, stderr_;
};

// ---- The key file as it is found
// ---------------------------------------------------------------------------

struct FileCase {
    const char* label;
    std::optional<std::string> content;  // nothing: no file
    mode_t mode;
    std::string key;      // the resolved key
    bool rewritten;       // the file now holds exactly `key`
    bool kept_aside;      // the earlier content was moved to a name of its own
    std::string warning;  // what went to standard error ("" for nothing)

    // Makes gtest print only the label when a case fails, instead of dumping the whole struct.
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }
};

class KeyFile : public CredentialKey, public ::testing::WithParamInterface<FileCase> {};

// One body checks every case: resolved key, final mode 0600, content, set-aside copies, exact
// warning, and that nothing reached the operating system's store.
TEST_P(KeyFile, IsUsedTightenedOrReplacedWithoutLosingItsContent) {
    const auto& c = GetParam();
    // With no content no file is written; stat then fails and before stays zeroed, but only
    // rewritten cases, which never compare inodes, have no content.
    if (c.content)
        write_file(key_path(), *c.content, c.mode);
    struct stat before {};
    stat(key_path().c_str(), &before);

    const auto key = resolve();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, c.key);
    EXPECT_EQ(file_mode(key_path()), 0600u);
    if (c.rewritten) {
        EXPECT_EQ(read_file(key_path()), c.key);
    } else {
        EXPECT_EQ(read_file(key_path()), *c.content);
        struct stat after {};
        stat(key_path().c_str(), &after);
        // An unchanged inode shows the file was neither replaced by a rename nor recreated, only
        // possibly re-moded.
        EXPECT_EQ(after.st_ino, before.st_ino) << "a usable key file is never rewritten";
    }
    const auto aside = kept_aside();
    if (c.kept_aside) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file(aside[0]), *c.content);
        // Exact warning for a set-aside file; its wording must match byte for byte, including the
        // trailing newline.
        EXPECT_EQ(stderr_, "[storage] " + key_path().string() +
                               " did not hold a usable credential key; it was kept as " + aside[0].string() +
                               " and a new key file takes its place\n");
    } else {
        EXPECT_TRUE(aside.empty());
        std::string warning = c.warning;
        // "$KEY" stands for the key file's path, which only exists at run time, so it is
        // substituted before comparing.
        if (auto at = warning.find("$KEY"); at != std::string::npos)
            warning.replace(at, 4, key_path().string());
        EXPECT_EQ(stderr_, warning);
    }
    EXPECT_EQ(stdout_, "");
    EXPECT_EQ(store_opened_, 0) << "without sealed credentials the operating system's store is never touched";
    // The temporary file is named after this process id; after a successful write it must be gone.
    EXPECT_FALSE(fs::exists(dir_ / (".credential-encryption.key." + std::to_string(getpid()) + ".tmp")));
}

// For example too_short leaves 63 characters: a fresh key is written and those 63 characters are
// kept aside, while empty and blank files get a fresh key with nothing set aside.
INSTANTIATE_TEST_SUITE_P(Cases, KeyFile,
                         ::testing::ValuesIn(std::vector<FileCase>{
                             {"absent", std::nullopt, 0, kFreshKey, true, false, ""},
                             {"good", kStoredKey, 0600, kStoredKey, false, false, ""},
                             {"upper_case_with_white_space", "  \t" + kLegacyKey + "\n", 0600, kLegacyKey,
                              false, false, ""},
                             {"readable_by_others", kStoredKey, 0644, kStoredKey, false, false,
                              "[shell] $KEY was readable beyond its owner (mode 644); tightening it to 0600. "
                              "Whatever read it read the "
                              "key that opens this profile's stored credentials.\n"},
                             {"empty", "", 0600, kFreshKey, true, false, ""},
                             {"blank", " \n\n", 0600, kFreshKey, true, false, ""},
                             {"too_short", kStoredKey.substr(1), 0600, kFreshKey, true, true, ""},
                             {"too_long", kStoredKey + "0", 0600, kFreshKey, true, true, ""},
                             {"not_hexadecimal", kStoredKey.substr(1) + "g", 0600, kFreshKey, true, true, ""},
                             {"other_content", "{\"key\": \"it was json\"}", 0600, kFreshKey, true, true, ""},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// A malformed file at 0640 is both warned about as readable and set aside; the set-aside copy must
// end at 0600 as well.
TEST_F(CredentialKey, ReadableMalformedFileIsTightenedAndKeptAside) {
    write_file(key_path(), "not a key", 0640);
    const auto key = resolve();
    EXPECT_EQ(key, kFreshKey);
    const auto aside = kept_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(file_mode(aside[0]), 0600u) << "the kept file holds secrets too";
    EXPECT_NE(stderr_.find("(mode 640); tightening it to 0600"), std::string::npos) << stderr_;
}

// Two malformed files in a row must each get a set-aside name of their own rather than the second
// replacing the first.
TEST_F(CredentialKey, EarlierKeptFilesAreNeverOverwritten) {
    write_file(key_path(), "first", 0600);
    ASSERT_TRUE(resolve());
    write_file(key_path(), "second", 0600);
    ASSERT_TRUE(resolve());
    auto aside = kept_aside();
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents{read_file(aside[0]), read_file(aside[1])};
    // Sorted because the directory listing's order is unspecified.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

// A stale temporary file with this process's name and a loose mode must be replaced, not cause a
// failure.
TEST_F(CredentialKey, StaleTemporaryFileDoesNotBlockTheWrite) {
    write_file(dir_ / (".credential-encryption.key." + std::to_string(getpid()) + ".tmp"), "stale", 0644);
    EXPECT_EQ(resolve(), kFreshKey);
    EXPECT_EQ(read_file(key_path()), kFreshKey);
}

// The profile folder two levels under a fresh temporary folder does not exist yet; the resolution
// must create it before writing the key.
TEST_F(CredentialKey, MissingProfileFolderIsCreated) {
    TemporaryFolder other;
    const fs::path folder = other / "profiles/p";
    CredentialKeyDependencies dependencies;
    dependencies.random_bytes = [] { return Result<KeyBytes>(KeyBytes{}); };
    EXPECT_EQ(resolve_credential_key(folder, dependencies), std::string(64, '0'));
    EXPECT_EQ(read_file(folder / "credential-encryption.key"), std::string(64, '0'));
}

// ---- Failures: no key, one line, nothing destroyed
// ----------------------------------------------------------

TEST_F(CredentialKey, NoRandomnessGivesNoKey) {
    // Without randomness there must be no key and no key file, and a single line on standard
    // error.
    randomness_works_ = false;
    EXPECT_FALSE(resolve());
    EXPECT_EQ(stderr_,
              "[shell] credential encryption unavailable: no secure randomness: Function not implemented\n");
    EXPECT_FALSE(fs::exists(key_path()));
}

// Bytes that are not valid UTF-8 make the file unreadable rather than malformed, so it stays where
// it is instead of being set aside.
TEST_F(CredentialKey, UnreadableTextIsLeftInPlace) {
    write_file(key_path(), "\xFF\xFE key", 0600);
    EXPECT_FALSE(resolve());
    EXPECT_EQ(
        stderr_,
        "[shell] credential encryption unavailable: the key file could not be read: stream did not contain "
        "valid UTF-8\n");
    EXPECT_EQ(read_file(key_path()), "\xFF\xFE key");
}

// The profile path is a plain file, so inspecting a key file beneath it fails with ENOTDIR.
TEST_F(CredentialKey, UninspectableFileGivesNoKey) {
    TemporaryFolder other;
    write_file(other / "profile", "a file where the folder should be");
    CapturedStream err(STDERR_FILENO);
    const auto key = resolve_credential_key(other / "profile", CredentialKeyDependencies{});
    EXPECT_FALSE(key);
    EXPECT_EQ(
        err.finish(),
        "[shell] credential encryption unavailable: the key file could not be inspected: Not a directory\n");
}

TEST_F(CredentialKey, UnwritableKeyFileGivesNoKey) {
    // A non-empty folder under the temporary name cannot be cleared away or replaced.
    fs::create_directories(dir_ / (".credential-encryption.key." + std::to_string(getpid()) + ".tmp") /
                           "occupied");
    // The write fails, and no key file must be left behind.
    EXPECT_FALSE(resolve());
    EXPECT_EQ(stderr_,
              "[shell] credential encryption unavailable: the key file could not be written: File exists\n");
    EXPECT_FALSE(fs::exists(key_path()));
}

// Uses the real system source; two draws are expected to differ.
TEST_F(CredentialKey, SystemRandomnessGivesDifferentKeys) {
    auto first = system_random_key_bytes();
    auto second = system_random_key_bytes();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
}

// ---- Moving the key of earlier installations
// ---------------------------------------------------------------

struct LegacyCase {
    const char* label;
    bool addressable;
    LegacyKeyRead answer;
    LegacyKeyRemoval removal;
    std::string key;        // what ends up in the key file
    // Rows that reject the legacy value expect zero removals, so the hook in the test body never
    // runs for them.
    int expected_removals;  // the item is removed only once the file holds its key
    std::string stdout_text;
    std::string stderr_text;

    friend void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.label; }
};

class LegacyKeyMove : public CredentialKey, public ::testing::WithParamInterface<LegacyCase> {};

// Checks that the legacy key is taken only when it is well formed, and that the store item is
// removed only after the key file holds it.
TEST_P(LegacyKeyMove, HappensOnlyForAUsableKeyAndOnlyAfterTheWrite) {
    const auto& c = GetParam();
    // Uses a second store name to show that either credentials store can carry the marker.
    seal_credentials("voice-credentials/credentials.json");
    store_addressable_ = c.addressable;
    store_.answer = c.answer;
    store_.removal = c.removal;
    // Runs at removal time; reading the legacy key from the file there proves the write came
    // first.
    store_.on_remove = [this] {
        EXPECT_EQ(read_file(key_path()), kLegacyKey) << "removed before the file held it";
    };

    const auto key = resolve();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, c.key);
    EXPECT_EQ(read_file(key_path()), c.key);
    EXPECT_EQ(store_opened_, 1);
    // An unreachable store is opened once but never read.
    EXPECT_EQ(store_.reads, c.addressable ? 1 : 0);
    EXPECT_EQ(store_.removals, c.expected_removals);
    auto fill = [&](std::string text) {
        if (auto at = text.find("$KEY"); at != std::string::npos)
            text.replace(at, 4, key_path().string());
        return text;
    };
    EXPECT_EQ(stdout_, fill(c.stdout_text));
    EXPECT_EQ(stderr_, fill(c.stderr_text));
}

const std::string kMovedNote =
    "[shell] moved the credential key out of the operating system's store and into $KEY\n";

// value_with_white_space_is_not_a_key shows the store's value is not trimmed, unlike the file's; a
// failed read warns, while a missing item is silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyKeyMove,
    ::testing::ValuesIn(std::vector<LegacyCase>{
        {"moved", true, LegacyKeyRead::found(kLegacyKey), {}, kLegacyKey, 1, kMovedNote, ""},
        {"moved_item_already_gone",
         true,
         LegacyKeyRead::found(kLegacyKey),
         {LegacyKeyRemoval::Outcome::NotFound, {}},
         kLegacyKey,
         1,
         kMovedNote,
         ""},
        {"moved_item_not_removed",
         true,
         LegacyKeyRead::found(kLegacyKey),
         {LegacyKeyRemoval::Outcome::Failed, "the collection is locked"},
         kLegacyKey,
         1,
         kMovedNote,
         "[shell] the superseded credential-store item could not be removed: the collection is locked\n"},
        {"value_with_white_space_is_not_a_key",
         true,
         LegacyKeyRead::found(" " + kLegacyKey),
         {},
         kFreshKey,
         0,
         "",
         ""},
        {"value_of_another_form", true, LegacyKeyRead::found("hunter2"), {}, kFreshKey, 0, "", ""},
        {"no_item", true, LegacyKeyRead::missing(), {}, kFreshKey, 0, "", ""},
        {"store_unreadable",
         true,
         LegacyKeyRead::failed("Cannot autolaunch D-Bus without X11 $DISPLAY"),
         {},
         kFreshKey,
         0,
         "",
         "[shell] this profile has sealed credentials but their key could not be taken from the operating "
         "system's store (Cannot autolaunch D-Bus without X11 $DISPLAY); they will have to be entered "
         "again\n"},
        {"store_not_addressable", false, LegacyKeyRead::missing(), {}, kFreshKey, 0, "", ""},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// A malformed file with sealed credentials: the malformed content is still set aside, but the key
// comes from the store instead of fresh randomness.
TEST_F(CredentialKey, MalformedFileWithSealedCredentialsTakesTheLegacyKey) {
    write_file(key_path(), kStoredKey.substr(2), 0600);
    seal_credentials();
    store_.answer = LegacyKeyRead::found(kLegacyKey);
    EXPECT_EQ(resolve(), kLegacyKey);
    EXPECT_EQ(kept_aside().size(), 1u);
    EXPECT_EQ(store_.removals, 1);
}

// The note contains the word os-encrypted, but not as a whole quoted JSON string, so the store
// must stay closed and a fresh key is made.
TEST_F(CredentialKey, StoresWithoutTheMarkerLeaveTheOperatingSystemAlone) {
    write_file(dir_ / "travik/app-mcp-credentials/credentials.json",
               R"({"github":{"kind":"plain","note":"not os-encrypted at all"}})");
    store_.answer = LegacyKeyRead::found(kLegacyKey);
    EXPECT_EQ(resolve(), kFreshKey);
    EXPECT_EQ(store_opened_, 0) << "only the quoted JSON string marks a sealed entry";
}

}  // namespace
}  // namespace travik::platform
