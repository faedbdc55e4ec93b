// Helpers shared by the platform library's tests: temporary folders, small files, captured standard streams
// and the reaping of processes that a test's shells leave behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace travik::platform::testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

  private:
    std::filesystem::path path_;
};

// Writes the file (creating its folders) with the given mode, exactly that mode whatever the umask.
void write_file(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);
// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);
std::string read_file(const std::filesystem::path& path);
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
