#include "travik/terminal_io/framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::terminal_io {
namespace {

struct FrameCase {
    std::string name;
    OutgoingTerminalEvent event;
    std::string json;
};

void PrintTo(const FrameCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, AreWrittenWithTheirMembersInOrder) {
    EXPECT_EQ(frames_json({GetParam().event}), "[" + GetParam().json + "]");
}

// The separator case ends with U+2027 to show that a neighbouring character is left as it is. The
// long-text case puts a quote after 20 plain bytes and a control byte after 9 more, so escapes
// well into a long string are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Frames,
    testing::ValuesIn(std::vector<FrameCase>{
        {"data", DataEvent{"terminal-1", "hi", "ws-1", 42},
         R"({"kind":"data","terminalId":"terminal-1","workstationId":"ws-1","offset":42,"data":"hi"})"},
        {"data_without_workstation", DataEvent{"terminal-1", "x", std::nullopt, 0},
         R"({"kind":"data","terminalId":"terminal-1","offset":0,"data":"x"})"},
        {"control_characters_and_unicode", DataEvent{"t", "\x1b[31m\"ü\"\\\r\n\t\a✓", std::nullopt, 7},
         R"({"kind":"data","terminalId":"t","offset":7,"data":"\u001b[31m\"ü\"\\\r\n\t\u0007✓"})"},
        {"line_and_paragraph_separators", DataEvent{"t", "a\u2028b\u2029c\u2027", std::nullopt, 0},
         "{\"kind\":\"data\",\"terminalId\":\"t\",\"offset\":0,\"data\":\"a\\u2028b\\u2029c\u2027\"}"},
        {"long_text_with_escapes_past_the_fast_path",
         DataEvent{"t", std::string(20, 'x') + "\"" + std::string(9, 'y') + "\x01", std::nullopt, 0},
         "{\"kind\":\"data\",\"terminalId\":\"t\",\"offset\":0,\"data\":\"" + std::string(20, 'x') + "\\\"" +
             std::string(9, 'y') + "\\u0001\"}"},
        {"exited", ExitedEvent{"terminal-2", "ws", 100},
         R"({"kind":"exited","terminalId":"terminal-2","workstationId":"ws","offset":100})"},
        {"removed", RemovedEvent{"terminal-2", std::nullopt, 103},
         R"({"kind":"removed","terminalId":"terminal-2","offset":103})"},
    }),
    [](const auto& test_info) { return test_info.param.name; });

TEST(Frames, TextSpreadOverChunksIsWrittenWhole) {
    SharedText text;
    for (const char* chunk : {"ab\"", "", "c\n", "✓"})
        text.append(std::make_shared<const std::string>(chunk));
    // The chunks hold ab", an empty chunk, c with a newline, and a check mark; dropping one byte
    // removes the a, and the empty chunk adds nothing to the written text.
    text.drop_front(1);
    EXPECT_EQ(frames_json({DataEvent{"t", text, std::nullopt, 1}}),
              R"([{"kind":"data","terminalId":"t","offset":1,"data":"b\"c\n✓"}])");
}

TEST(Frames, ABatchIsOneArray) {
    // An empty batch is still written as an array.
    EXPECT_EQ(frames_json({}), "[]");
    EXPECT_EQ(
        frames_json({ExitedEvent{"a", std::nullopt, 1}, RemovedEvent{"a", std::nullopt, 1}}),
        R"([{"kind":"exited","terminalId":"a","offset":1},{"kind":"removed","terminalId":"a","offset":1}])");
}

}  // namespace
}  // namespace travik::terminal_io
