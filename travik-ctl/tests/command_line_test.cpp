/*
 * Table-driven tests for the command-line layer: walking a command's options against its spec, the
 * command table, the usage text, reading a port from text, and reading the three terminal
 * variables. Each parameterised suite pairs a case struct with either the values a success must
 * produce or the exact error message a failure must carry. PrintTo and the name lambdas give each
 * case a readable name in listings.
 */
#include <map>

#include <gtest/gtest.h>

#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"

namespace travik::ctl {
namespace {

// An empty error means the walk must succeed, and then options and flags are compared. Otherwise
// usage says whether the expected message is the one wrapped by with_usage.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;  // the command word first
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    std::string error;  // empty when the walk succeeds
    bool usage = false;
};

// Names the case in test listings.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class OptionWalk : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionWalk, ParsesOrFailsWithTheExactMessage) {
    const OptionsCase& c = GetParam();
    // The command word picks the spec, so a misspelt command in the case table fails here instead
    // of dereferencing null.
    const CommandSpec* spec = command_spec_lookup(c.arguments.front());
    ASSERT_NE(spec, nullptr);
    // subspan(1) drops the command word, so parse_options sees only what follows it.
    const auto parsed = parse_options(*spec, std::span<const std::string>(c.arguments).subspan(1));
    if (c.error.empty()) {
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        // Copying into a std::map makes the comparison ignore the order of the parsed options.
        // Flags are compared in order, and FlagTwiceAccepted expects a repeated flag to appear
        // once.
        const std::map<std::string, std::string> options(parsed->options.begin(), parsed->options.end());
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(std::vector<std::string>(parsed->flags.begin(), parsed->flags.end()), c.flags);
    } else {
        ASSERT_FALSE(parsed.ok());
        // A value missing at the very end is the one case here expected without the usage text.
        EXPECT_EQ(parsed.error().message, c.usage ? with_usage(c.error) : c.error);
    }
}

// In the first case "--message" is taken as the value of --to, which leaves "hi" as a stray
// argument. "--task=x" is read as one option name, not a name plus a value. Required options are
// checked after the walk and in table order, so install-skill reports --name even though --id and
// --instructions were given. An unknown option is reported before a missing required one.
const OptionsCase kOptionsCases[] = {
    {"ValueTakenVerbatimEvenWithDashes",
     {"send", "--to", "--message", "hi"},
     {},
     {},
     "unexpected argument \"hi\"",
     true},
    {"LastOccurrenceWins",
     {"send", "--message", "hi", "--to", "a", "--to", "b"},
     {{"message", "hi"}, {"to", "b"}},
     {},
     ""},
    {"ValueMissingAtTheEndHasNoUsage",
     {"send", "--to", "a", "--message"},
     {},
     {},
     "the option \"--message\" requires a value"},
    {"FlagTakesNoValue", {"merge", "--to-main", "yes"}, {}, {}, "unexpected argument \"yes\"", true},
    {"FlagTwiceAccepted", {"merge", "--to-main", "--to-main"}, {}, {"to-main"}, ""},
    {"FirstMissingRequiredInTableOrder",
     {"install-skill", "--id", "a", "--instructions", "b"},
     {},
     {},
     "the command \"install-skill\" requires --name",
     true},
    {"EmptyValueCountsAsGiven", {"spawn", "--task", ""}, {{"task", ""}}, {}, ""},
    {"EqualsSignIsPartOfTheName",
     {"spawn", "--task=x"},
     {},
     {},
     "unknown option \"--task=x\" for the command \"spawn\"",
     true},
    {"HelpIsAnUnknownOption",
     {"spawn", "--help"},
     {},
     {},
     "unknown option \"--help\" for the command \"spawn\"",
     true},
    {"ListToolsUnknownToVideo",
     {"video", "--list-tools"},
     {},
     {},
     "unknown option \"--list-tools\" for the command \"video\"",
     true},
    {"SingleDashIsUnexpected", {"list", "-x"}, {}, {}, "unexpected argument \"-x\"", true},
    {"LoneDashDashIsAnEmptyName",
     {"list", "--"},
     {},
     {},
     "unknown option \"--\" for the command \"list\"",
     true},
    {"StrayValue", {"note", "hello"}, {}, {}, "unexpected argument \"hello\"", true},
    {"RequiredCheckedAfterTheWalk",
     {"note", "--kind", "plan"},
     {},
     {},
     "the command \"note\" requires --text",
     true},
    {"UnknownOptionBeforeMissingRequired",
     {"note", "--bogus", "x"},
     {},
     {},
     "unknown option \"--bogus\" for the command \"note\"",
     true},
};
// Test names come from each case's name field, so those names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, OptionWalk, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Lookup is exact: a capital letter or a trailing space does not match.
TEST(CommandTable, HasTheTwentyThreeCommandsCaseSensitively) {
    EXPECT_EQ(command_table().size(), 23u);
    EXPECT_NE(command_spec_lookup("install-skill"), nullptr);
    EXPECT_EQ(command_spec_lookup("Spawn"), nullptr);
    EXPECT_EQ(command_spec_lookup("spawn "), nullptr);
}

TEST(UsageText, HasItsLinesAndNoFinalLineFeed) {
    const std::string_view usage = usage_text();
    // 136 line feeds with no final one makes 137 lines.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 136);
    EXPECT_TRUE(usage.starts_with("usage: travik-ctl <command> [options]\n\ncommands:\n"));
    EXPECT_NE(usage.back(), '\n');
}

// A port of 0 marks a refusal. Zero itself is refused, so no accepted case can need it.
struct PortCase {
    const char* text;
    int port;             // 0 when refused
    const char* message;  // the refusal, when refused
};

// Names the case in test listings.
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.text;
}

class PortParsing : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortParsing, ReadsLikeJavaScriptThenChecksTheRange) {
    const auto parsed = parse_port_like_js(GetParam().text);
    if (GetParam().port != 0) {
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->port, GetParam().port);
        // port_text must be the decimal form of the port, so "0x1F90" yields the text "8080".
        EXPECT_EQ(parsed->port_text, std::to_string(GetParam().port));
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, GetParam().message);
    }
}

#define OUT_OF_RANGE(n) "Port should be >= 0 and < 65536. Received type number (" n ")."
#define NOT_A_PORT(v) \
    "TRAVIK_CTL_PORT " v " is not a port number from 1 to 65535; run this inside a travik terminal"

// Surrounding whitespace, including the non-ASCII spaces, is trimmed, and hex, binary and octal
// prefixes are read. "8080.5" is refused as out of range, not as "not a port". "1e400" becomes
// Infinity, while "1e-400" reads as zero and is refused as zero. Thirty-two hex f's give a number,
// but the longer hex text is refused as not a port.
const PortCase kPortCases[] = {
    {"8080", 8080, ""},
    {" 8080 ", 8080, ""},
    {"\t8080\n", 8080, ""},
    {"\xC2\xA0"
     "8080\xE3\x80\x80",
     8080, ""},  // no-break space and ideographic space
    {"0x1F90", 8080, ""},
    {"0X1f90", 8080, ""},
    {"0b1111110010000", 8080, ""},
    {"0o17620", 8080, ""},
    {"0x+10", 16, ""},
    {"8080.0", 8080, ""},
    {"+8080", 8080, ""},
    {"1e3", 1000, ""},
    {"8.08e3", 8080, ""},
    {"65535", 65535, ""},
    {"1", 1, ""},
    {"65536", 0, OUT_OF_RANGE("65536")},
    {"-1", 0, OUT_OF_RANGE("-1")},
    {"8080.5", 0, OUT_OF_RANGE("8080.5")},
    {"Infinity", 0, OUT_OF_RANGE("Infinity")},
    {"inf", 0, OUT_OF_RANGE("Infinity")},
    {"-INF", 0, OUT_OF_RANGE("-Infinity")},
    {"1e400", 0, OUT_OF_RANGE("Infinity")},
    {"0x10000", 0, OUT_OF_RANGE("65536")},
    {"0xffffffffffffffffffffffffffffffff", 0, OUT_OF_RANGE("3.402823669209385e+38")},
    // A value that reads as no number, or as zero, once meant port 80; it is refused instead.
    {"abc", 0, NOT_A_PORT("\"abc\"")},
    {"0x", 0, NOT_A_PORT("\"0x\"")},
    {"0x-1", 0, NOT_A_PORT("\"0x-1\"")},
    {"0x1g", 0, NOT_A_PORT("\"0x1g\"")},
    {"0x100000000000000000000000000000000", 0, NOT_A_PORT("\"0x100000000000000000000000000000000\"")},
    {"nan", 0, NOT_A_PORT("\"nan\"")},
    {"80 80", 0, NOT_A_PORT("\"80 80\"")},
    {"1e", 0, NOT_A_PORT("\"1e\"")},
    {"0", 0, NOT_A_PORT("\"0\"")},
    {"-0", 0, NOT_A_PORT("\"-0\"")},
    {"   ", 0, NOT_A_PORT("\"   \"")},
    {"1e-400", 0, NOT_A_PORT("\"1e-400\"")},
    {"\x1b[2J", 0, NOT_A_PORT("\"\\u001b[2J\"")},
};
INSTANTIATE_TEST_SUITE_P(Cases, PortParsing, ::testing::ValuesIn(kPortCases));

// An empty error means the connection must be read completely.
struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string error;  // empty when the connection is complete
};

// Names the case in test listings.
void PrintTo(const EnvironmentCase& c, std::ostream* os) {
    *os << c.name;
}

class EnvironmentReading : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentReading, ChecksTheThreeVariablesInOrder) {
    const auto& variables = GetParam().variables;
    // read_control_connection asks for each variable through this function, which returns null for
    // a variable the case does not set. The returned pointer points into the case's map, which
    // outlives the call.
    const auto connection = read_control_connection([&](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
    if (GetParam().error.empty()) {
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        // Every complete case sets the port to 4312. The token and name must come back exactly as
        // given, spaces included, as in " t ".
        EXPECT_EQ(connection->port, 4312);
        EXPECT_EQ(connection->port_text, "4312");
        EXPECT_EQ(connection->token, variables.at("TRAVIK_CTL_TOKEN"));
        EXPECT_EQ(connection->terminal_name, variables.at("TRAVIK_TERMINAL_NAME"));
    } else {
        ASSERT_FALSE(connection.ok());
        EXPECT_EQ(connection.error().message, GetParam().error);
    }
}

// The variables are checked for presence before the port value is judged:
// MissingVariableBeforeBadPort reports the missing name rather than the out-of-range port. An
// empty token and a name that is not valid UTF-8 both count as missing. A token holding CR/LF, tab
// or DEL is refused, while a non-ASCII token is accepted.
const EnvironmentCase kEnvironmentCases[] = {
    {"Complete",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", " t "}, {"TRAVIK_TERMINAL_NAME", " n "}},
     ""},
    {"NothingSet", {}, "missing TRAVIK_CTL_PORT; run this inside a travik terminal"},
    {"EmptyToken",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", ""}, {"TRAVIK_TERMINAL_NAME", "n"}},
     "missing TRAVIK_CTL_TOKEN; run this inside a travik terminal"},
    {"NameNotUtf8",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", "t"}, {"TRAVIK_TERMINAL_NAME", "\xff"}},
     "missing TRAVIK_TERMINAL_NAME; run this inside a travik terminal"},
    {"MissingVariableBeforeBadPort",
     {{"TRAVIK_CTL_PORT", "65536"}, {"TRAVIK_CTL_TOKEN", "t"}},
     "missing TRAVIK_TERMINAL_NAME; run this inside a travik terminal"},
    {"BadPort",
     {{"TRAVIK_CTL_PORT", "65536"}, {"TRAVIK_CTL_TOKEN", "t"}, {"TRAVIK_TERMINAL_NAME", "n"}},
     "Port should be >= 0 and < 65536. Received type number (65536)."},
    {"TokenWithLineBreak",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", "t\r\nx-injected: 1"}, {"TRAVIK_TERMINAL_NAME", "n"}},
     "TRAVIK_CTL_TOKEN holds a control character, which cannot be sent in a request header; run this inside "
     "a "
     "travik terminal"},
    {"TokenWithTab",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", "a\tb"}, {"TRAVIK_TERMINAL_NAME", "n"}},
     "TRAVIK_CTL_TOKEN holds a control character, which cannot be sent in a request header; run this inside "
     "a "
     "travik terminal"},
    {"TokenWithDelete",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", "a\x7f"}, {"TRAVIK_TERMINAL_NAME", "n"}},
     "TRAVIK_CTL_TOKEN holds a control character, which cannot be sent in a request header; run this inside "
     "a "
     "travik terminal"},
    {"NonAsciiTokenIsFine",
     {{"TRAVIK_CTL_PORT", "4312"}, {"TRAVIK_CTL_TOKEN", "tók"}, {"TRAVIK_TERMINAL_NAME", "n"}},
     ""},
};
// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentReading, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace travik::ctl
