/*
 * Checks how the platform layer finds and vets the Node runtime that the core runs on.
 * validated_node_runtime runs a candidate's version probe and returns either a NodeRuntime or a
 * NodeVersionRejected. resolve_node_runtime picks between the TRAVIK_SIDECAR_NODE override, the
 * runtime beside the executable and a PATH search. The message and line helpers turn each failure
 * into user text or a startup log line. Most tests write small /bin/sh scripts named node in a
 * temporary folder, so the probe's output, exit status and environment are set by the test.
 */
#include "travik/platform/runtime_target.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::write_script;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

// The project's Node 24, which every test receives as TRAVIK_NODE.
fs::path project_node() {
    // getenv gives null when the variable is unset; the empty path then fails the
    // is_executable_file assertion in the link test, which prints why.
    const char* node = std::getenv("TRAVIK_NODE");
    return node ? fs::path(node) : fs::path();
}

// A stand-in "node" that prints what the test asks for.
void fake_node(const fs::path& path, std::string_view body) {
    // The shebang is prepended here, so callers pass only the shell body; whatever the body echoes
    // becomes the version probe's reply.
    write_script(path, "#!/bin/sh\n" + std::string(body));
}

// canonical resolves symlinks and throws when the path is missing, so this is only used on paths
// the test has created.
std::string canonical_text(const fs::path& path) {
    return fs::canonical(path).string();
}

// ---- The version check ------------------------------------------------------------------------------------

struct VersionCase {
    const char* label;
    std::string script;
    std::optional<std::string> detail;  // nothing: accepted

    // Lets googletest print just the label for a failing parameter.
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }
};

class NodeVersionCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(NodeVersionCheck, AcceptsMajor24OrNewerOnly) {
    TemporaryFolder dir;
    fake_node(dir / "node", GetParam().script);
    // The source passed in comes back unchanged in the accepted NodeRuntime.
    const auto result = validated_node_runtime(dir / "node", NodeRuntimeSource::Bundled);
    if (!GetParam().detail) {
        ASSERT_TRUE(std::holds_alternative<NodeRuntime>(result))
            << std::get<NodeVersionRejected>(result).detail;
        // An accepted runtime is reported by its canonical path, not the path as given.
        EXPECT_EQ(std::get<NodeRuntime>(result).path, fs::canonical(dir / "node"));
        EXPECT_EQ(std::get<NodeRuntime>(result).source, NodeRuntimeSource::Bundled);
    } else {
        ASSERT_TRUE(std::holds_alternative<NodeVersionRejected>(result));
        const auto& rejected = std::get<NodeVersionRejected>(result);
        // The rejected path is a string holding the canonical form, because the file resolved
        // before the probe ran.
        EXPECT_EQ(rejected.path, canonical_text(dir / "node"));
        EXPECT_EQ(rejected.detail, *GetParam().detail);
    }
}

// Surrounding blanks are trimmed, a plus sign after v and a missing minor are allowed, and majors
// below 24 are refused with the reported text. Replies without a leading v, with no number, empty
// or with a major of 4294967296 (one past the 32-bit range) are quoted as unparseable rather than
// called too old. A failing exit beats a valid stdout and appends trimmed stderr. Quotes,
// backslashes, newlines and control bytes are escaped in the detail. The last case passes only if
// the probe sees neither HOME nor NODE_OPTIONS.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeVersionCheck,
    ::testing::ValuesIn(std::vector<VersionCase>{
        {"v24", "echo v24.0.0\n", std::nullopt},
        {"v25_with_blanks", "printf '  v25.3.1 \\n\\n'\n", std::nullopt},
        {"plus_sign", "echo v+24.1\n", std::nullopt},
        {"no_dot", "echo v30\n", std::nullopt},
        {"too_old", "echo v23.11.0\n", "Node 24 or newer is required, but the runtime reported v23.11.0"},
        {"no_v", "echo 24.1.0\n", "the version probe reported \"24.1.0\""},
        {"not_a_number", "echo vX.1\n", "the version probe reported \"vX.1\""},
        {"empty", "true\n", "the version probe reported \"\""},
        {"beyond_32_bits", "echo v4294967296.0.0\n", "the version probe reported \"v4294967296.0.0\""},
        {"escaped_in_the_detail", "printf 'v\"x\\\\y\\nz\\033'\n",
         "the version probe reported \"v\\\"x\\\\y\\nz\\u{1b}\""},
        {"failed_exit_wins_over_the_version", "echo v24.0.0\necho '  no such module  ' >&2\nexit 1\n",
         "the version probe exited with exit status: 1: no such module"},
        {"killed", "kill -KILL $$\n", "the version probe exited with signal: 9 (SIGKILL): "},
        // The probe runs with no environment at all: NODE_OPTIONS and the like cannot change the answer.
        {"empty_environment",
         "if [ -n \"${HOME+set}${NODE_OPTIONS+set}\" ]; then echo v1.0.0; else echo v24.0.0; fi\n",
         std::nullopt},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(NodeVersionCheck, UnresolvablePathAndUnrunnableFile) {
    TemporaryFolder dir;
    // A path that cannot be resolved is reported as given, with the system error text as detail.
    const auto missing = validated_node_runtime(dir / "missing/node", NodeRuntimeSource::Override);
    ASSERT_TRUE(std::holds_alternative<NodeVersionRejected>(missing));
    EXPECT_EQ(std::get<NodeVersionRejected>(missing).path, (dir / "missing/node").string());
    EXPECT_EQ(std::get<NodeVersionRejected>(missing).detail,
              "the executable path could not be resolved: No such file or directory");

    // Execute bits with no interpreter line make the exec itself fail, which is a separate detail
    // from a failed probe.
    write_file(dir / "node", "no interpreter line", 0755);
    const auto unrunnable = validated_node_runtime(dir / "node", NodeRuntimeSource::Override);
    ASSERT_TRUE(std::holds_alternative<NodeVersionRejected>(unrunnable));
    EXPECT_EQ(std::get<NodeVersionRejected>(unrunnable).detail,
              "the version probe could not run: Exec format error");
}

TEST(NodeVersionCheck, ProjectNode24ThroughALinkReportsTheTarget) {
    ASSERT_TRUE(is_executable_file(project_node())) << "TRAVIK_NODE must name the project's Node 24";
    TemporaryFolder dir;
    fs::create_symlink(project_node(), dir / "node-link");
    // The override names a symlink, and packaged is true with no bundled file; the override is
    // taken first, so the missing bundle never counts.
    const auto resolved = resolve_node_runtime({{"TRAVIK_SIDECAR_NODE", (dir / "node-link").string()}}, "",
                                               dir / "absent/node", true);
    ASSERT_TRUE(std::holds_alternative<NodeRuntime>(resolved))
        << debug_form(std::get<NodeRuntimeFailure>(resolved));
    const auto& runtime = std::get<NodeRuntime>(resolved);
    EXPECT_EQ(runtime.source, NodeRuntimeSource::Override);
    // The link is followed, so source is override but path is the real interpreter.
    EXPECT_EQ(runtime.path, fs::canonical(project_node()));
    EXPECT_EQ(node_runtime_note_line(runtime),
              "[startup] node runtime source=override path=" + fs::canonical(project_node()).string());
}

// ---- Choosing the runtime ---------------------------------------------------------------------------------

enum class Override { Absent, Empty, Folder, NotExecutable, Good };
// Override::Absent leaves TRAVIK_SIDECAR_NODE unset, while Empty sets it to an empty string; the
// two lead to different results.
enum class Beside { Missing, Good, TooOld, NotExecutable };

struct ChoiceCase {
    const char* label;
    Override override_kind;
    Beside beside;
    bool packaged;
    bool node_on_path;
    // For a failure, the first $DIR is replaced with the temporary folder before comparing.
    std::string expected;  // "override", "bundled", "login-shell" or the failure's debug form with $DIR for
                           // the folder

    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.label; }
};

class NodeRuntimeChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(NodeRuntimeChoice, FirstExistingCandidateDecides) {
    const auto& c = GetParam();
    TemporaryFolder dir;
    // The resolver reads this map, not the process environment, so the test controls exactly which
    // variables it sees.
    EnvironmentSnapshot snapshot{{"HOME", "/h"}};
    switch (c.override_kind) {
        case Override::Absent:
            break;
        case Override::Empty:
            snapshot.emplace("TRAVIK_SIDECAR_NODE", "");
            break;
        case Override::Folder:
            fs::create_directories(dir / "override");
            snapshot.emplace("TRAVIK_SIDECAR_NODE", (dir / "override").string());
            break;
        case Override::NotExecutable:
            write_file(dir / "override", "#!/bin/sh\necho v24.0.0\n", 0644);
            snapshot.emplace("TRAVIK_SIDECAR_NODE", (dir / "override").string());
            break;
        case Override::Good:
            fake_node(dir / "override", "echo v24.0.0\n");
            snapshot.emplace("TRAVIK_SIDECAR_NODE", (dir / "override").string());
            break;
    }
    const fs::path beside = dir / "app/bin/node";
    switch (c.beside) {
        case Beside::Missing:
            break;
        case Beside::Good:
            fake_node(beside, "echo v24.1.0\n");
            break;
        case Beside::TooOld:
            fake_node(beside, "echo v22.0.0\n");
            break;
        case Beside::NotExecutable:
            write_file(beside, "#!/bin/sh\necho v24.0.0\n", 0644);
            break;
    }
    // The PATH starts with two empty entries and a folder that is never created, so the search has
    // to skip both before reaching tools.
    std::string path_value = "::" + (dir / "empty").string();
    if (c.node_on_path) {
        fake_node(dir / "tools/node", "echo v26.0.0\n");
        // A trailing colon adds one more empty entry after the real one.
        path_value += ":" + (dir / "tools").string() + ":";
    }

    const auto resolved = resolve_node_runtime(snapshot, path_value, beside, c.packaged);
    if (auto* runtime = std::get_if<NodeRuntime>(&resolved)) {
        // name gives the source's text form, such as "login-shell" for a PATH hit.
        EXPECT_EQ(name(runtime->source), c.expected);
        return;
    }
    std::string expected = c.expected;
    // Only one $DIR is replaced, which is enough because each expected string holds at most one.
    if (auto at = expected.find("$DIR"); at != std::string::npos)
        expected.replace(at, 4, dir.path().string());
    EXPECT_EQ(debug_form(std::get<NodeRuntimeFailure>(resolved)), expected);
}

// The first candidate that exists decides, and its failure is final. A set override wins over
// everything, and an empty, folder or non-executable override is refused without falling back. A
// packaged run with no bundled file fails rather than searching PATH. A development run searches
// PATH when the bundled file is missing or lacks execute bits. A bundled file that is present but
// too old is refused, not replaced by PATH's node.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeRuntimeChoice,
    ::testing::ValuesIn(std::vector<ChoiceCase>{
        {"override", Override::Good, Beside::Good, true, true, "override"},
        {"empty_override", Override::Empty, Beside::Good, false, true,
         "OverrideIsNotExecutable { path: \"\" }"},
        {"override_is_a_folder", Override::Folder, Beside::Good, false, true,
         "OverrideIsNotExecutable { path: \"$DIR/override\" }"},
        {"override_without_execute_bits", Override::NotExecutable, Beside::Good, false, true,
         "OverrideIsNotExecutable { path: \"$DIR/override\" }"},
        {"bundled", Override::Absent, Beside::Good, true, true, "bundled"},
        {"bundled_in_a_development_run", Override::Absent, Beside::Good, false, true, "bundled"},
        {"packaged_without_runtime_never_searches", Override::Absent, Beside::Missing, true, true,
         "BundledRuntimeMissing { path: \"$DIR/app/bin/node\" }"},
        {"development_uses_the_path", Override::Absent, Beside::Missing, false, true, "login-shell"},
        {"development_skips_a_non_executable_bundled_file", Override::Absent, Beside::NotExecutable, false,
         true, "login-shell"},
        {"development_without_node", Override::Absent, Beside::Missing, false, false, "NoInterpreterOnPath"},
        {"refused_bundled_runtime_is_not_replaced", Override::Absent, Beside::TooOld, false, true,
         "NodeVersionRejected { path: \"$DIR/app/bin/node\", detail: \"Node 24 or newer is required, but the "
         "runtime reported v22.0.0\" }"},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(NodeRuntimeChoice, PathSearchReturnsTheCandidateAsBuilt) {
    TemporaryFolder dir;
    fake_node(dir / "b/node", "echo v24.0.0\n");
    fake_node(dir / "c/node", "echo v24.0.0\n");
    // A folder named node matches the name but must be skipped as not executable.
    fs::create_directories(dir / "a/node");  // a folder named node is no executable
    fs::create_symlink(dir / "b", dir / "link");
    const std::string path =
        ":" + (dir / "a").string() + "::" + (dir / "link").string() + ":" + (dir / "c").string();
    // The match comes through the link and is returned as folder joined with name, with the
    // symlink left unresolved. Folder c is never reached.
    EXPECT_EQ(find_executable_in_path(path, "node"), dir / "link/node");
    // An empty PATH finds nothing.
    EXPECT_FALSE(find_executable_in_path("", "node"));
    EXPECT_FALSE(find_executable_in_path((dir / "a").string(), "node"));
}

// ---- Refusal texts and lines ------------------------------------------------------------------------------

struct MessageCase {
    const char* label;
    NodeRuntimeFailure failure;
    std::string message;

    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }
};

class NodeRefusalText : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NodeRefusalText, IsExact) {
    // 12 and "fallback" are the directory count and PATH origin; only the NoInterpreterOnPath text
    // includes them.
    EXPECT_EQ(node_runtime_failure_message(GetParam().failure, 12, "fallback"), GetParam().message);
}

// Override and bundled texts embed the failing path; the version text embeds the rejection detail
// verbatim between fixed paragraphs.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeRefusalText,
    ::testing::ValuesIn(std::vector<MessageCase>{
        {"override", OverrideIsNotExecutable{"/opt/node"},
         "Oxlen cannot start: TRAVIK_SIDECAR_NODE points at /opt/node, which is not an executable "
         "file.\n\nUnset "
         "TRAVIK_SIDECAR_NODE to use the runtime this build ships, or point it at a real Node interpreter."},
        {"bundled", BundledRuntimeMissing{"/usr/bin/node"},
         "Oxlen cannot start: this install is missing the Node runtime it ships.\n\nExpected it at "
         "/usr/bin/node.\n\n"
         "The application bundle is incomplete \u2014 reinstall it. It is not run on the machine's own Node "
         "on "
         "purpose, so that a broken install fails here instead of behaving differently on every machine."},
        {"path", NoInterpreterOnPath{},
         "Oxlen could not find a `node` interpreter, and its core cannot start without one.\n\nSearched the "
         "login-shell PATH (12 directories, resolved from \"fallback\").\n\nThis is a development run, which "
         "uses "
         "the machine's Node: install Node.js \u2014 or make it visible to your login shell \u2014 or point "
         "TRAVIK_SIDECAR_NODE at an interpreter."},
        {"version",
         NodeVersionRejected{"/n/node", "Node 24 or newer is required, but the runtime reported v23.1.0"},
         "Oxlen cannot start: the Node runtime at /n/node is unsupported.\n\nNode 24 or newer is required, "
         "but the "
         "runtime reported v23.1.0\n\nUse Node 24 or newer, or reinstall the application if this is its "
         "bundled "
         "runtime."},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(NodeRefusalText, FailureLineUsesTheDebugForm) {
    // A failure with no fields prints as its bare name.
    EXPECT_EQ(node_runtime_failure_line(NoInterpreterOnPath{}),
              "[startup] no node runtime: NoInterpreterOnPath");
    // Field values are quoted, with inner quotes, backslashes and tabs escaped, so the log line
    // stays on one line.
    EXPECT_EQ(node_runtime_failure_line(NodeVersionRejected{"/a \"b\"", "x\ty"}),
              "[startup] no node runtime: NodeVersionRejected { path: \"/a \\\"b\\\"\", detail: \"x\\ty\" }");
}

// ---- Places ----------------------------------------------------------------------------------------------

TEST(RuntimePlaces, BundledRuntimeLiesBesideTheExecutable) {
    // The file name is replaced by node in the same folder; a bare name gives a bare node.
    EXPECT_EQ(bundled_node_runtime_path("/opt/oxlen/bin/travik-desk"), "/opt/oxlen/bin/node");
    EXPECT_EQ(bundled_node_runtime_path("travik-desk"), "node");
    EXPECT_TRUE(current_executable_path().is_absolute());
}

struct EntryCase {
    const char* label;
    std::optional<std::string> entry;
    bool packaged;
    std::string expected;

    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }
};

class CoreScript : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CoreScript, OverrideOrTheLayoutsScript) {
    EnvironmentSnapshot snapshot;
    if (GetParam().entry)
        snapshot.emplace("TRAVIK_SIDECAR_ENTRY", *GetParam().entry);
    // The override is returned exactly as set, blanks and empty value included; without one, the
    // packaged flag picks the script path under /root.
    EXPECT_EQ(resolve_sidecar_entry(snapshot, {"/root", GetParam().packaged}), GetParam().expected);
}

// An override is never checked for existence or trimmed; packaged and source-tree layouts each
// have one fixed script under the root.
INSTANTIATE_TEST_SUITE_P(Cases, CoreScript,
                         ::testing::ValuesIn(std::vector<EntryCase>{
                             {"override_unchanged", " /missing/core.js ", true, " /missing/core.js "},
                             {"empty_override", "", false, ""},
                             {"packaged", std::nullopt, true, "/root/dist/sidecar/sidecar.js"},
                             {"source_tree", std::nullopt, false, "/root/standin-core/core.mjs"},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace travik::platform
