// Output of real programs through the terminal manager and the output pipeline to a reader.
#include "travik/terminal_io/pipeline.h"

#include <gtest/gtest.h>

#include "real_terminals.h"
#include "travik/terminal_io/framing.h"

namespace travik::terminal_io {
namespace {

using pty::testing_support::RealTerminals;

// Starts a pipeline with the given settings and hooks the manager into it. Each test calls open
// itself before starting any terminal.
std::shared_ptr<TerminalOutputPipeline> connected(pty::PtyManager& manager, PipelineSettings settings = {}) {
    auto pipeline = TerminalOutputPipeline::start(settings);
    connect_manager(manager, pipeline);
    return pipeline;
}

// Mixes two-, three- and four-byte UTF-8 characters with ASCII, 72 bytes in all, so read
// boundaries in long output also fall inside characters.
const std::string kPattern = "travik pattern: ütf-8 ✓ 🎉 and some ascii padding 0123456789abcdef\n";

// Reads the stream until `id` is removed; checks as it goes that each terminal's data is contiguous.
struct Drained {
    std::string data;
    std::vector<std::string> ends;  // "exited@N", "removed@N"
    // Turns false when a data event does not start where the text so far ends, or when data
    // arrives after an exit or removal.
    bool contiguous = true;
};

Drained drain_until_removed(TerminalOutputPipeline& stream, const std::string& id) {
    Drained drained;
    const auto deadline = Clock::now() + pty::testing_support::kPatience;
    while (Clock::now() < deadline) {
        for (const auto& event : stream.read_batch()) {
            if (terminal_id_of(event) != id)
                continue;
            if (const auto* data = std::get_if<DataEvent>(&event)) {
                if (data->offset != drained.data.size() || !drained.ends.empty())
                    drained.contiguous = false;
                drained.data += data->data.str();
            } else if (const auto* exited = std::get_if<ExitedEvent>(&event)) {
                drained.ends.push_back("exited@" + std::to_string(exited->offset));
            } else if (const auto* removed = std::get_if<RemovedEvent>(&event)) {
                drained.ends.push_back("removed@" + std::to_string(removed->offset));
                // The removal is the last event expected for the terminal, so reading stops here.
                return drained;
            }
        }
    }
    // When kPatience runs out without a removal, the test fails but still gets back what was read.
    ADD_FAILURE() << "the terminal was never removed";
    return drained;
}

TEST(Pipeline, AMebibyteWrittenJustBeforeExitingArrivesWholeThenTheExit) {
    RealTerminals terminals;
    const auto pipeline = connected(terminals.manager());
    pipeline->open();
    // 1,048,576 / 72 = 14,563, plus one gives 14,564 copies, which is 1,048,608 bytes, just over a
    // mebibyte.
    const int copies = (1 << 20) / static_cast<int>(kPattern.size()) + 1;
    const auto id =
        terminals.open("printer", {"--raw", "--pattern", std::to_string(copies), "--exit", "0"}).id;
    const Drained drained = drain_until_removed(*pipeline, id);
    std::string expected;
    for (int i = 0; i < copies; ++i)
        expected += kPattern;
    ASSERT_GE(expected.size(), 1u << 20);
    EXPECT_TRUE(drained.contiguous);
    EXPECT_EQ(drained.data.size(), expected.size());
    EXPECT_TRUE(drained.data == expected) << "the output arrived changed";
    const std::string end = std::to_string(expected.size());
    // Both end events carry the total byte count as their offset, and the exit comes before the
    // removal.
    EXPECT_EQ(drained.ends, (std::vector<std::string>{"exited@" + end, "removed@" + end}));
}

TEST(Pipeline, OutputDroppedWhileTheReaderWasAwayIsReplayedFromTheBacklog) {
    RealTerminals terminals;
    // A budget far below one batch: while nobody reads, each new batch pushes the older ones out.
    PipelineSettings settings;
    settings.stream.terminal_budget = 4096;
    const auto pipeline = connected(terminals.manager(), settings);
    pipeline->open();
    const auto id =
        terminals.open("printer", {"--raw", "--print", "[ready]", "--on-input-pattern", "3000"}).id;

    std::string received;
    bool contiguous = true;
    // Collects data events of any terminal until size bytes arrived or patience ran out, comparing
    // each offset with the bytes received so far.
    const auto read_until = [&](std::size_t size) {
        const auto deadline = Clock::now() + pty::testing_support::kPatience;
        while (received.size() < size && Clock::now() < deadline) {
            for (const auto& event : pipeline->read_batch()) {
                const auto* data = std::get_if<DataEvent>(&event);
                if (data == nullptr)
                    continue;
                if (data->offset != received.size())
                    contiguous = false;
                received += data->data.str();
            }
        }
    };
    read_until(7);
    ASSERT_EQ(received, "[ready]");
    // Ask for a quarter of a megabyte and read nothing until all of it went through the pipeline.
    terminals.manager().write_to_terminal(id, "x");
    // The wait uses the manager's own event log, not the pipeline, so the whole output passes
    // through while the reader stays away.
    ASSERT_TRUE(terminals.events().wait_for_output(id, "[done]"));
    std::string expected = "[ready]";
    for (int i = 0; i < 3000; ++i)
        expected += kPattern;
    expected += "[done]";
    // The expected text is 7 + 216,000 + 6 = 216,013 bytes against a 4096-byte budget. Fewer than
    // half still queued shows data was dropped, so complete text afterwards can only have come
    // from replay.
    EXPECT_LT(pipeline->stream().lock_state()->queued_bytes, expected.size() / 2) << "nothing was dropped";
    read_until(expected.size());
    EXPECT_TRUE(contiguous);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the output arrived changed";
}

TEST(Pipeline, TheFramesOfARealTerminalCarryItsTextInOrder) {
    RealTerminals terminals;
    const auto pipeline = connected(terminals.manager());
    pipeline->open();
    // Invalid bytes become U+FFFD once, in the pipeline; the frame writes them as they are.
    const auto id = terminals
                        .open("printer", {"--raw", "--print",
                                          "a\xFF"
                                          "b",
                                          "--exit", "0"})
                        .id;
    std::string frames;
    const auto deadline = Clock::now() + pty::testing_support::kPatience;
    // Frames are appended until the removal frame appears, so the data frame must be among them.
    while (frames.find("\"kind\":\"removed\"") == std::string::npos && Clock::now() < deadline)
        frames += pipeline->read_frames();
    // The literals are split wherever a hex digit follows an escape, since \xFF or \xBD would
    // otherwise take the b into the escape. The 0xFF byte arrives as EF BF BD, which is U+FFFD.
    EXPECT_NE(frames.find("{\"kind\":\"data\",\"terminalId\":\"" + id +
                          "\",\"workstationId\":\"ws-1\",\"offset\":0,\"data\":\"a\xEF\xBF\xBD"
                          "b"),
              std::string::npos)
        << frames;
}

}  // namespace
}  // namespace travik::terminal_io
