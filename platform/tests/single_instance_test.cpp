/*
 * Tests the profile claim, the deep-link hand-off and the busy-profile report against real files
 * in temporary folders. A claim locks "single-instance.lock" in the profile folder; a second claim
 * on the same file reports busy until the first claim's lock object is destroyed, and a smoke run
 * neither opens nor locks anything. The hand-off cases each prepare the "travik" folder before
 * `write_handoff` runs, to reach one success path or one failure message. A write either leaves
 * the complete link at "pending-auth-callback" or fails with no temporary file left over. The
 * redaction cases and the busy-profile report show how a link is logged and written.
 */
#include "travik/platform/single_instance.h"

#include <fcntl.h>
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

// The name "team-a" reappears in the expected busy message, so the two must change together.
const UserDataProfile kProfile{"team-a", UserDataProfileSource::Environment, {}};

// The whole message is compared, so any change to its wording, or to where the directory is placed
// in it, fails the claim test.
std::string busy_text(const fs::path& directory) {
    return "[startup] the \"team-a\" profile is already open in another instance (" + directory.string() +
           "); one instance per profile is what keeps two owners from interleaving the same journal. Use "
           "another "
           "profile with TRAVIK_USER_DATA_DIR=<directory-name>, or run \"npm run dev\", which defaults to "
           "its own "
           "profile.";
}

TEST(ProfileClaim, SecondClaimIsBusyUntilTheFirstLockIsReleased) {
    TemporaryFolder dir;
    // The last argument is the smoke-run flag; false means a real lock is taken.
    auto first = claim_profile(kProfile, dir.path(), /*smoke_run=*/false);
    ASSERT_FALSE(first.busy());
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(first.lock->path(), dir / "single-instance.lock");
    EXPECT_EQ(file_mode(dir / "single-instance.lock"), 0600u);
    // The lock descriptor must carry close-on-exec, so that programs started later do not inherit
    // it and keep the profile busy after this process has ended.
    EXPECT_NE(fcntl(first.lock->descriptor(), F_GETFD) & FD_CLOEXEC, 0)
        << "children must never hold the lock";

    // Another open file description of the same file contends like another process would.
    auto second = claim_profile(kProfile, dir.path(), false);
    ASSERT_TRUE(second.busy());
    EXPECT_FALSE(second.lock);
    // The message names the directory that was passed in, not the lock file inside it.
    EXPECT_EQ(*second.busy_message, busy_text(dir.path()));

    // A smoke run takes no lock and is never busy.
    auto smoke = claim_profile(kProfile, dir.path(), true);
    EXPECT_FALSE(smoke.busy());
    EXPECT_FALSE(smoke.lock);

    // Destroying the first claim's lock object releases the lock. The smoke claim held nothing, so
    // the third claim succeeds.
    first.lock.reset();
    auto third = claim_profile(kProfile, dir.path(), false);
    EXPECT_FALSE(third.busy());
    EXPECT_TRUE(third.lock);
    EXPECT_TRUE(fs::exists(dir / "single-instance.lock")) << "the lock file is never deleted";
    EXPECT_EQ(read_file(dir / "single-instance.lock"), "") << "nothing is ever written to the lock file";
}

TEST(ProfileClaim, SmokeRunOpensNothing) {
    TemporaryFolder dir;
    auto claim = claim_profile(kProfile, dir.path(), true);
    EXPECT_FALSE(claim.busy());
    EXPECT_FALSE(claim.lock);
    EXPECT_FALSE(fs::exists(dir / "single-instance.lock"));
}

TEST(ProfileClaim, UnopenableLockFileStartsAnywayWithAWarning) {
    TemporaryFolder dir;
    CapturedStream errors(STDERR_FILENO);
    // The "missing" folder does not exist, so the lock file cannot be opened. The system error
    // text goes into the warning, and the claim comes back neither busy nor locked.
    auto claim = claim_profile(kProfile, dir / "missing", false);
    EXPECT_EQ(
        errors.finish(),
        "[startup] the single-instance lock is unavailable (No such file or directory); starting anyway\n");
    EXPECT_FALSE(claim.busy());
    EXPECT_FALSE(claim.lock);
}

// A case with no `error` must succeed; otherwise the write must fail with exactly that message.
struct HandoffCase {
    const char* label;
    void (*prepare)(const fs::path& folder);  // the hand-off folder, before the write
    std::optional<std::string> error;

    // Makes the test framework print the case's label instead of the bytes of the struct.
    friend void PrintTo(const HandoffCase& c, std::ostream* os) { *os << c.label; }
};

class Handoff : public ::testing::TestWithParam<HandoffCase> {};

TEST_P(Handoff, IsWrittenWholeOrNotAtAll) {
    const auto& c = GetParam();
    TemporaryFolder dir;
    const fs::path folder = dir / "travik";
    const fs::path file = folder / "pending-auth-callback";
    // This is the same per-process temporary name as `kTemporaryName`. The write uses it before
    // moving the file into place.
    const fs::path temporary = folder / (".pending-auth-callback." + std::to_string(getpid()) + ".tmp");
    if (c.prepare)
        c.prepare(folder);
    umask(0);  // the file's mode must not depend on the caller's mask

    auto written = write_handoff(dir.path(), "oxlen://callback?code=x");
    // After the write the mask is set to 022, whatever it was before the test.
    umask(022);
    if (!c.error) {
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(read_file(file), "oxlen://callback?code=x");
        EXPECT_EQ(file_mode(file), 0600u);
        // On success the temporary file was moved into place, so it must not remain.
        EXPECT_FALSE(fs::exists(temporary));
    } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, *c.error);
        // Only a regular file counts as left behind: in the "temporary_name_is_taken" case the
        // name is a folder that `prepare` made, and it stays.
        if (fs::is_regular_file(temporary))
            ADD_FAILURE() << "a failed write leaves its temporary file behind";
    }
}

// `prepare` runs at test time, so the lambdas below can use this name to plant a stale temporary
// file or block the temporary name.
const std::string kTemporaryName = ".pending-auth-callback." + std::to_string(getpid()) + ".tmp";

// The generator names each instantiated test after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, Handoff,
    ::testing::ValuesIn(std::vector<HandoffCase>{
        {"fresh", nullptr, std::nullopt},
        {"replaces_an_older_link",
         [](const fs::path& folder) {
             // The older link is longer and has mode 0644. Success therefore shows that the new
             // file replaces it whole, with no old tail, and with mode 0600.
             write_file(folder / "pending-auth-callback", "oxlen://older-and-longer", 0644);
         },
         std::nullopt},
        {"stale_temporary_is_removed_first",
         [](const fs::path& folder) {
             // A temporary file with this process's name, left over from earlier, is removed
             // before the write, so the write still succeeds.
             write_file(folder / kTemporaryName, "left by a crashed process", 0600);
         },
         std::nullopt},
        {"folder_is_a_file", [](const fs::path& folder) { write_file(folder, "in the way"); },
         "the handoff directory could not be created: Not a directory"},
        {"temporary_name_is_taken",
         [](const fs::path& folder) { write_file(folder / kTemporaryName / "keep", "x"); },
         "the handoff file could not be created: File exists"},
        {"final_name_is_a_folder",
         [](const fs::path& folder) { write_file(folder / "pending-auth-callback" / "keep", "x"); },
         "the handoff file could not be put in place: Is a directory"},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// `link` is the input; `logged` is the exact text expected from `describe_deep_link`.
struct RedactionCase {
    const char* link;
    const char* logged;
};

class DeepLinkRedaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(DeepLinkRedaction, HidesEverythingFromTheFirstQuestionMarkOrHash) {
    EXPECT_EQ(describe_deep_link(GetParam().link), GetParam().logged);
}

// The first '?' or '#' ends what stays visible; everything after it becomes "<redacted>". A link
// with neither character is unchanged, the empty link stays empty, and a '#' with nothing after it
// still gets "<redacted>".
INSTANTIATE_TEST_SUITE_P(Cases, DeepLinkRedaction,
                         ::testing::ValuesIn(std::vector<RedactionCase>{
                             {"oxlen://callback?code=x", "oxlen://callback?<redacted>"},
                             {"oxlen://a?b?c", "oxlen://a?<redacted>"},
                             {"oxlen://a", "oxlen://a"},
                             {"oxlen://callback#access_token=secret&state=s", "oxlen://callback#<redacted>"},
                             {"oxlen://a?code=x#access_token=y", "oxlen://a?<redacted>"},
                             {"oxlen://a#access_token=y?code=x", "oxlen://a#<redacted>"},
                             {"oxlen://a#", "oxlen://a#<redacted>"},
                             {"?token=1", "?<redacted>"},
                             {"", ""},
                         }));

// With a link, the link is written whole to the hand-off file, only its redacted form reaches
// standard output, and the busy text goes to standard error.
TEST(BusyProfile, HandsTheLinkOverThenExplains) {
    TemporaryFolder dir;
    CapturedStream output(STDOUT_FILENO);
    CapturedStream errors(STDERR_FILENO);
    report_busy_profile(dir.path(), std::string("oxlen://callback?code=x"), "[startup] busy");
    EXPECT_EQ(errors.finish(), "[startup] busy\n");
    EXPECT_EQ(output.finish(), "[auth] handed oxlen://callback?<redacted> to the running instance\n");
    EXPECT_EQ(read_file(dir / "travik/pending-auth-callback"), "oxlen://callback?code=x");
}

// A regular file "travik" blocks the hand-off folder. The failure is reported on standard error
// before the busy text.
TEST(BusyProfile, ReportsAFailedHandOff) {
    TemporaryFolder dir;
    write_file(dir / "travik", "in the way");
    CapturedStream errors(STDERR_FILENO);
    report_busy_profile(dir.path(), std::string("oxlen://x"), "[startup] busy");
    EXPECT_EQ(
        errors.finish(),
        "[auth] the deep link could not be handed over: the handoff directory could not be created: Not a "
        "directory\n[startup] busy\n");
}

// Without a link, only the busy text is written and no hand-off folder is created.
TEST(BusyProfile, WithoutALinkOnlyExplains) {
    TemporaryFolder dir;
    CapturedStream errors(STDERR_FILENO);
    report_busy_profile(dir.path(), std::nullopt, "[startup] busy");
    EXPECT_EQ(errors.finish(), "[startup] busy\n");
    EXPECT_FALSE(fs::exists(dir / "travik"));
}

}  // namespace
}  // namespace travik::platform
