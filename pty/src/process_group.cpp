#include "travik/pty/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace travik::pty {
namespace {

constexpr int kSignals[] = {0, SIGTERM, SIGKILL};

// Reads the state letter and the process group of /proc/<pid>/stat. False when the process is gone or the
// file does not read as expected.
bool read_stat(const char* pid, char& state, long& pgrp) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    // "pid (command) S ppid pgrp ...": the command may hold spaces and parentheses, so look for the last
    // closing parenthesis.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0')
        return false;
    state = close[2];
    char* cursor = nullptr;
    (void)std::strtol(close + 3, &cursor, 10);  // ppid
    if (cursor == close + 3)
        return false;
    const char* pgrp_start = cursor;
    pgrp = std::strtol(pgrp_start, &cursor, 10);
    return cursor != pgrp_start;
}

}  // namespace

bool process_group_has_live_member(std::int32_t pgid) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return true;
    bool live = false;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9')
            continue;
        char state = 0;
        long pgrp = 0;
        if (!read_stat(name, state, pgrp) || pgrp != pgid)
            continue;
        if (state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    ::closedir(proc);
    return live;
}

std::error_code RealProcessGroupSignaller::signal(std::int32_t pid, ProcessGroupSignal kind) {
    const int signal_number = kSignals[static_cast<int>(kind)];
    if (::kill(-pid, signal_number) != 0)
        return {errno, std::system_category()};
    if (kind == ProcessGroupSignal::Probe && !process_group_has_live_member(pid)) {
        return {ESRCH, std::system_category()};
    }
    return {};
}

}  // namespace travik::pty
