// The terminal runtime's announcements: what the core hears of a terminal's first output, what reaches
// the web UI and from when, the kickoff time-out, and how messages are cleaned before they are typed.
#include "travik/terminals/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "terminal_harness.h"

namespace travik::terminals {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::TerminalHarness;

// ---- Message cleaning -------------------------------------------------------------------------------

struct CleaningCase {
    std::string name;
    std::string message;
    std::string cleaned;
};

// Names the case in test listings (instead of dumping its bytes).
std::ostream& operator<<(std::ostream& out, const CleaningCase& c) {
    return out << c.name;
}

class MessageCleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(MessageCleaning, TurnsEachRunOfControlCharactersIntoOneSpace) {
    EXPECT_EQ(clean_message(GetParam().message), GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(Runtime, MessageCleaning,
                         ::testing::ValuesIn(std::vector<CleaningCase>{
                             {"Empty", "", ""},
                             {"LineFeed", "\n", " "},
                             {"CarriageReturnAndLineFeed", "a\r\nb", "a b"},
                             {"TabsAtBothEnds", "\tx\t", " x "},
                             {"SpacesStay", "  two  spaces  ", "  two  spaces  "},
                             {"EscapeSequence", "\x1b[31mred\x1b[0m", " [31mred [0m"},
                             {"NulAndDelete",
                              std::string("a\0\x7f"
                                          "b",
                                          4),
                              "a b"},
                             {"C1Controls",
                              "a\xc2\x85\xc2\x9f"
                              "b",
                              "a b"},
                             {"MixedRun",
                              "a\x01\xc2\x80\n\x7f"
                              "b",
                              "a b"},
                             {"NoBreakSpaceIsText",
                              "a\xc2\xa0"
                              "b",
                              "a\xc2\xa0"
                              "b"},
                             {"OtherTextStays", "ünïcode ✓ 🎉", "ünïcode ✓ 🎉"},
                         }),
                         [](const auto& tested) { return tested.param.name; });

// ---- The startup mirror -----------------------------------------------------------------------------

std::string startup_text(const TerminalHarness& harness, const std::string& id) {
    std::string text;
    for (const auto& event : harness.core_events("terminal.startupOutput")) {
        if (event["terminalId"] == id)
            text += event["data"].get<std::string>();
    }
    return text;
}

bool core_saw_ready(const TerminalHarness& harness, const std::string& id) {
    for (const auto& event : harness.core_events("terminal.status")) {
        if (event["descriptor"]["id"] == id && event["descriptor"]["ready"] == true)
            return true;
    }
    return false;
}

TEST(Runtime, TheCoreHearsAtMostTheFirst16KiBOfOutput) {
    TerminalHarness harness;
    const std::string id = harness.spawn(TerminalHarness::shell_request(
        "loud", "head -c 20000 /dev/zero | tr '\\000' a; printf '\\033[?2004h'; exec sleep 600"))["id"];
    // Events reach the core in the order they were sent: once it has the ready status, it has every
    // earlier piece of output.
    ASSERT_TRUE(eventually([&] { return core_saw_ready(harness, id); }));
    EXPECT_EQ(startup_text(harness, id), std::string(16'384, 'a'));
}

struct MirrorCase {
    std::string name;
    std::string script;    // output, then the readiness marker
    std::string expected;  // all the core hears
};

void PrintTo(const MirrorCase& c, std::ostream* out) {
    *out << c.name;
}

class StartupMirror : public ::testing::TestWithParam<MirrorCase> {};

// The core reads the text the web UI reads: characters are whole, never replaced because a read or the
// limit fell inside them.
TEST_P(StartupMirror, GivesTheCoreWholeCharacters) {
    TerminalHarness harness;
    const std::string id = harness.spawn(TerminalHarness::shell_request(
        "mirror", GetParam().script + "; printf '\\033[?2004h'; exec sleep 600"))["id"];
    ASSERT_TRUE(eventually([&] { return core_saw_ready(harness, id); }));
    const std::string text = startup_text(harness, id);
    const std::string& expected = GetParam().expected;
    // The texts may be 16 KiB long: a failure names their sizes and their last bytes.
    const auto end_of = [](const std::string& s) {
        std::string shown;
        for (const char c : s.substr(s.size() - std::min<std::size_t>(s.size(), 12))) {
            const auto byte = static_cast<unsigned char>(c);
            shown += byte >= 0x20 && byte < 0x7f ? std::string(1, c) : fmt::format("\\x{:02X}", byte);
        }
        return shown;
    };
    EXPECT_TRUE(text == expected) << "the core heard " << text.size() << " bytes ending in \"" << end_of(text)
                                  << "\", not " << expected.size() << " ending in \"" << end_of(expected)
                                  << "\"";
}

INSTANTIATE_TEST_SUITE_P(Runtime, StartupMirror,
                         ::testing::ValuesIn(std::vector<MirrorCase>{
                             // The pause makes the terminal's reader take the two bytes of é in two reads.
                             {"ACharacterSplitBetweenReads", "printf 'caf\\303'; sleep 0.3; printf '\\251!'",
                              "caf\xC3\xA9!\x1b[?2004h"},
                             {"ACharacterCutByTheLimit",
                              "head -c 16383 /dev/zero | tr '\\000' a; printf '\\303\\251 more'",
                              std::string(16'383, 'a')},
                         }),
                         [](const auto& tested) { return tested.param.name; });

TEST(Runtime, TheCoreHearsNothingMoreOnceTheTerminalIsReady) {
    TerminalHarness harness;
    const std::string id = harness.spawn(
        TerminalHarness::shell_request("ready",
                                       "head -c 1000 /dev/zero | tr '\\000' b; printf '\\033[?2004h'; read "
                                       "line; echo AFTER; exec sleep 600"))["id"];
    ASSERT_TRUE(eventually([&] { return core_saw_ready(harness, id); }));
    harness.runtime->write_to_terminal(id, "go\r");
    ASSERT_TRUE(
        eventually([&] { return harness.runtime->backlog(id).data.find("AFTER") != std::string::npos; }));
    harness.runtime->kill_terminal(id);
    ASSERT_TRUE(eventually([&] { return !harness.core_events("terminal.removed").empty(); }));
    EXPECT_EQ(startup_text(harness, id).substr(0, 1000), std::string(1000, 'b'));
    EXPECT_EQ(startup_text(harness, id).find("AFTER"), std::string::npos);
    EXPECT_EQ(startup_text(harness, id).find("go"), std::string::npos);
}

// ---- The web UI emitter -----------------------------------------------------------------------------

TEST(Runtime, TheWebUiHearsStatusChangesFromTheFirstEmitterOn) {
    // Declared before the harness, so that they outlive its teardown's announcements.
    testing::Recorded<testing::UiEvent> first;
    testing::Recorded<testing::UiEvent> second;
    TerminalHarness harness;
    const std::string id = harness.spawn(TerminalHarness::shell_request("t", "exec sleep 600"))["id"];
    EXPECT_FALSE(harness.runtime->has_ui_emitter());
    EXPECT_FALSE(harness.runtime->install_ui_emitter(nullptr));
    EXPECT_TRUE(harness.runtime->install_ui_emitter([&first](const std::string& name, json payload) {
        first.add({name, std::move(payload)});
    }));
    EXPECT_FALSE(harness.runtime->install_ui_emitter([&second](const std::string& name, json payload) {
        second.add({name, std::move(payload)});
    }));
    EXPECT_TRUE(harness.runtime->has_ui_emitter());

    const auto running = harness.runtime->mark(id, MarkTransition::Busy, std::nullopt);
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(eventually([&] { return first.size() == 1; }));
    const auto event = first.get()[0];
    EXPECT_EQ(event.name, "terminal:status");
    EXPECT_EQ(event.payload, (json{{"descriptor", running->to_json()}}));
    EXPECT_EQ(second.size(), 0u);
    // The core heard both changes, the one before the emitter too, wrapped the same way.
    ASSERT_TRUE(eventually([&] { return harness.core_events("terminal.status").size() == 2; }));
    EXPECT_EQ(harness.core_events("terminal.status")[0]["descriptor"]["status"], "starting");
    EXPECT_EQ(harness.core_events("terminal.status")[1], event.payload);
}

// ---- Spawns that wait on the core ---------------------------------------------------------------------

TEST(Runtime, ASpawnWaitingOnASlowCoreHoldsUpNoOtherTerminal) {
    // The core takes seconds to say how to clean a program's environment; a terminal that inherits the
    // user's configuration is opened without asking that.
    TerminalHarness harness(json{{"methods", {{"cli.cleanEnvironment", {{"delayMs", 6000}}}}}});
    json echo = TerminalHarness::shell_request("echo", "exec cat");
    echo["inheritUserCliConfig"] = true;
    const std::string id = harness.spawn(echo)["id"];

    std::atomic<bool> slow_answered{false};
    std::thread slow([&] {
        harness.spawn(TerminalHarness::shell_request("slow", "exec sleep 600"));
        slow_answered = true;
    });
    ASSERT_TRUE(eventually([&] {
        for (const auto& received : harness.record("received")) {
            if (received.value("method", "") == "cli.cleanEnvironment")
                return true;
        }
        return false;
    }));
    // Typing into the running terminal and reading its echo go through the manager while the other spawn
    // waits for the core's answer.
    auto typed = std::async(std::launch::async, [&] { harness.runtime->write_to_terminal(id, "ping\r"); });
    const bool echoed =
        eventually([&] { return harness.runtime->backlog(id).data.find("ping") != std::string::npos; });
    const bool while_waiting = !slow_answered;
    typed.get();
    slow.join();
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(while_waiting) << "the running terminal was held up until the other spawn's answer came";
    EXPECT_TRUE(slow_answered);
}

// ---- The kickoff time-out ---------------------------------------------------------------------------

TEST(Runtime, AKickoffThatNeverFindsItsProgramReadyIsReportedToTheCore) {
    TerminalHarness harness(TerminalHarness::Options{
        .adjust = [](TerminalRuntimeConfig& config) { config.readiness_timeout = std::chrono::seconds(1); }});
    json request = TerminalHarness::shell_request("slow", "exec sleep 600");
    request["kickoffPrompt"] = "start working";
    const std::string id = harness.spawn(request)["id"];
    ASSERT_TRUE(eventually([&] { return !harness.core_events("terminal.kickoffReadinessTimeout").empty(); }));
    EXPECT_EQ(harness.core_events("terminal.kickoffReadinessTimeout"),
              (std::vector<json>{{{"terminalId", id}}}));
    EXPECT_NE(harness.runtime->backlog(id).data.find(
                  "\r\n[travik] O CLI não sinalizou prontidão em 1 s — o kickoff não foi enviado. Cole o "
                  "prompt manualmente ou reabra o terminal.\r\n"),
              std::string::npos);
    EXPECT_TRUE(harness.wait_for_status(id, pty::TerminalStatus::Running));
}

}  // namespace
}  // namespace travik::terminals
