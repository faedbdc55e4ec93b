/*
 * Keeps one running instance per user-data profile by holding an exclusive advisory flock on a
 * lock file inside the profile directory. claim_profile yields one of three claims: an empty one
 * when the lock is skipped or cannot be used, one holding a SingleInstanceLock, or one with only
 * the busy message. The lock lives as long as the SingleInstanceLock keeps its descriptor open, so
 * the caller must keep that object alive for the whole run. A second process that finds the
 * profile busy calls report_busy_profile, which passes any pending deep link to the running
 * instance through an atomically written handoff file before logging the message.
 */
#include "travik/platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "atomic_file.h"
#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"
#include "travik/base/utf8.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;

// The path's bytes are decoded lossily so that a name that is not valid UTF-8 can still appear in
// the message.
std::string text_of(const fs::path& path) {
    return decode_utf8_lossy(path.native());
}

}  // namespace

// The source's descriptor is set to -1 so that only this object closes it and the lock is released
// exactly once.
SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // The lock this object already holds is released before it takes over the other's
        // descriptor.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

ProfileClaim claim_profile(const UserDataProfile& profile, const fs::path& user_data_directory,
                           bool smoke_run) {
    // Smoke runs take no lock, so they can run next to a normal instance; the empty claim carries
    // neither a lock nor a message.
    if (smoke_run)
        return {};
    const fs::path path = user_data_directory / kLockFileName;
    // O_CLOEXEC stops child processes from inheriting the descriptor and with it the lock; the
    // file is created owner-only when absent and is never deleted here.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        warn("[startup] the single-instance lock is unavailable ({}); starting anyway",
             system_error_text(errno));
        return {};
    }
    int locked;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only an
    // interrupted call is retried.
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return {std::nullopt, SingleInstanceLock(fd, path)};

    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    // Only contention refuses the start; any other flock failure is logged and the app runs
    // without a lock.
    if (error == EWOULDBLOCK) {
        return {
            fmt::format(
                "[startup] the \"{}\" profile is already open in another instance ({}); one instance per "
                "profile is what keeps two owners from interleaving the same journal. Use another profile "
                "with TRAVIK_USER_DATA_DIR=<directory-name>, or run \"npm run dev\", which defaults to its "
                "own profile.",
                profile.name, text_of(user_data_directory)),
            std::nullopt};
    }
    warn("[startup] the single-instance lock is unavailable ({}); starting anyway", system_error_text(error));
    return {};
}

Result<void> write_handoff(const fs::path& user_data_directory, std::string_view deep_link) {
    using detail::AtomicWriteStage;
    const fs::path file = user_data_directory / kHandoffFolderName / kHandoffFileName;
    // An empty result means the file was written and renamed into place; otherwise it names the
    // failed stage and its error.
    const auto failed = detail::write_file_atomically(file, deep_link, 0600);
    if (!failed)
        return {};
    switch (failed->stage) {
        case AtomicWriteStage::NoDirectory:
            return Error{"the handoff file has no directory to live in"};
        case AtomicWriteStage::CreateDirectory:
            return make_error("the handoff directory could not be created: {}", failed->error);
        case AtomicWriteStage::Create:
            return make_error("the handoff file could not be created: {}", failed->error);
        case AtomicWriteStage::Write:
            return make_error("the handoff file could not be written: {}", failed->error);
        case AtomicWriteStage::Rename:
            return make_error("the handoff file could not be put in place: {}", failed->error);
    }
    // Reached only for a stage value outside the listed enumerators.
    return make_error("the handoff file could not be written: {}", failed->error);
}

std::string describe_deep_link(std::string_view link) {
    // A sign-in callback may carry its secrets in the fragment as well as in the query (an implicit grant
    // answers "#access_token=..."), so whichever of the two comes first hides the rest of the link.
    const auto hidden = link.find_first_of("?#");
    if (hidden == std::string_view::npos)
        return std::string(link);
    return fmt::format("{}{}<redacted>", link.substr(0, hidden), link[hidden]);
}

void report_busy_profile(const fs::path& user_data_directory,
                         const std::optional<std::string>& pending_deep_link, std::string_view busy_message) {
    if (pending_deep_link) {
        // A failed handoff is only warned about; the busy message is still logged afterwards.
        auto handed = write_handoff(user_data_directory, *pending_deep_link);
        if (handed) {
            note("[auth] handed {} to the running instance", describe_deep_link(*pending_deep_link));
        } else {
            warn("[auth] the deep link could not be handed over: {}", handed.error().message);
        }
    }
    warn(busy_message);
}

}  // namespace travik::platform
