// The text rules of the window host and the settle-once contract of the invoke responder.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_script.h"
#include "text.h"
#include "travik/base/json_text.h"
#include "travik/webshell/invoke.h"

namespace travik::webshell::detail {
namespace {

// Table-driven tests for the window host's text helpers: character rules for event names, window
// labels and scheme names, origin extraction, URL redaction, bounded quoting, event scripts,
// base64 and random tokens. The last group checks InvokeResponder, whose copies share one
// settlement: only the first resolve or reject of any copy reaches the callback. A responder
// rejects with a fixed message when its last copy is destroyed unsettled, passes JSON text on
// unchanged when it was given a text callback, and delivers once even when many threads settle it
// together. Each parameterised table pairs an input with its expected result, and failures print
// the input.
struct NameCase {
    std::string name;
    bool valid;
};

class EventNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EventNames, FollowTheCharacterRule) {
    const auto& c = GetParam();
    // Refused names come back as an error whose message ends with the name itself.
    auto checked = check_event_name(c.name);
    EXPECT_EQ(checked.ok(), c.valid) << c.name;
    if (!c.valid) {
        EXPECT_EQ(checked.error().message,
                  "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + c.name);
    }
}

// The rule is judged per character, so letters and digits of any script pass, while blanks, dots,
// quotes, control characters and bytes that are not UTF-8 fail.
INSTANTIATE_TEST_SUITE_P(Table, EventNames,
                         ::testing::ValuesIn(std::vector<NameCase>{
                             {"terminal:status", true},
                             {"mcp-oauth:login-progress", true},
                             {"a/b_c:d-e", true},
                             {"ação:mudou", true},  // letters of any script
                             {"事件", true},
                             {"quota٣", true},  // an Arabic-Indic digit is a digit
                             {"", true},
                             {"terminal:status ", false},  // a trailing blank
                             {"bad.name", false},
                             {"x'y", false},
                             {"a\"b", false},
                             {"line\nbreak", false},
                             {"\xff\xfe", false},  // not UTF-8
                         }));

// Labels follow the same character rule and must also be non-empty, with their own message for the
// empty case.
TEST(WindowLabels, FollowTheNameRuleAndMayNotBeEmpty) {
    EXPECT_TRUE(check_window_label("main").ok());
    EXPECT_TRUE(check_window_label("menu-bar/panel:2_x").ok());
    EXPECT_EQ(check_window_label("").error().message, "a window label may not be empty");
    EXPECT_FALSE(check_window_label("two words").ok());
    EXPECT_FALSE(check_window_label("<script>").ok());
}

// Valid names start with a letter and may contain '+', '.' and '-', while blanks and ':' are
// refused.
TEST(SchemeNames, RefuseInvalidNamesAndTheWebViewsOwn) {
    EXPECT_TRUE(check_scheme_name("travik").ok());
    EXPECT_TRUE(check_scheme_name("travik-splash").ok());
    EXPECT_TRUE(check_scheme_name("a+b.c").ok());
    for (const char* bad : {"", "1abc", "tra vik", "trav:ik"})
        EXPECT_EQ(check_scheme_name(bad).error().message,
                  fmt::format("\"{}\" is not a valid URI scheme name", bad));
    // The web view's own schemes are refused whatever their case, as "HTTPS" shows.
    for (const char* owned : {"http", "HTTPS", "file", "about", "data", "blob", "javascript"})
        EXPECT_FALSE(check_scheme_name(owned).ok()) << owned;
}

struct OriginCase {
    std::string url;
    std::optional<std::string> origin;
};

class Origins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origins, AreSchemeAndAuthority) {
    EXPECT_EQ(origin_of(GetParam().url), GetParam().origin) << GetParam().url;
}

// The scheme and host are lowercased and user info is dropped, while a port is kept. A host that
// only begins with "localhost" keeps its full name.
INSTANTIATE_TEST_SUITE_P(Table, Origins,
                         ::testing::ValuesIn(std::vector<OriginCase>{
                             {"travik://localhost/index.html?window=signin", "travik://localhost"},
                             {"travik://localhost", "travik://localhost"},
                             {"TRAVIK://LocalHost/x", "travik://localhost"},
                             {"travik://localhost.evil.example/x", "travik://localhost.evil.example"},
                             {"travik://user@localhost/x", "travik://localhost"},
                             {"https://example.com:8443/a#b", "https://example.com:8443"},
                             {"travik-splash://localhost", "travik-splash://localhost"},
                             {"about:blank", std::nullopt},
                             {"data:text/html,hi", std::nullopt},
                             {"javascript:alert(1)", std::nullopt},
                             {"file:///etc/passwd", std::nullopt},
                             {"", std::nullopt},
                             {"/relative/path", std::nullopt},
                         }));

// Everything after '?' is replaced by a placeholder, and a URL without a query is returned
// unchanged.
TEST(RedactedUrls, HideTheQueryOnly) {
    EXPECT_EQ(redact_url("oxlen://auth?code=secret"), "oxlen://auth?<redacted>");
    EXPECT_EQ(redact_url("travik://localhost/index.html"), "travik://localhost/index.html");
}

struct QuoteCase {
    std::string text;
    std::string quoted;
};

class ShortQuotes : public ::testing::TestWithParam<QuoteCase> {};

// Text of up to 64 bytes is kept whole; longer text is cut and followed by an ellipsis and its
// full length in bytes.
TEST_P(ShortQuotes, KeepShortNamesAndCutLongOnesAtACharacterWithTheirLength) {
    EXPECT_EQ(short_quote(GetParam().text), GetParam().quoted);
}

const std::string k64(64, 'a');

// Traces: with 63 'a' followed by "ção", the 2-byte "ç" would fill bytes 64 and 65, so the cut
// falls at 63, and the length is 63+2+2+1 = 68. With 61 'a' followed by "€uro", "€" ends exactly
// at byte 64 and is kept, so the length is 61+3+3 = 67.
INSTANTIATE_TEST_SUITE_P(Table, ShortQuotes,
                         ::testing::ValuesIn(std::vector<QuoteCase>{
                             {"", ""},
                             {"workstation_list", "workstation_list"},
                             {k64, k64},
                             {k64 + "b", k64 + "… (65 bytes)"},
                             // "ç" and "€" would be split at the limit: the cut goes before them.
                             {std::string(63, 'a') + "ção", std::string(63, 'a') + "… (68 bytes)"},
                             {std::string(62, 'a') + "€uro", std::string(62, 'a') + "… (68 bytes)"},
                             {std::string(61, 'a') + "€uro", std::string(61, 'a') + "€… (67 bytes)"},
                             // Not UTF-8: no more than the limit, however many continuation bytes follow.
                             {std::string(70, '\x80'), std::string(61, '\x80') + "… (70 bytes)"},
                         }),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

// Its 50 MiB name is built when the test runs: a row of the table above would be built, and copied, each
// time the program starts, for every test it runs.
TEST(ShortQuotesOfAHugeName, KeepItsFirstCharactersAndItsLength) {
    // 50 × 1024 × 1024 = 52428800, reported as the byte length of the whole name.
    EXPECT_EQ(short_quote(std::string(50 * 1024 * 1024, 'x')), std::string(64, 'x') + "… (52428800 bytes)");
}

TEST(EventNames, ARefusedLongNameIsQuotedShort) {
    // 1 << 20 = 1048576 blanks; the error message quotes only the first 64 of them.
    const std::string name(1 << 20, ' ');
    auto checked = check_event_name(name);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, "only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                                           std::string(64, ' ') + "… (1048576 bytes)");
}

TEST(EventScript, SplicesOnlyJsonLiterals) {
    // A hostile name or payload can only ever be a literal inside the call.
    const std::string script = event_script(json_text::string_text("x\");alert(1);//"),
                                            json_text::script_text({{"k", "\");evil()//"}}));
    EXPECT_EQ(
        script,
        R"(window.__TRAVIK_HOST_EVENTS__ && window.__TRAVIK_HOST_EVENTS__("x\");alert(1);//", {"k":"\");evil()//"});)");
}

// Padding is optional, as "aGk" shows; a lone character cannot make a whole byte, and '$' is
// outside the alphabet.
TEST(Base64, DecodesStandardTextAndRefusesGarbage) {
    EXPECT_EQ(base64_decode(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(base64_decode("AAEC/w=="), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(base64_decode("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(base64_decode("aGk"), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_FALSE(base64_decode("a").has_value());
    EXPECT_FALSE(base64_decode("a$b=").has_value());
}

TEST(RandomTokens, AreLongAndDistinct) {
    auto a = random_token();
    auto b = random_token();
    // Two calls must give 32-character tokens that differ.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(HostScript, CarriesItsWindowAndOriginAsLiterals) {
    const std::string script = host_script("main", "0123abcd", "travik://localhost");
    EXPECT_NE(script.find(R"(windowLabel: "main")"), std::string::npos);
    EXPECT_NE(script.find(R"(var token = "0123abcd";)"), std::string::npos);
    EXPECT_NE(script.find(R"(location.host !== "travik://localhost")"), std::string::npos);
    // A placeholder left in the template would contain '@', so none may appear.
    EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left unfilled";
}

struct Settlement {
    bool resolved;
    nlohmann::json value;
};

TEST(InvokeResponder, SettlesOnceAndTheFirstSettlementWins) {
    std::vector<Settlement> seen;
    InvokeResponder responder("echo", [&](bool resolved, nlohmann::json value) {
        seen.push_back({resolved, std::move(value)});
    });
    InvokeResponder copy = responder;
    // Settling through the copy settles the original too: its later reject, and a second resolve,
    // reach nothing.
    copy.resolve({{"answer", 42}});
    responder.reject("too late");
    copy.resolve(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].resolved);
    EXPECT_EQ(seen[0].value, (nlohmann::json{{"answer", 42}}));
    EXPECT_TRUE(responder.settled());
}

TEST(InvokeResponder, RejectsWhenTheLastCopyGoesUnsettled) {
    std::vector<Settlement> seen;
    {
        InvokeResponder responder("workstation_list", [&](bool resolved, nlohmann::json value) {
            seen.push_back({resolved, std::move(value)});
        });
        InvokeResponder kept = responder;
        { InvokeResponder moved = std::move(responder); }
        EXPECT_TRUE(seen.empty()) << "a copy still lives";
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].resolved);
    // The rejection message names the command.
    EXPECT_EQ(seen[0].value, "the command workstation_list ended without an answer");
}

TEST(InvokeResponder, AnAnswerWrittenAsTextIsPassedOnAsItIsOrParsed) {
    // The members stay in the order they were written where the host takes text.
    std::vector<std::string> texts;
    std::vector<Settlement> seen;
    InvokeResponder textual(
        "terminal_stream_read",
        [&](bool resolved, nlohmann::json value) {
            seen.push_back({resolved, value});
        },
        [&](std::string text) { texts.push_back(std::move(text)); });
    // With a text callback, the text is passed on unchanged and the value callback never runs; the
    // later resolve(1) is ignored because the responder is already settled.
    textual.resolve_json_text(R"([{"kind":"exited","terminalId":"t","offset":3}])");
    textual.resolve(1);
    EXPECT_EQ(texts, (std::vector<std::string>{R"([{"kind":"exited","terminalId":"t","offset":3}])"}));
    EXPECT_TRUE(seen.empty());
    // A host that takes values gets the parsed value.
    InvokeResponder parsing("terminal_stream_read", [&](bool resolved, nlohmann::json value) {
        seen.push_back({resolved, value});
    });
    parsing.resolve_json_text("[1,2]");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].resolved);
    EXPECT_EQ(seen[0].value, nlohmann::json::array({1, 2}));
}

TEST(InvokeResponder, RacingSettlementsFromManyThreadsDeliverOnce) {
    std::atomic<int> deliveries{0};
    for (int round = 0; round < 50; ++round) {
        InvokeResponder responder("race", [&](bool, nlohmann::json) { ++deliveries; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([responder, i] { responder.resolve(i); });
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ(deliveries.load(), 50);
}

}  // namespace
}  // namespace travik::webshell::detail
