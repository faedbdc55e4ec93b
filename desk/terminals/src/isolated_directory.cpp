/*
 * Checks and removes the folder the core made for a terminal's MCP material, never following a
 * symbolic link. `capture_isolated_directory` records the folder's device and inode with lstat
 * when the path is handed out. `remove_isolated_directory` later opens the path with O_NOFOLLOW
 * and compares the open folder's identity with that record. Only on a match does it empty the
 * folder through descriptors (`remove_contents`) and remove it. A mismatch, a link or a non-folder
 * leaves the path in place with a warning.
 */
#include "isolated_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"

namespace travik::terminals {
namespace {

// An absolute path without "." or ".." components that names something below the root.
bool is_plain_absolute_path(const std::string& path) {
    // Fewer than two characters or no leading slash fails, so "/" alone and every relative path
    // are refused.
    if (path.size() < 2 || path.front() != '/')
        return false;
    std::size_t start = 1;
    bool named = false;
    // Splits on '/'. The `<=` lets the last part be checked, even an empty one after a trailing
    // slash. Traced: "/tmp/x/" yields "tmp", "x" and "" and passes; "//" yields only empty parts,
    // so `named` stays false; "/a/../b" fails on "..".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..")
            return false;
        named = named || !part.empty();
        start = end + 1;
    }
    return named;
}

// Empties the folder open at `folder`, never following a symbolic link: links are removed as entries.
bool remove_contents(int folder, std::string& failure) {
    // fdopendir takes ownership of the descriptor it is given, and closedir closes it. A duplicate
    // is therefore listed, and `folder` stays open for the *at calls and for the caller.
    const int listing_fd = ::dup(folder);
    if (listing_fd < 0) {
        failure = system_error_text(errno);
        return false;
    }
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        failure = system_error_text(errno);
        ::close(listing_fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // errno is reset so that a null from readdir can be told apart: the end of the listing
        // leaves it at 0, and a read error sets it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) {
                failure = system_error_text(errno);
                ok = false;
            }
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A plain unlinkat removes files and links themselves, never their targets. An entry that
        // is already gone (ENOENT) is skipped.
        if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
            continue;
        // A folder refuses a plain unlink with EISDIR or EPERM, depending on the system. Those two
        // lead to emptying it as a subfolder; any other error ends the walk.
        if (errno != EISDIR && errno != EPERM) {
            failure = system_error_text(errno);
            ok = false;
            break;
        }
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was swapped for a link or a
        // file after the unlink attempt, so the recursion only descends into real folders.
        const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            failure = system_error_text(errno);
            ok = false;
            break;
        }
        ok = remove_contents(child, failure);
        ::close(child);
        // The subfolder is removed only after its own contents are gone. A failure deeper down
        // stops the whole walk and carries that failure's text up.
        if (ok && ::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            failure = system_error_text(errno);
            ok = false;
        }
    }
    ::closedir(listing);
    return ok;
}

}  // namespace

IsolatedDirectory capture_isolated_directory(std::string path) {
    IsolatedDirectory directory;
    struct stat info {};
    // lstat is used rather than stat, so a link to a folder gets no identity. A path that fails
    // the plain-path test is not looked at.
    if (is_plain_absolute_path(path) && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        directory.identity_known = true;
        directory.device = info.st_dev;
        directory.inode = info.st_ino;
    }
    // The path is kept even without an identity, so that the removal can still name it in its
    // warning.
    directory.path = std::move(path);
    return directory;
}

void remove_isolated_directory(const std::string& terminal_id, const IsolatedDirectory& directory) {
    const std::string& path = directory.path;
    const auto leave = [&](std::string_view why) {
        warn("[terminals] left the isolated MCP material of {} at {} in place: {}", terminal_id, path, why);
    };
    if (!is_plain_absolute_path(path))
        return leave("the path is not a plain absolute path");
    // Opening without following a link, then comparing identities, checks the very folder that is about
    // to be emptied: a path swapped for a link or another folder in between is never followed.
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // A folder that is already gone counts as removed and gives no warning.
        if (errno == ENOENT)
            return;
        // O_NOFOLLOW fails with ELOOP on a link, and O_DIRECTORY fails with ENOTDIR on a
        // non-folder. lstat only picks which of the two reasons the warning gives.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat link_info {};
            const bool is_link = ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
            return leave(is_link ? "it is a symbolic link" : "it is not a folder");
        }
        warn("[terminals] failed to remove the isolated MCP material of {} at {}: {}", terminal_id, path,
             system_error_text(errno));
        return;
    }
    struct stat info {};
    // A record without an identity never matches, so a path that was a link or a non-folder at
    // capture is never removed.
    const bool same = ::fstat(folder, &info) == 0 && directory.identity_known &&
                      info.st_dev == directory.device && info.st_ino == directory.inode;
    if (!same) {
        ::close(folder);
        return leave("it is not the folder the core created for this terminal");
    }
    std::string failure;
    const bool emptied = remove_contents(folder, failure);
    ::close(folder);
    // The emptied folder itself is removed by its path. rmdir refuses a folder that gained entries
    // in the meantime, and that refusal is reported like any other failure.
    if (emptied && ::rmdir(path.c_str()) != 0 && errno != ENOENT)
        failure = system_error_text(errno);
    if (!failure.empty()) {
        warn("[terminals] failed to remove the isolated MCP material of {} at {}: {}", terminal_id, path,
             failure);
    }
}

}  // namespace travik::terminals
