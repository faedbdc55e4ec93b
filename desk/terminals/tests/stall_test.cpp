// A reader that stops reading: the page's process is stopped while one terminal floods and another prints
// small lines. The shell's memory must stay within what the pipeline keeps per terminal (its queue budget
// and its replay backlog), and once the reader comes back the small lines are all there while the flood
// goes on from what was kept.
//
// The stall lasts TRAVIK_STALL_SECONDS (20 by default, which shows the bound in a test run; longer stalls
// are for measuring by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "terminal_harness.h"
#include "travik/terminals/commands.h"

namespace travik::terminals {
namespace {

using nlohmann::json;
using testing::TerminalHarness;

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int stall_seconds() {
    const char* configured = std::getenv("TRAVIK_STALL_SECONDS");
    const int seconds = configured != nullptr ? std::atoi(configured) : 0;
    return seconds > 0 ? seconds : 20;
}

// One terminal's frames as the page would put them together.
struct Received {
    std::string text;
    // Runs of contiguous output: a new one starts where output was dropped while nobody read.
    std::vector<std::string> runs;
    std::uint64_t first_offset = 0;
    std::uint64_t next_offset = 0;
    bool started = false;

    void add(const json& frame) {
        const std::uint64_t offset = frame["offset"];
        if (!started) {
            started = true;
            first_offset = offset;
            runs.emplace_back();
        } else if (offset != next_offset) {
            EXPECT_GT(offset, next_offset) << "output came back that was handed out before";
            runs.emplace_back();
        }
        const std::string data = frame["data"];
        text += data;
        runs.back() += data;
        next_offset = offset + data.size();
    }
};

TEST(StalledReader, KeepsTheShellWithinTheBudgetAndTheSmallLinesWhole) {
    TerminalHarness harness;
    TerminalRuntime& runtime = *harness.runtime;
    terminal_stream_open(runtime);
    const std::string line = "flooding the terminal with one line of text after another";
    const std::string flood =
        harness.spawn(TerminalHarness::shell_request("flood", "exec yes '" + line + "'"))["id"];
    const std::string lines = harness.spawn(TerminalHarness::shell_request(
        "lines", "i=0; while :; do i=$((i+1)); echo \"line $i\"; sleep 0.01; done"))["id"];

    std::map<std::string, Received> received;
    const auto read_once = [&] {
        for (const auto& frame : json::parse(terminal_stream_read(runtime))) {
            if (frame["kind"] == "data")
                received[frame["terminalId"]].add(frame);
        }
    };
    // Both are under way before the reader stops.
    ASSERT_TRUE(testing::eventually([&] {
        read_once();
        return received[flood].text.size() > 100'000 &&
               received[lines].text.find("line 3\r\n") != std::string::npos;
    }));

    const long before = resident_kib();
    long peak = before;
    const auto stalled_until = std::chrono::steady_clock::now() + std::chrono::seconds(stall_seconds());
    while (std::chrono::steady_clock::now() < stalled_until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peak = std::max(peak, resident_kib());
    }
    // What the lines terminal had printed by the end of the stall.
    const std::string printed = runtime.backlog(lines).data;
    const auto last = printed.rfind("line ");
    ASSERT_NE(last, std::string::npos);
    const std::string last_line = printed.substr(last, printed.find('\r', last) - last);

    // The reader comes back.
    ASSERT_TRUE(testing::eventually([&] {
        read_once();
        return received[lines].text.find(last_line + "\r\n") != std::string::npos;
    }));

    const long budget_kib = (8'388'608 + 400'000) / 1024;
    std::printf(
        "stalled for %d s: resident memory grew by %ld KiB at most (%ld KiB before); the flood's queue "
        "budget and backlog are %ld KiB\n",
        stall_seconds(), peak - before, before, budget_kib);
    // The flood keeps at most its budget queued and its backlog, and the small lines add little; the
    // allocator holds on to some of what the queue let go of, for the next reads to reuse. Before the pull
    // stream held its text in shared chunks, small lines queued behind a flood grew by tens of kilobytes
    // each, which this bound catches within seconds.
    EXPECT_LT(peak - before, 3 * budget_kib) << "the stalled reader made the shell grow";

    // Every small line arrived, in order, with nothing missing.
    const Received& small = received[lines];
    EXPECT_EQ(small.first_offset, 0u);
    EXPECT_EQ(small.runs.size(), 1u);
    int expected = 1;
    for (std::size_t at = small.text.find("line "); at != std::string::npos;
         at = small.text.find("line ", at + 1)) {
        const int number = std::atoi(small.text.c_str() + at + 5);
        ASSERT_EQ(number, expected) << "a small line went missing";
        ++expected;
    }
    EXPECT_GT(expected, 100);

    // The flood lost what did not fit while nobody read (the reader may also fall that far behind it later,
    // since it prints faster than this test reads), and went on whole from each such place: within every
    // run of contiguous output, each line after the first cut one is the flood's line.
    const Received& flooded = received[flood];
    const std::string whole = line + "\r\n";
    std::size_t checked = 0;
    for (const auto& run : flooded.runs) {
        const auto first = run.find('\n');
        if (first == std::string::npos)
            continue;
        std::size_t at = first + 1;
        for (; at + whole.size() <= run.size(); at += whole.size()) {
            ASSERT_EQ(run.compare(at, whole.size(), whole), 0) << "the flood's output arrived changed";
            ++checked;
        }
        EXPECT_EQ(whole.compare(0, run.size() - at, run, at), 0) << "the flood's output arrived changed";
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GE(flooded.runs.size(), 2u) << "nothing of the flood was dropped while nobody read";
}

}  // namespace
}  // namespace travik::terminals
