// When the pipeline hands a flood's memory back: once output goes quiet after a flood, once per flood.
#include "travik/terminal_io/memory_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "travik/terminal_io/pipeline.h"

namespace travik::terminal_io {
namespace {

using namespace std::chrono_literals;

// This process's resident memory in MiB.
double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct ReleaseCase {
    std::string name;
    std::vector<std::uint64_t> reads;      // data bytes of each read
    std::vector<std::size_t> releases_at;  // the reads after which memory is released
};

class FloodMemoryReleaseTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(FloodMemoryReleaseTest, ReleasesAfterTheReadsItShould) {
    const ReleaseCase& c = GetParam();
    int released = 0;
    FloodMemoryRelease release(MemoryReleaseSettings{1000, [&] { ++released; }}, 100);
    std::vector<std::size_t> releases_at;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        const int before = released;
        const bool said = release.after_read(c.reads[i]);
        EXPECT_EQ(said, released == before + 1);
        if (released != before)
            releases_at.push_back(i);
    }
    EXPECT_EQ(releases_at, c.releases_at);
}

// A flood is 1000 bytes handed out since the last release; a read under 100 bytes is quiet.
INSTANTIATE_TEST_SUITE_P(
    Reads, FloodMemoryReleaseTest,
    ::testing::ValuesIn(std::vector<ReleaseCase>{
        {"AQuietReadAfterAFloodReleasesOnce", {600, 600, 50, 50, 0}, {2}},
        {"AnEmptyReadEndsAFlood", {2000, 0, 0}, {1}},
        {"AFloodThatGoesOnKeepsItsMemory", {500, 500, 500, 500, 500}, {}},
        {"LessThanAFloodKeepsItsMemory", {300, 300, 50, 0}, {}},
        {"SteadyQuietOutputReleasesOncePerFloodsWorth", std::vector<std::uint64_t>(40, 60), {16, 33}},
        {"ASecondFloodReleasesAgain", {1500, 0, 0, 1200, 10}, {1, 4}},
    }),
    [](const auto& tested) { return tested.param.name; });

TEST(PipelineMemoryRelease, AReadThatEndsAFloodReleasesOnce) {
    int released = 0;
    PipelineSettings settings;
    settings.stream.max_wait = 20ms;
    settings.memory = MemoryReleaseSettings{256 * 1024, [&] { ++released; }};
    const auto pipeline = TerminalOutputPipeline::start(settings);
    pipeline->open();
    // A mebibyte in reads of 64 KiB, each a full batch that leaves at once, all handed out by one read.
    // (Smaller reads would gather in a batch that the flush thread may hand on in parts when the machine is
    // slow, leaving the last part still waiting in the pipeline when the test reads.)
    const std::string piece(64 * 1024, 'y');
    for (int i = 0; i < 16; ++i)
        pipeline->on_data("flooded", "ws", piece);
    std::uint64_t handed = 0;
    for (const auto& event : pipeline->read_batch())
        handed += data_bytes_of(event);
    EXPECT_EQ(handed, 1u << 20);
    EXPECT_EQ(released, 0);
    // The next read finds nothing: the flood is over.
    EXPECT_TRUE(pipeline->read_batch().empty());
    EXPECT_EQ(released, 1);
    // Small output afterwards, and idle reads, release nothing more.
    pipeline->on_data("quiet", "ws", "a line\r\n");
    (void)pipeline->read_frames();
    (void)pipeline->read_frames();
    EXPECT_EQ(released, 1);
}

// Three terminals flood the pipeline from threads of their own, as their readers do, while a reader that
// keeps falling behind takes the page's frames; the queue keeps each terminal's newest 8 MiB. Once output
// stops, the quiet read hands what the flood used back: resident memory falls near where it was before.
TEST(PipelineMemoryRelease, AFloodsMemoryGoesBackToTheSystemOnceOutputIsQuiet) {
    PipelineSettings settings;
    settings.stream.max_wait = 20ms;
    const auto pipeline = TerminalOutputPipeline::start(settings);
    pipeline->open();
    const double before = resident_mib();
    std::atomic<bool> flooding{true};
    std::atomic<double> peak{before};
    std::thread reader([&] {
        while (flooding) {
            (void)pipeline->read_frames();
            peak = std::max(peak.load(), resident_mib());
            std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<std::thread> terminals;
    for (int t = 0; t < 3; ++t) {
        terminals.emplace_back([&, t] {
            std::string read(4096, static_cast<char>('a' + t));
            for (int i = 0; i < 8192; ++i) {
                read[static_cast<std::size_t>(i) % read.size()] = '\n';
                pipeline->on_data("flooded-" + std::to_string(t), "ws", read);
            }
        });
    }
    for (auto& terminal : terminals)
        terminal.join();
    peak = std::max(peak.load(), resident_mib());
    flooding = false;
    reader.join();
    while (!pipeline->read_batch().empty()) {
    }
    const double after = resident_mib();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the flood ran, but a sanitizer's allocator keeps memory its own way";
#endif
    EXPECT_LT(after - before, (peak - before) / 4)
        << "resident MiB before " << before << ", at the peak " << peak << ", after " << after;
}

}  // namespace
}  // namespace travik::terminal_io
