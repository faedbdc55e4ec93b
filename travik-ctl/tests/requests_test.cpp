/*
 * Tests for building control requests. Each RequestCase looks up a command's spec, parses the
 * flags after the command word, and builds the request with "agent-1" as sender. It then compares
 * the compact JSON, or the refusal message, against one expected string. The expected key order is
 * fixed, so these cases check the order of keys, not just which keys appear. Smaller tests pin
 * down the exact tool-id check and its error text, the fixed listing of local image tools, how id
 * lists are split and trimmed, and where a repeated key ends up.
 */
#include <gtest/gtest.h>

#include "travik/ctl/cli.h"
#include "travik/ctl/requests.h"

namespace travik::ctl {
namespace {

// One table row: arguments feed both the spec lookup and the option parser, and expected holds
// either a successful request or a refusal, so each row is a single string comparison.
struct RequestCase {
    const char* name;
    std::vector<std::string> arguments;  // the command word first
    std::string expected;                // the compact request, or the refusal
};

// Names the case in test listings.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestBuilding : public ::testing::TestWithParam<RequestCase> {};

// Parsing must succeed for every row, so every refusal here comes from build_control_request.
// SpawnBadComplexity, for example, parses "Alta" as an ordinary string and is only rejected when
// the request is built.
TEST_P(RequestBuilding, PutsKeysInTheCoresOrder) {
    const RequestCase& c = GetParam();
    const CommandSpec* spec = command_spec_lookup(c.arguments.front());
    ASSERT_NE(spec, nullptr);
    const auto options = parse_options(*spec, std::span<const std::string>(c.arguments).subspan(1));
    ASSERT_TRUE(options.ok()) << options.error().message;
    // The sender id becomes the "from" key, which every expected request places second, right
    // after "command".
    const auto request = build_control_request(spec->name, *options, "agent-1");
    // Folding the error message and the dumped request into one expression lets a single expected
    // string cover both outcomes. A request that is wrongly accepted or wrongly refused shows up
    // as a plain mismatch.
    EXPECT_EQ(request.ok() ? dump_compact(*request) : request.error().message, c.expected);
}

const std::string kCliError =
    "invalid --cli value \"{}\"; use one of: claude, codex, kimi, grok, opencode, cursor, antigravity, qwen";

// kCliError holds exactly one "{}", so find never returns npos here. cli_error("Claude") yields:
// invalid --cli value "Claude"; use one of: claude, codex, ...
std::string cli_error(std::string_view value) {
    std::string text = kCliError;
    return text.replace(text.find("{}"), 2, value);
}

// Flags are given in varied orders while the expected keys keep one order. In SpawnAllOptions, "
// a, ,b ,a" becomes ["a","b","a"]: pieces are trimmed, empties dropped and duplicates kept, and "
// , " becomes []. When both --cli and --complexity are bad, the --cli error wins. An empty
// --next-step is still sent as "". --for goes out as "task" and --instructions as "content". A
// bare merge still sends toMain false.
const RequestCase kRequestCases[] = {
    {"SpawnMinimal",
     {"spawn", "--task", "fix it"},
     R"({"command":"spawn","from":"agent-1","task":"fix it","skillIds":[],"mcpIds":[]})"},
    {"SpawnOptionalOrderIsFixed",
     {"spawn", "--complexity", "media", "--model", "m", "--cli", "codex", "--task", "t"},
     R"({"command":"spawn","from":"agent-1","task":"t","skillIds":[],"mcpIds":[],"model":"m","cli":"codex","complexity":"media"})"},
    {"SpawnAllOptions",
     {"spawn", "--task", "t", "--skills", " a, ,b ,a", "--mcps", " , ", "--effort", "high", "--category",
      "backend"},
     R"({"command":"spawn","from":"agent-1","task":"t","skillIds":["a","b","a"],"mcpIds":[],"effort":"high","category":"backend"})"},
    {"SpawnCliIsCaseSensitive", {"spawn", "--task", "t", "--cli", "Claude"}, cli_error("Claude")},
    {"SpawnCliCheckedBeforeComplexity",
     {"spawn", "--task", "t", "--complexity", "x", "--cli", "y"},
     cli_error("y")},
    {"SpawnBadComplexity",
     {"spawn", "--task", "t", "--complexity", "Alta"},
     "invalid --complexity value \"Alta\"; use one of: alta, media, baixa"},
    {"Send",
     {"send", "--message", "hi", "--to", "b"},
     R"({"command":"send","from":"agent-1","to":"b","message":"hi"})"},
    {"Standby", {"standby", "--terminal", "a"}, R"({"command":"standby","from":"agent-1","terminal":"a"})"},
    {"Resume", {"resume", "--terminal", "a"}, R"({"command":"resume","from":"agent-1","terminal":"a"})"},
    {"Close", {"close", "--terminal", "a"}, R"({"command":"close","from":"agent-1","terminal":"a"})"},
    {"MergeBare", {"merge"}, R"({"command":"merge","from":"agent-1","toMain":false})"},
    {"MergeToMain",
     {"merge", "--to-main", "--bump", "minor", "--feature", "login"},
     R"({"command":"merge","from":"agent-1","featureName":"login","versionBump":"minor","toMain":true})"},
    {"Done", {"done", "--report", "r\nok"}, R"({"command":"done","from":"agent-1","report":"r\nok"})"},
    {"ProgressEmptyRetiresAField",
     {"progress", "--next-step", ""},
     R"({"command":"progress","from":"agent-1","nextStep":""})"},
    {"ProgressBare", {"progress"}, R"({"command":"progress","from":"agent-1"})"},
    {"ProgressAll",
     {"progress", "--discarded", "d", "--next-step", "n", "--uncommitted", "u", "--point", "p"},
     R"({"command":"progress","from":"agent-1","point":"p","uncommitted":"u","nextStep":"n","discarded":"d"})"},
    {"ImagePlan",
     {"image", "--api", "a", "--prompt", "p", "--out", "o"},
     R"({"command":"image","from":"agent-1","phase":"plan","prompt":"p","out":"o","api":"a"})"},
    {"ImagePlanAllOptions",
     {"image", "--model", "m", "--tool", "codex-image", "--prompt", "p"},
     R"({"command":"image","from":"agent-1","phase":"plan","prompt":"p","tool":"codex-image","model":"m"})"},
    {"VideoPlan",
     {"video", "--api", "a", "--out", "o", "--prompt", "p"},
     R"({"command":"video","from":"agent-1","phase":"plan","prompt":"p","out":"o","api":"a"})"},
    {"Artifact",
     {"artifact", "--kind", "build", "--path", "/x"},
     R"({"command":"artifact","from":"agent-1","path":"/x","kind":"build"})"},
    {"Request", {"request", "--summary", "s"}, R"({"command":"request","from":"agent-1","summary":"s"})"},
    {"HistoryFilters",
     {"history", "--commit", "c", "--day", "2025-01-02", "--project", "p", "--panel", "x", "--task", "t"},
     R"({"command":"history","from":"agent-1","project":"p","day":"2025-01-02","task":"t","panel":"x","commit":"c"})"},
    {"List", {"list"}, R"({"command":"list","from":"agent-1"})"},
    {"Status", {"status"}, R"({"command":"status","from":"agent-1"})"},
    {"Inbox", {"inbox"}, R"({"command":"inbox","from":"agent-1"})"},
    {"AckAll", {"ack"}, R"({"command":"ack","from":"agent-1"})"},
    {"AckOne", {"ack", "--report", "r1"}, R"({"command":"ack","from":"agent-1","reportId":"r1"})"},
    {"Note",
     {"note", "--kind", "plan", "--text", "t"},
     R"({"command":"note","from":"agent-1","text":"t","kind":"plan"})"},
    {"Brief", {"brief"}, R"({"command":"brief","from":"agent-1"})"},
    {"SkillsForGoesOutAsTask",
     {"skills", "--for", "auth"},
     R"({"command":"skills","from":"agent-1","task":"auth"})"},
    {"ModelsAll", {"models"}, R"({"command":"models","from":"agent-1"})"},
    {"ModelsOneCli", {"models", "--cli", "qwen"}, R"({"command":"models","from":"agent-1","cli":"qwen"})"},
    {"ModelsBadCli", {"models", "--cli", "gpt"}, cli_error("gpt")},
    {"Quota", {"quota"}, R"({"command":"quota","from":"agent-1"})"},
    {"InstallSkill",
     {"install-skill", "--instructions", "do", "--tags", "a,b", "--description", "d", "--name", "n", "--id",
      "i"},
     R"({"command":"install-skill","from":"agent-1","id":"i","name":"n","description":"d","tags":["a","b"],"content":"do"})"},
    {"InstallSkillNoTags",
     {"install-skill", "--id", "i", "--name", "n", "--description", "d", "--instructions", "x"},
     R"({"command":"install-skill","from":"agent-1","id":"i","name":"n","description":"d","tags":[],"content":"x"})"},
};
// Test names come from each case's name field, so those names must be unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RequestBuilding, ::testing::ValuesIn(kRequestCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct ToolIdCase {
    const char* id;
    bool accepted;
};

// Names the case in test listings.
void PrintTo(const ToolIdCase& c, std::ostream* os) {
    *os << c.id;
}

class ToolIds : public ::testing::TestWithParam<ToolIdCase> {};

// A rejected id produces the quoted value, a blank line, then the whole local_image_tools() text,
// so the error doubles as a listing of valid choices.
TEST_P(ToolIds, AcceptsOnlyTheExactIds) {
    const auto checked = check_tool_id(GetParam().id);
    EXPECT_EQ(checked.ok(), GetParam().accepted);
    if (!checked.ok()) {
        EXPECT_EQ(checked.error().message,
                  std::string("invalid --tool value \"") + GetParam().id + "\"\n\n" + local_image_tools());
    }
}

// The rejected ids differ from accepted ones only by letter case, a trailing space or being empty,
// so the check matches ids exactly with no normalizing.
const ToolIdCase kToolIdCases[] = {
    {"grok-imagine", true}, {"codex-image", true},   {"antigravity-gemini", true},
    {"Codex-Image", false}, {"codex-image ", false}, {"", false},
};
// With no name generator these instances get numeric suffixes; the PrintTo overload above shows
// the id when a case fails.
INSTANTIATE_TEST_SUITE_P(Cases, ToolIds, ::testing::ValuesIn(kToolIdCases));

// The expected text is compared byte for byte, so column padding, the ordinal suffixes and the
// final line without a trailing newline are all part of the contract.
TEST(LocalImageTools, ListsTheThreeToolsAlignedThenTheNotes) {
    EXPECT_EQ(
        local_image_tools(),
        "image tools you can name with --tool:\n"
        "  grok-imagine        Grok Imagine              tried 1st when you pass no --tool\n"
        "  codex-image         Codex Image               tried 2nd when you pass no --tool\n"
        "  antigravity-gemini  Antigravity Gemini Image  tried 3rd when you pass no --tool\n"
        "\n"
        "This list came from this client, not from the app: run it inside a travik terminal to also see the "
        "registered image APIs, their ids and whether one is configured.\n"
        "--tool <id> runs that local tool and nothing else; --api <id> calls that registered API directly, "
        "without trying any local tool first. Either way nothing follows what you named. Leave both out and "
        "the app walks the list above from the top until one delivers.");
}

// The input starts with an em space (U+2003) and holds a no-break space (U+00A0) as well as a tab
// and a newline. All of these are trimmed, and the empty pieces between commas, including the
// trailing ones, are dropped. A null pointer yields an empty array rather than failing.
TEST(SplitIdList, TrimsUnicodeWhiteSpaceAndDropsEmptyPieces) {
    const std::string text =
        "\xE2\x80\x83"
        "a\t,\n,b\xC2\xA0,,";
    EXPECT_EQ(dump_compact(split_id_list(&text)), R"(["a","b"])");
    EXPECT_EQ(dump_compact(split_id_list(nullptr)), "[]");
}

// Writing "a" a second time replaces its value but keeps it ahead of "b", so optional keys written
// in a fixed sequence keep that sequence even when one is set twice.
TEST(PutStringOption, KeepsThePlaceOfARepeatedKey) {
    Json request = Json::object();
    put_string_option(request, "a", "1");
    put_string_option(request, "b", "2");
    put_string_option(request, "a", "3");
    EXPECT_EQ(dump_compact(request), R"({"a":"3","b":"2"})");
}

}  // namespace
}  // namespace travik::ctl
