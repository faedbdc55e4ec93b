#include "travik/base/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace travik {
namespace {

// Points a standard stream's descriptor at a pipe for the life of the object and reads back what arrived.
class CapturedStream {
  public:
    explicit CapturedStream(int fd) : fd_(fd) {
        EXPECT_EQ(pipe(pipe_), 0);
        saved_ = dup(fd_);
        dup2(pipe_[1], fd_);
        close(pipe_[1]);
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                text_.append(buffer, n);
            }
        });
    }
    // Restores the stream and returns everything written to it meanwhile.
    std::string finish() {
        dup2(saved_, fd_);
        close(saved_);
        reader_.join();
        close(pipe_[0]);
        return text_;
    }
    // What has arrived so far while the write end stays open; waits up to 10 s for the first bytes.
    std::string peek_after_write() {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (!text_.empty())
                    return text_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

  private:
    int fd_;
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

struct StreamCase {
    const char* name;
    int fd;
    void (*write)(std::string_view) noexcept;
};

class DiagnosticLines : public testing::TestWithParam<StreamCase> {};

// Many threads writing long lines at once: every line arrives whole and exactly once.
TEST_P(DiagnosticLines, StayWholeUnderManyThreads) {
    const auto& param = GetParam();
    CapturedStream captured(param.fd);
    constexpr int kThreads = 16, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &param] {
            for (int i = 0; i < kLines; ++i) {
                std::string line =
                    fmt::format("[test] thread {} line {} {}", t, i, std::string(300, 'a' + t));
                param.write(line);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::string text = captured.finish();

    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[test] thread %d line %d", &t, &i), 2) << line;
        EXPECT_EQ(line, fmt::format("[test] thread {} line {} {}", t, i, std::string(300, 'a' + t)));
        seen.insert(line);
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// A line reaches the pipe at once, without waiting for a later write or the end of the process.
TEST_P(DiagnosticLines, ReachThePipeAtOnce) {
    const auto& param = GetParam();
    CapturedStream captured(param.fd);
    param.write("[test] flushed");
    EXPECT_EQ(captured.peek_after_write(), "[test] flushed\n");
    EXPECT_EQ(captured.finish(), "[test] flushed\n");
}

// A line written while the stream's descriptor is closed is lost: the call returns, the line never comes out
// later, and the next line, once the descriptor is back, arrives alone.
TEST_P(DiagnosticLines, ALineToAClosedDescriptorIsLostAndTheNextArrivesAlone) {
    const auto& param = GetParam();
    CapturedStream captured(param.fd);
    const int saved = dup(param.fd);
    ASSERT_GE(saved, 0);
    close(param.fd);
    param.write("[test] lost");
    dup2(saved, param.fd);
    close(saved);
    param.write("[test] after");
    EXPECT_EQ(captured.finish(), "[test] after\n");
}

INSTANTIATE_TEST_SUITE_P(Streams, DiagnosticLines,
                         testing::Values(StreamCase{"warn", STDERR_FILENO, &warn},
                                         StreamCase{"note", STDOUT_FILENO, &note}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Diagnostics, TextWithLineFeedsIsWrittenUnchanged) {
    CapturedStream captured(STDERR_FILENO);
    warn("[startup] first\nsecond");
    warn("[startup] {} and {}", 1, "two");
    EXPECT_EQ(captured.finish(), "[startup] first\nsecond\n[startup] 1 and two\n");
}

}  // namespace
}  // namespace travik
