// One instance per profile, and the hand-off of a deep link from a second instance to the running one.
//
// The profile is claimed with an exclusive advisory lock (flock) on "single-instance.lock" in its data
// folder. The lock lives as long as the `SingleInstanceLock` (in practice until the process ends); the file
// is never written or deleted and is opened close-on-exec, so children never hold it. A lock held by
// another process makes the profile busy; any other failure only costs the protection ("starting anyway").
//
// A busy second instance writes its pending deep link to "travik/pending-auth-callback" in the profile's
// data folder, atomically and with mode 0600, for the running instance's core to take up.
//
// Thread safety: plain functions for the start-up thread; a `SingleInstanceLock` may be moved to and
// destroyed on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/platform/user_data_profile.h"

namespace travik::platform {

inline constexpr std::string_view kLockFileName = "single-instance.lock";
inline constexpr std::string_view kHandoffFolderName = "travik";
inline constexpr std::string_view kHandoffFileName = "pending-auth-callback";

class SingleInstanceLock {
  public:
    SingleInstanceLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    // Closing the file releases the lock.
    ~SingleInstanceLock();

    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_; }

  private:
    int fd_;
    std::filesystem::path path_;
};

struct ProfileClaim {
    // Set when another process holds the profile: the line to write to standard error before exiting with 0.
    std::optional<std::string> busy_message;
    // The held lock; absent in smoke runs, when busy, and when no lock could be taken.
    std::optional<SingleInstanceLock> lock;

    bool busy() const { return busy_message.has_value(); }
};

// Claims the profile. Smoke runs open nothing. A lock that cannot be taken for a reason other than another
// holder writes "[startup] the single-instance lock is unavailable (...); starting anyway" to standard error.
ProfileClaim claim_profile(const UserDataProfile& profile, const std::filesystem::path& user_data_directory,
                           bool smoke_run);

// Writes the deep link (its bytes, no line end) as the hand-off file of the profile's data folder.
Result<void> write_handoff(const std::filesystem::path& user_data_directory, std::string_view deep_link);

// The link as it may appear in a log: the part before the first "?" or "#", then that character and
// "<redacted>" ("oxlen://callback?<redacted>", "oxlen://callback#<redacted>").
std::string describe_deep_link(std::string_view link);

// The busy path before the exit: hands a pending deep link over (with its "[auth]" note or warning), then
// writes the busy message to standard error.
void report_busy_profile(const std::filesystem::path& user_data_directory,
                         const std::optional<std::string>& pending_deep_link, std::string_view busy_message);

}  // namespace travik::platform
