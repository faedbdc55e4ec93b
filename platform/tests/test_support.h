// Helpers particular to the platform library's tests: scripts, file modes, captured standard streams and
// the reaping of processes that a test's shells leave behind. Temporary folders and whole-file reads and
// writes come from travik/testing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace travik::platform::testing_support {

// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);
// Permission bits (mode & 07777), following links.
unsigned file_mode(const std::filesystem::path& path);

// Points standard error or standard output at a pipe while it lives and collects what arrives.
class CapturedStream {
  public:
    explicit CapturedStream(int fd);
    ~CapturedStream();
    // Restores the stream and returns what was written meanwhile (call once).
    std::string finish();

  private:
    int fd_;
    int saved_ = -1;
    int read_end_ = -1;
    bool finished_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

// Kills a process that a test's shell left running (it was reparented to the test, which is a child
// subreaper for its whole life) and reaps it.
void kill_and_reap(pid_t pid);
// Reads a process id that a test script wrote into a file.
pid_t read_pid_file(const std::filesystem::path& path);

}  // namespace travik::platform::testing_support
