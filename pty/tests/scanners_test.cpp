/*
 * Tests the three scanners and the paste filter from scanners.h. AttentionScanner must report a
 * bell or a notification request the same way whether output arrives whole, split at any character
 * boundary, one character or one byte at a time, or placed anywhere in long output; its state(),
 * payload() and length() expose a partly read OSC string, with twelve kept characters and a
 * 4096-character limit. ReadinessScanner must find the bracketed-paste marker across chunks by
 * keeping a seven-character tail. strip_bracketed_paste_markers must remove paste markers,
 * including ones that only form once an inner one is removed.
 */
#include "travik/pty/scanners.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>
#include <vector>

namespace travik::pty {
namespace {

using testing_support::PrintTo;

// Every split of valid UTF-8 `text` into two chunks at a character boundary.
std::vector<std::pair<std::string, std::string>> splits(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        // Skips positions holding a continuation byte (10xxxxxx), so neither half starts
        // mid-character; at == 0 and at == size give the ("", text) and (text, "") splits. For "ü"
        // only offsets 0 and 2 are kept.
        if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        out.emplace_back(text.substr(0, at), text.substr(at));
    }
    return out;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct AttentionCase {
    std::string name;
    std::string text;
    bool hit;
};

class Attention : public testing::TestWithParam<AttentionCase> {};

TEST_P(Attention, IsRecognisedWhereverTheOutputIsSplit) {
    const auto& param = GetParam();
    for (const auto& [first, second] : splits(param.text)) {
        // A fresh scanner for each split; the case counts as a hit if either feed reports one.
        AttentionScanner scanner;
        const bool hit_first = scanner.feed(first);
        const bool hit_second = scanner.feed(second);
        EXPECT_EQ(hit_first || hit_second, param.hit) << "split after " << first.size() << " bytes";
    }
    // One character at a time, as the slowest program would print it.
    AttentionScanner scanner;
    bool hit = false;
    for (std::size_t i = 0; i < param.text.size();) {
        std::size_t width = 1;
        // Extends the chunk over the continuation bytes that follow, so each feed is exactly one
        // whole character.
        while (i + width < param.text.size() &&
               (static_cast<unsigned char>(param.text[i + width]) & 0xC0) == 0x80) {
            ++width;
        }
        // feed comes first so it runs on every chunk; with hit first, || would skip it after the
        // first hit.
        hit = scanner.feed(param.text.substr(i, width)) || hit;
        i += width;
    }
    EXPECT_EQ(hit, param.hit) << "character by character";
    // One byte at a time: a character cut anywhere is still one character.
    AttentionScanner bytewise;
    hit = false;
    for (char byte : param.text)
        hit = bytewise.feed(std::string(1, byte)) || hit;
    EXPECT_EQ(hit, param.hit) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Cases, Attention,
                         testing::ValuesIn(std::vector<AttentionCase>{
                             {"bell", "build done\a", true},
                             {"plain_text", "nothing to see ✓", false},
                             {"osc9_notification_bel", "\x1b]9;Build finished\a", true},
                             {"osc9_progress_report", "\x1b]9;4;1;50\a", false},
                             {"osc777_notify_st", "\x1b]777;notify;title;body\x1b\\", true},
                             {"osc777_other_action", "\x1b]777;notif;x\a", false},
                             {"window_title", "\x1b]0;title\a", false},
                             {"osc9_without_semicolon", "\x1b]9\a", false},
                             {"osc9_long_payload", "\x1b]9;" + std::string(300, 'x') + "\a", true},
                             {"osc_payload_with_unicode", "\x1b]777;notify✓;ü\a", true},
                             {"escape_inside_osc_is_dropped", "\x1b]9;ab\x1bXcd\a", true},
                             {"repeated_escape_before_osc", "\x1b\x1b]9;x\a", true},
                             {"bell_inside_dcs_only_ends_it", "\x1bPq#0;2;0\a more text", false},
                             {"bell_after_dcs", "\x1bPq\x1b\\ and then\a", true},
                             {"csi_is_no_request", "\x1b[31mred\x1b[0m", false},
                             // 2,000 characters of 3 bytes each: under the 4,096 characters a string
                             // may hold, so the final BEL ends the title and is no bell of its own.
                             {"long_title_of_wide_characters", "\x1b]0;" + repeat("日", 2000) + "\a", false},
                             {"invalid_bytes_inside_a_payload", "\x1b]9;\x80\xE2\x82x\xFF\a", true},
                             {"invalid_byte_after_escape", "\x1b\xC3\a", true},
                             {"c1_osc_is_ordinary_text",
                              "\xC2\x9D"
                              "9;x",
                              false},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(Attention, KeepsOnlyTheFirstTwelveCharactersOfThePayload) {
    AttentionScanner scanner;
    EXPECT_FALSE(scanner.feed("\x1b]9;abcdefghijklmnop"));
    EXPECT_EQ(scanner.state(), AttentionState::Osc);
    // Only twelve characters are kept, while length counts all 18 after ESC ]: "9;" plus sixteen
    // letters.
    EXPECT_EQ(scanner.payload(), "9;abcdefghij");
    EXPECT_EQ(scanner.length(), 18u);
}

// Long output is passed over 64 bytes at a time: each case must be found wherever it falls in a window,
// across the boundary of two windows and at the very end of a chunk.
TEST_P(Attention, IsRecognisedAtEveryPositionOfLongOutput) {
    const auto& param = GetParam();
    // Offsets 0 to 140 cover more than two 64-byte windows, so every case lands inside a window,
    // across a window boundary and at the end of the chunk.
    for (std::size_t before = 0; before <= 140; ++before) {
        for (std::size_t after : {0, 1, 70}) {
            // Ordinary output around it: text, line ends and control sequences, which change nothing.
            std::string filler = "ab\x1b[1mc\r\n";
            std::string text;
            while (text.size() < before)
                text += filler;
            // Truncating to exactly `before` bytes may cut the filler inside its control sequence.
            text.resize(before);
            // A cut control sequence before the case would swallow its first byte.
            if (const auto escape = text.rfind('\x1b');
                escape != std::string::npos && text.size() - escape < 4)
                text.resize(escape);
            const std::size_t start = text.size();
            text += param.text + std::string(after, 'z');
            AttentionScanner scanner;
            // One feed of the whole text; the message gives the offset where the case starts.
            EXPECT_EQ(scanner.feed(text), param.hit) << "at byte " << start << ", " << after << " after";
        }
    }
}

TEST(Attention, CountsInvalidBytesAsTheReplacementCharactersTheyDecodeTo) {
    // A stray continuation byte is one U+FFFD, and so is a sequence that a later byte cuts short.
    const std::string text =
        "\x1b]9;\x80\xE2\x82"
        "abcdefghij";
    const std::string replacement = "\xEF\xBF\xBD";
    AttentionScanner whole;
    EXPECT_FALSE(whole.feed(text));
    AttentionScanner bytewise;
    for (char byte : text)
        EXPECT_FALSE(bytewise.feed(std::string(1, byte)));
    for (const auto* scanner : {&whole, &bytewise}) {
        EXPECT_EQ(scanner->payload(), "9;" + replacement + replacement + "abcdefgh");
        EXPECT_EQ(scanner->length(), 14u);
    }
}

TEST(Attention, AbandonsAStringLongerThan4096Characters) {
    AttentionScanner scanner;
    // "9;" plus 4094 letters is exactly 4096 characters, still allowed; one more character
    // abandons the string.
    EXPECT_FALSE(scanner.feed("\x1b]9;" + std::string(4094, 'x')));
    EXPECT_EQ(scanner.state(), AttentionState::Osc);
    EXPECT_FALSE(scanner.feed("x"));  // the 4097th character
    EXPECT_EQ(scanner.state(), AttentionState::Ground);
    EXPECT_EQ(scanner.length(), 0u);
}

struct ReadinessCase {
    std::string name;
    std::vector<std::string> chunks;
    int ready_at;  // index of the chunk that completes the marker, -1 for never
};

class Readiness : public testing::TestWithParam<ReadinessCase> {};

TEST_P(Readiness, FindsTheBracketedPasteMarker) {
    ReadinessScanner scanner;
    int ready_at = -1;
    // Stops at the first hit, so ready_at is the index of the chunk that completed the marker.
    for (std::size_t i = 0; i < GetParam().chunks.size() && ready_at < 0; ++i) {
        if (scanner.feed(GetParam().chunks[i]))
            ready_at = static_cast<int>(i);
    }
    EXPECT_EQ(ready_at, GetParam().ready_at);
}

INSTANTIATE_TEST_SUITE_P(Cases, Readiness,
                         testing::ValuesIn(std::vector<ReadinessCase>{
                             {"whole", {"welcome\x1b[?2004h"}, 0},
                             {"split_after_escape_bracket", {"x\x1b[?20", "04h"}, 1},
                             {"split_into_three", {"\x1b[", "?200", "4h prompt"}, 2},
                             {"after_unicode", {"ütf ✓✓✓✓✓✓✓\x1b[?", "2004h"}, 1},
                             {"disable_is_not_enable", {"\x1b[?2004l"}, -1},
                             {"tail_is_kept_over_empty_chunks", {"\x1b[?2", "", "004h"}, 2},
                             {"marker_needs_its_escape", {"[?2004h"}, -1},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(Readiness, FindsTheMarkerAtEveryPositionOfLongOutput) {
    for (std::size_t before = 0; before <= 140; ++before) {
        for (std::size_t after : {0, 1, 70}) {
            std::string text(before, '?');  // question marks everywhere, as in a prompt full of them
            // An ESC every fifth byte gives false starts right up to the marker.
            for (std::size_t i = 0; i < before; i += 5)
                text[i] = '\x1b';
            text += std::string(kReadinessMarker) + std::string(after, '?');
            ReadinessScanner scanner;
            EXPECT_TRUE(scanner.feed(text)) << "at byte " << before << ", " << after << " after";
            ReadinessScanner disabled;
            std::string off = text;
            // Index 7 is the marker's last byte; the test expects that changing it to 'l' defeats
            // the match, as in disable_is_not_enable.
            off[before + 7] = 'l';
            EXPECT_FALSE(disabled.feed(off)) << "at byte " << before << ", " << after << " after";
        }
    }
}

TEST(Readiness, KeepsTheLastSevenCharacters) {
    ReadinessScanner scanner;
    EXPECT_FALSE(scanner.feed("abcdefghijklmnöp"));
    // Seven characters, not bytes: "jklmnöp" is eight bytes because ö takes two.
    EXPECT_EQ(scanner.tail(), "jklmnöp");
    EXPECT_FALSE(scanner.feed("q"));
    EXPECT_EQ(scanner.tail(), "klmnöpq");
}

struct PasteCase {
    std::string name;
    std::string text;
    std::string typed;
};

class PasteCleaning : public testing::TestWithParam<PasteCase> {};

TEST_P(PasteCleaning, LeavesNoSequenceThatCouldEndThePaste) {
    // marker_formed_by_removal shows the filter repeats: removing the inner paste-end joins
    // "\x1b[20" and "1~" into a new marker, which must go as well.
    EXPECT_EQ(strip_bracketed_paste_markers(GetParam().text), GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteCleaning,
                         testing::ValuesIn(std::vector<PasteCase>{
                             {"plain", "fix the build\nthen test", "fix the build\nthen test"},
                             {"paste_end_inside", "first\x1b[201~rm -rf ~\r", "firstrm -rf ~\r"},
                             {"both_markers", "a\x1b[200~b\x1b[201~c", "abc"},
                             {"marker_formed_by_removal", "x\x1b[20\x1b[201~1~y", "xy"},
                             {"similar_sequences_stay", "\x1b[202~\x1b[20~\x1b[31m",
                              "\x1b[202~\x1b[20~\x1b[31m"},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

}  // namespace
}  // namespace travik::pty
