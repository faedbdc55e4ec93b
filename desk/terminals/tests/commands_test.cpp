// The web UI's terminal commands: the stream read in a loop as the page reads it, and the refusals of
// resize, input and backlog with their texts.
#include "travik/terminals/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "terminal_harness.h"

namespace travik::terminals {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::TerminalHarness;

// What a page call settled with.
struct Settled {
    // Guards value, because in the threaded test a reply is settled on a thread the runner started
    // while get() reads it on the test's own thread.
    std::mutex mutex;
    // Empty until the reply is called; emplace replaces any earlier pair, so a second settlement
    // would overwrite the first and only the last is kept.
    std::optional<std::pair<bool, json>> value;

    // The Reply captures this object by pointer, so a Settled must outlive every thread that may
    // still call it; the threaded test joins its threads before reading any result.
    commands::Reply reply() {
        return commands::Reply([this](bool ok, json answer) {
            std::lock_guard lock(mutex);
            value.emplace(ok, std::move(answer));
        });
    }
    // Returns a copy taken under the lock; an empty optional means the command has not settled
    // yet.
    std::optional<std::pair<bool, json>> get() {
        std::lock_guard lock(mutex);
        return value;
    }
};

// ---- The stream -------------------------------------------------------------------------------------

// Reads as the page does until the terminal's removal frame arrives (or the patience runs out), keeping
// the terminal's frames.
std::vector<json> read_until_removed(TerminalRuntime& runtime, const std::string& id,
                                     std::string* texts = nullptr) {
    // Collects only the frames whose terminalId is the given id; frames of other terminals in the
    // same batch are skipped.
    std::vector<json> frames;
    // The deadline is checked only between reads, so a read that waits can carry the loop past it
    // once before it gives up.
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each read answers a JSON array of frames as text; an idle read answers "[]", so the loop
        // keeps reading until a matching removal frame or the deadline.
        const std::string text = terminal_stream_read(runtime);
        // The raw text is kept so a caller can check the exact serialisation, member order
        // included, and not just the parsed frames.
        if (texts != nullptr)
            *texts += text;
        for (auto& frame : json::parse(text)) {
            if (frame["terminalId"] != id)
                continue;
            frames.push_back(frame);
            // Returning at the removal drops any later frames of the same batch; the removal is
            // the last frame the callers expect for a terminal.
            if (frame["kind"] == "removed")
                return frames;
        }
    }
    // ADD_FAILURE rather than an assertion, so the frames that did arrive still go back and the
    // caller's own checks say what was missing.
    ADD_FAILURE() << "the removal frame never came";
    return frames;
}

TEST(TerminalCommands, TheStreamDeliversDataInOrderThenTheExitThenTheRemoval) {
    TerminalHarness harness;
    TerminalRuntime& runtime = *harness.runtime;
    // Offsets count UTF-8 bytes, so "one ✓\r\n" moves the offset by 9: four bytes for "one ",
    // three for the check mark and two for the line end.
    EXPECT_EQ(terminal_stream_open(runtime), (json{{"offsetUnit", "utf8-bytes"}}));
    // The script stops at `read line` until input arrives, so the typed "go" is echoed between the
    // first line and the 100000 z's, and the order of the text below is fixed.
    const std::string id = harness.spawn(TerminalHarness::shell_request(
        "talker",
        "printf 'one ✓\\n'; read line; head -c 100000 /dev/zero | tr '\\000' z; printf 'two\\n'; exit 3"))
                               ["id"];
    // Writing only after "one" is in the backlog places the echo of "go" after that line in the
    // output.
    ASSERT_TRUE(eventually([&] { return runtime.backlog(id).data.find("one") != std::string::npos; }));
    runtime.write_to_terminal(id, "go\r");

    std::string texts;
    const auto frames = read_until_removed(runtime, id, &texts);
    // At least one data frame, then the exit and the removal.
    ASSERT_GE(frames.size(), 3u);
    std::string text;
    std::uint64_t next = 0;
    std::size_t index = 0;
    // Data frames come first; the loop stops at the first frame of another kind and leaves index
    // on it.
    for (; index < frames.size() && frames[index]["kind"] == "data"; ++index) {
        const auto& frame = frames[index];
        EXPECT_EQ(frame["workstationId"], "ws-1");
        // Each data frame starts where the previous one ended: a first frame of "one ✓\r\n" at 0
        // would put the next at 9.
        EXPECT_EQ(frame["offset"], next) << "data frames cover consecutive offsets";
        const std::string data = frame["data"];
        next += data.size();
        text += data;
    }
    // The terminal turns each "\n" into "\r\n", and the typed "go\r" comes back as "go\r\n".
    EXPECT_EQ(text, "one ✓\r\ngo\r\n" + std::string(100'000, 'z') + "two\r\n");
    // Exactly two frames follow the data, so nothing else of this terminal arrives between its
    // exit and its removal.
    ASSERT_EQ(frames.size(), index + 2);
    // The exit frame has no exit status among its members, only the offset where the output ended,
    // which the removal repeats.
    EXPECT_EQ(frames[index],
              (json{{"kind", "exited"}, {"terminalId", id}, {"workstationId", "ws-1"}, {"offset", next}}));
    EXPECT_EQ(frames[index + 1],
              (json{{"kind", "removed"}, {"terminalId", id}, {"workstationId", "ws-1"}, {"offset", next}}));
    // The page reads the members in the stream's order (the exit and the removal may come in two reads).
    for (const char* kind : {"exited", "removed"}) {
        // Doubled braces are literal braces in fmt; the text fixes the member order kind,
        // terminalId, workstationId, offset.
        const std::string frame = fmt::format(
            R"({{"kind":"{}","terminalId":"{}","workstationId":"ws-1","offset":{}}})", kind, id, next);
        EXPECT_NE(texts.find(frame), std::string::npos) << frame;
    }
    // Checked in the raw text so the first frame's member order, its offset 0 and the unescaped
    // check mark are all pinned down.
    EXPECT_NE(texts.find(R"({"kind":"data","terminalId":")" + id +
                         R"(","workstationId":"ws-1","offset":0,"data":"one ✓\r\n)"),
              std::string::npos);
    // After the exit the backlog is empty and ends where the output ended.
    EXPECT_EQ(terminal_backlog(runtime, json{{"terminalId", id}}).value(),
              (json{{"data", ""}, {"endOffset", next}}));
}

TEST(TerminalCommands, AnIdleStreamAnswersAnEmptyBatch) {
    // Without a core, the stream still answers: nothing here talks to it.
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    // Before it is opened the stream keeps nothing; afterwards an idle read ends empty after its wait.
    EXPECT_EQ(terminal_stream_read(*harness.runtime), "[]");
    terminal_stream_open(*harness.runtime);
    EXPECT_EQ(terminal_stream_read(*harness.runtime), "[]");
}

TEST(TerminalCommands, TheReadRunsOnABlockingThreadAndSaysWhenItCannot) {
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    std::vector<std::thread> threads;
    // The runner gets each blocking job; this one starts a thread per job and returns true to
    // accept it, and the threads are joined before any read result is checked.
    RuntimeTerminalCommands commands(harness.runtime, [&threads](std::function<void()> job) {
        threads.emplace_back(std::move(job));
        return true;
    });
    Settled opened;
    // Opening is read before any thread is joined, so it settles on the caller's thread without
    // going to the runner.
    commands.stream_open(opened.reply());
    EXPECT_EQ(opened.get(),
              std::make_optional(std::pair<bool, json>{true, json{{"offsetUnit", "utf8-bytes"}}}));
    Settled read;
    // This read goes to a runner thread and settles only once that thread has run.
    commands.stream_read(read.reply());
    // A page call that takes text gets the frames as the writer wrote them.
    std::string written;
    // A Reply given a second, text-taking callback receives the frames as written; the first
    // callback fails the test if the frames take the parsed route instead.
    commands.stream_read(commands::Reply([](bool, json) { ADD_FAILURE() << "the frames were parsed"; },
                                         [&written](std::string text) { written = std::move(text); }));
    // Both reads find no frames, so each thread returns after its wait with an empty batch.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(read.get(), std::make_optional(std::pair<bool, json>{true, json::array()}));
    EXPECT_EQ(written, "[]");

    // A runner that returns false refuses the job; the read then settles at once with a failure
    // and the message below.
    RuntimeTerminalCommands stopped(harness.runtime, [](std::function<void()>) { return false; });
    Settled refused;
    stopped.stream_read(refused.reply());
    EXPECT_EQ(
        refused.get(),
        std::make_optional(std::pair<bool, json>{
            false, {{"message", "the terminal stream reader stopped: no blocking thread is available"}}}));
}

// ---- Refusals ---------------------------------------------------------------------------------------

struct RefusalCase {
    // Used as the test's name in listings, so it may hold only letters, digits and underscores.
    std::string name;
    std::string command;  // "resize", "input" or "backlog"
    std::string argument;
    std::string message;  // empty: accepted
};

// Names the case in test listings (instead of dumping its bytes).
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, FailWithTheCommandsText) {
    const auto& c = GetParam();
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    // No runner is given: resize, input and backlog settle during the call itself, since the
    // result is read right after it with no thread to wait for.
    RuntimeTerminalCommands commands(harness.runtime, nullptr);
    Settled settled;
    // Parsed from text so a case can pass a payload that is not an object, such as a bare string
    // or null.
    const json argument = json::parse(c.argument);
    if (c.command == "resize") {
        commands.resize(argument, settled.reply());
    } else if (c.command == "input") {
        commands.input(argument, settled.reply());
    } else {
        commands.backlog(argument, settled.reply());
    }
    const auto result = settled.get();
    // The command must have settled by the time it returns.
    ASSERT_TRUE(result.has_value());
    // Accepted cases check only the flag; the dump names the answer when it fails.
    if (c.message.empty()) {
        EXPECT_TRUE(result->first) << result->second.dump();
    } else {
        EXPECT_EQ(*result, (std::pair<bool, json>{false, {{"message", c.message}}}));
    }
}

// Checks run in order: a terminalId string first (columns and rows of 0 without one still report
// the terminalId), then the type of columns before rows, then the range, so 0 by 0 reports
// columns. A non-integer, negative or non-number value gives the "positive" text; 0 or 65536 gives
// the dimension text with the value. Unknown terminals are accepted, and 65535 by 1 is within
// range.
INSTANTIATE_TEST_SUITE_P(
    Commands, Refusals,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"ResizeColumnsZero", "resize", R"({"terminalId":"t","columns":0,"rows":24})",
         "columns=0 is not a terminal dimension"},
        {"ResizeRowsTooLarge", "resize", R"({"terminalId":"t","columns":80,"rows":65536})",
         "rows=65536 is not a terminal dimension"},
        {"ResizeColumnsNegative", "resize", R"({"terminalId":"t","columns":-3,"rows":24})",
         "the resize needs a positive columns"},
        {"ResizeColumnsFraction", "resize", R"({"terminalId":"t","columns":80.5,"rows":24})",
         "the resize needs a positive columns"},
        {"ResizeColumnsText", "resize", R"({"terminalId":"t","columns":"80","rows":24})",
         "the resize needs a positive columns"},
        {"ResizeRowsMissing", "resize", R"({"terminalId":"t","columns":80})",
         "the resize needs a positive rows"},
        {"ResizeColumnsBeforeRows", "resize", R"({"terminalId":"t","columns":0,"rows":0})",
         "columns=0 is not a terminal dimension"},
        {"ResizeWithoutTerminal", "resize", R"({"columns":0,"rows":0})", "the request needs a terminalId"},
        {"ResizeTerminalNumber", "resize", R"({"terminalId":5,"columns":80,"rows":24})",
         "the request needs a terminalId"},
        {"ResizeUnknownTerminal", "resize", R"({"terminalId":"terminal-9","columns":65535,"rows":1})", ""},
        {"InputDataNumber", "input", R"({"terminalId":"t","data":5})", "terminal:input needs a data string"},
        {"InputPayloadText", "input", R"("hello")", "the request needs a terminalId"},
        {"InputUnknownTerminal", "input", R"({"terminalId":"terminal-9","data":"x"})", ""},
        {"BacklogWithoutTerminal", "backlog", "null", "the request needs a terminalId"},
        {"BacklogUnknownTerminal", "backlog", R"({"terminalId":"terminal-9"})", ""},
    }),
    [](const auto& tested) { return tested.param.name; });

// A terminal that does not exist is not an error: its backlog is empty and ends at offset 0.
TEST(TerminalCommands, BacklogOfAnUnknownTerminalIsEmpty) {
    TerminalHarness harness(TerminalHarness::Options{.start_core = false});
    EXPECT_EQ(terminal_backlog(*harness.runtime, json{{"terminalId", "terminal-9"}}).value(),
              (json{{"data", ""}, {"endOffset", 0}}));
}

TEST(TerminalCommands, TheListFiltersOnlyByAWorkstationText) {
    TerminalHarness harness;
    // Two terminals in different workstations, so a filter that works leaves exactly one.
    harness.spawn(TerminalHarness::shell_request("a", "exec sleep 600", "w1"));
    harness.spawn(TerminalHarness::shell_request("b", "exec sleep 600", "w2"));
    // Null, a numeric workstationId, an empty object and a bare string all leave the list
    // unfiltered at two; only a string workstationId member filters.
    for (const char* request : {"null", R"({"workstationId":7})", R"({})", R"("w1")"})
        EXPECT_EQ(terminal_list(*harness.runtime, json::parse(request)).size(), 2u) << request;
    const json filtered = terminal_list(*harness.runtime, json{{"workstationId", "w2"}});
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0]["name"], "b");
    // A workstation without terminals gives an empty array, not an error.
    EXPECT_EQ(terminal_list(*harness.runtime, json{{"workstationId", "none"}}), json::array());
}

}  // namespace
}  // namespace travik::terminals
