/*
 * Carries out the atomic write that atomic_file.h describes. Each step's first failure is reported
 * as its AtomicWriteStage together with the system's text for the error.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "travik/base/system_error.h"

namespace travik::platform::detail {
namespace {

namespace fs = std::filesystem;

// An fsync interrupted by a signal is retried; on any other failure errno holds the reason for the
// caller.
int fsync_retrying(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::optional<AtomicWriteFailure> failure(AtomicWriteStage stage, int error) {
    return AtomicWriteFailure{stage, system_error_text(error)};
}

}  // namespace

fs::path temporary_name_for(const fs::path& target) {
    // For target "/d/key" in process 42 this gives "/d/.key.42.tmp".
    return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().native(), ::getpid());
}

std::optional<AtomicWriteFailure> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                        mode_t mode) {
    const fs::path folder = target.parent_path();
    // A bare file name such as "key" has an empty parent and is refused rather than written to the
    // working directory.
    if (folder.empty())
        return AtomicWriteFailure{AtomicWriteStage::NoDirectory, {}};
    std::error_code created;
    fs::create_directories(folder, created);
    if (created)
        return AtomicWriteFailure{AtomicWriteStage::CreateDirectory, system_error_text(created.value())};

    const fs::path temporary = temporary_name_for(target);
    (void)::unlink(temporary.c_str());
    // O_EXCL makes the open fail if anything, a symbolic link included, reappeared under the
    // temporary name after the unlink, so the bytes only go to a file this call created.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return failure(AtomicWriteStage::Create, errno);

    int error = 0;
    // A partial write continues from where it stopped and EINTR retries; the loop ends at the
    // first other error.
    for (std::size_t written = 0; written < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;
        }
    }
    if (error == 0 && fsync_retrying(fd) != 0)
        error = errno;
    // A close interrupted by a signal is not treated as a failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        (void)::unlink(temporary.c_str());
        return failure(AtomicWriteStage::Write, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        (void)::unlink(temporary.c_str());
        return failure(AtomicWriteStage::Rename, error);
    }
    // The rename is only durable once the folder is flushed. The file is already in place, so a folder
    // that cannot be flushed (some file systems refuse) changes nothing a reader would see.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        (void)fsync_retrying(folder_fd);
        ::close(folder_fd);
    }
    return std::nullopt;
}

}  // namespace travik::platform::detail
