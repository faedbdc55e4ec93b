// Captures what a test writes to standard output or standard error, at the descriptor level, so that
// lines written through `travik::note` and `travik::warn` (and by any thread) are seen exactly as a
// reader of the process's streams would see them. Each CTest test runs in its own process, so redirecting
// a descriptor never touches another test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace travik::testing {

class CapturedOutput {
  public:
    // `fd` is STDOUT_FILENO or STDERR_FILENO.
    explicit CapturedOutput(int fd) : fd_(fd), stream_(fd == STDOUT_FILENO ? stdout : stderr) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() { restore(); }

    // Stops capturing and returns everything written meanwhile.
    std::string finish() {
        restore();
        std::string text;
        if (file_ == nullptr)
            return text;
        std::rewind(file_);
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

    // Everything written so far, while capturing goes on.
    std::string peek() {
        std::fflush(stream_);
        std::string text;
        if (file_ == nullptr)
            return text;
        char buffer[4096];
        std::size_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(fileno(file_), buffer, sizeof buffer, static_cast<off_t>(offset));
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            offset += static_cast<std::size_t>(n);
        }
        return text;
    }

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string text = finish();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            out.push_back(text.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    int fd_;
    std::FILE* stream_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace travik::testing
