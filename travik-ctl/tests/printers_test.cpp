/*
 * Drives print_command_result with one parsed reply per case and compares the text printed for the
 * named command, or the error message when printing must fail. The four case tables cover the
 * terminal list, the workstation commands, the catalog-style commands and the briefing, each
 * instantiated under one parametrized test with its own prefix. Across them a missing key prints
 * undefined, a JSON null prints null, and a wrong shape ends the call with the wording a script's
 * TypeError would carry and no partial text. pending_trailer, tested last, builds the extra lines
 * about unread reports, running tasks and an unwritten journal.
 */
#include <gtest/gtest.h>

#include "travik/ctl/printers.h"

namespace travik::ctl {
namespace {

// A reply, the command whose printer reads it, and the text printed; or, for a reply a JavaScript runtime
// could not have read, its error text (nothing is printed then).
struct PrintCase {
    // Label used as the generated test name, so it must be unique within its table and a valid
    // identifier.
    const char* name;
    // Command word the reply belongs to; it selects which printer reads the reply.
    const char* command;
    // JSON text of the control reply; it must parse, or the case stops before printing.
    const char* reply;
    // Expected output, compared whole; left empty for failure cases.
    std::string text;
    // Empty when printing must succeed; otherwise the exact message of the expected failure.
    std::string error;
};

// Names the case in test listings.
void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.name;
}

// One parametrized suite shared by all four case tables.
class ResultText : public ::testing::TestWithParam<PrintCase> {};

TEST_P(ResultText, MatchesTheExpectedTextOrError) {
    const PrintCase& c = GetParam();
    const auto reply = parse_reply_json(c.reply);
    ASSERT_TRUE(reply.has_value()) << c.reply;
    const auto printed = print_command_result(c.command, *reply);
    // An empty error field marks a success case, so no case can expect an empty error message.
    if (c.error.empty()) {
        ASSERT_TRUE(printed.ok()) << printed.error().message;
        EXPECT_EQ(*printed, c.text);
    } else {
        ASSERT_FALSE(printed.ok()) << *printed;
        EXPECT_EQ(printed.error().message, c.error);
    }
}

// Joins the parts with line feeds and adds none at the end, matching how printed text ends; an
// empty part yields an empty line, which is how the blank separators in expected texts are
// written.
std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (const auto part : parts) {
        if (!first)
            out.push_back('\n');
        first = false;
        out.append(part);
    }
    return out;
}

// Message for reading length of undefined; expected when a required list key is missing or a list
// element is not an object.
const char* kUndefinedLength = "Cannot read properties of undefined (reading 'length')";
// The same message for a list key that is present but null.
const char* kNullLength = "Cannot read properties of null (reading 'length')";

// The terminal list and spawn routing.
const PrintCase kListCases[] = {
    {"EmptyList", "list", R"({"terminals":[]})", "no live terminal", ""},
    {"EmptyStringTerminals", "list", R"({"terminals":""})", "",
     "responseBody.terminals.map is not a function"},
    {"ObjectTerminals", "list", R"({"terminals":{}})", "", "responseBody.terminals.map is not a function"},
    {"MissingTerminals", "list", R"({})", "", kUndefinedLength},
    {"NullTerminals", "list", R"({"terminals":null})", "", kNullLength},
    {"IdleSubagent", "list",
     R"({"terminals":[{"name":"a","role":"subagent","status":"idle","cliId":"codex"}]})",
     lines({"a  [subagent]  idle  (codex)", "", "idle (awaiting acceptance or ready for a task): a"}), ""},
    {"TwoStandby", "list",
     R"({"terminals":[{"name":"a","role":"subagent","status":"standby","cliId":"c"},{"name":"b","role":"subagent","status":"standby","cliId":"c"}]})",
     lines({"a  [subagent]  standby  (c)", "b  [subagent]  standby  (c)", "",
            "standby (hidden, exact context preserved in 2 live CLI process(es); resume by name without a "
            "task, send "
            "by name to resume and message, close by name to terminate): a, b"}),
     ""},
    {"BothSummaries", "list",
     R"({"terminals":[{"name":"o","role":"orchestrator","status":"idle","cliId":"c"},{"name":"a","role":"subagent","status":"idle","cliId":"c"},{"name":"b","role":"subagent","status":"standby","cliId":"c"}]})",
     lines({"o  [orchestrator]  idle  (c)", "a  [subagent]  idle  (c)", "b  [subagent]  standby  (c)", "",
            "idle (awaiting acceptance or ready for a task): a", "",
            "standby (hidden, exact context preserved in 1 live CLI process(es); resume by name without a "
            "task, send "
            "by name to resume and message, close by name to terminate): b"}),
     ""},
    {"StatusComparedExactly", "list",
     R"({"terminals":[{"name":"a","role":"subagent","status":"Idle","cliId":"c"},{"name":"b","role":"subagent","status":"idle ","cliId":"c"}]})",
     lines({"a  [subagent]  Idle  (c)", "b  [subagent]  idle   (c)"}), ""},
    {"RoutingWithoutEffort", "list",
     R"({"terminals":[{"name":"a","role":"r","status":"s","cliId":"c","model":"m","category":"k"}]})",
     "a  [r]  s  (c)  model m, category k", ""},
    {"NullModel", "list", R"({"terminals":[{"name":"a","role":"r","status":"s","cliId":"c","model":null}]})",
     "a  [r]  s  (c)  model null", ""},
    {"EmptyStringModelKeepsItsBlank", "list",
     R"({"terminals":[{"name":"a","role":"r","status":"s","cliId":"c","model":""}]})",
     "a  [r]  s  (c)  model ", ""},
    {"NamelessIdleSubagent", "list", R"({"terminals":[{"role":"subagent","status":"idle"}]})",
     lines({"undefined  [subagent]  idle  (undefined)", "",
            "idle (awaiting acceptance or ready for a task): undefined"}),
     ""},
    {"NumberElement", "list", R"({"terminals":[7]})", "undefined  [undefined]  undefined  (undefined)", ""},
};
// Length is read first: a missing or null list fails there, while an empty string or an object
// gets past it and fails at map. Each row is name, [role], status and (cliId), then a routing tail
// for whichever of model, effort and category are present; a null model prints null and an empty
// one leaves a trailing blank. Idle and standby summaries follow after an empty line only for
// subagents whose status equals idle or standby exactly, so Idle and "idle " add none; the standby
// line counts its names.
INSTANTIATE_TEST_SUITE_P(List, ResultText, ::testing::ValuesIn(kListCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Printed for done unless delivered is exactly false, so 0, true and a missing key all land here.
const char* kDoneDelivered =
    "report delivered to the orchestrator; this terminal stays visible and idle until the orchestrator "
    "accepts it, "
    "then moves to standby";

// The workstation commands.
const PrintCase kWorkstationCases[] = {
    {"SpawnFullRouting", "spawn",
     R"({"terminalName":"t1","cliId":"codex","model":"m1","effort":"high","category":"backend"})",
     "subterminal created: t1 (cli codex, model m1, effort high, category backend)", ""},
    {"SpawnNoRouting", "spawn", R"({"terminalName":"t1"})", "subterminal created: t1", ""},
    {"SpawnNullCli", "spawn", R"({"terminalName":"t1","cliId":null})", "subterminal created: t1 (cli null)",
     ""},
    {"SpawnExtras", "spawn",
     R"({"terminalName":"t1","imageTool":"codex-image","fallbackReason":"r","mcpWarnings":["w1",3,"w2"]})",
     lines({"subterminal created: t1",
            "image tool for this task: codex-image (the CLI above only runs its command)",
            "leaderboard routing: r", "warning: w1", "warning: w2"}),
     ""},
    {"SendBare", "send", R"({})", "message sent", ""},
    {"SendWarningsNotAnArray", "send", R"({"mcpWarnings":"w"})", "message sent", ""},
    {"SendWarnings", "send", R"({"mcpWarnings":["a\nb"]})", "message sent\nwarning: a\nb", ""},
    {"Standby", "standby", R"({"terminalName":"a"})",
     "subterminal moved to standby: a (pane hidden; same live CLI context preserved; resume it without a "
     "task with "
     "\"travik-ctl resume --terminal a\")",
     ""},
    {"Resume", "resume", R"({"terminalName":"a","status":"idle"})",
     "subterminal resumed: a (idle; same live CLI and prior context restored; no task was assigned)", ""},
    {"CloseToStandby", "close", R"({"disposition":"standby","terminalName":"a"})",
     "subterminal moved to standby: a (same live CLI context preserved; close this standby name again to "
     "terminate it)",
     ""},
    {"CloseOtherCase", "close", R"({"disposition":"Standby","terminalName":"a"})",
     "subterminal terminated: a (its live CLI context is no longer recoverable)", ""},
    {"CloseNoDisposition", "close", R"({"terminalName":"a"})",
     "subterminal terminated: a (its live CLI context is no longer recoverable)", ""},
    {"DoneNotDelivered", "done", R"({"delivered":false})",
     "report saved in the workstation ledger, but it did NOT reach the orchestrator terminal; it is waiting "
     "in its "
     "inbox. This terminal stays visible and idle until the orchestrator accepts it, then moves to standby",
     ""},
    {"DoneZeroCountsAsDelivered", "done", R"({"delivered":0})", kDoneDelivered, ""},
    {"DoneTrue", "done", R"({"delivered":true})", kDoneDelivered, ""},
    {"DoneBare", "done", R"({})", kDoneDelivered, ""},
    {"Artifact", "artifact", R"({"path":"/w/a.png","bytes":1024,"kind":"image"})",
     "artifact declared: /w/a.png (1024 bytes, kind image)", ""},
    {"ArtifactBare", "artifact", R"({})", "artifact declared: undefined (undefined bytes, kind undefined)",
     ""},
    {"Request", "request", R"({})", "user request recorded in the workstation ledger", ""},
    {"Note", "note", R"({"ok":true})", "note recorded in the workstation ledger", ""},
    {"QuotaBare", "quota", R"({})", "undefined", ""},
    {"Quota", "quota", R"({"renderedSnapshot":"claude\n  5h [###   ] 30%"})", "claude\n  5h [###   ] 30%",
     ""},
    {"InstallSkill", "install-skill", R"({"skillId":"s","skillName":"S"})",
     "app skill installed: s (S); it is enabled and visible in Settings > Skills", ""},
    {"ProgressRecorded", "progress", R"({})", "progress recorded in the workstation ledger", ""},
    {"ProgressCarried", "progress",
     R"({"carried":[{"field":"nextStep","value":"tests","at":"2025-01-02"},{"field":"discarded","value":"x","at":"d"},5]})",
     lines({"progress recorded in the workstation ledger",
            "kept from the marco you are replacing, because this call did not mention them:",
            "  next step: tests (stated at 2025-01-02)", "  discarded: x (stated at d)",
            "  undefined: undefined (stated at undefined)",
            "retire one by passing it empty, like --next-step \"\""}),
     ""},
    {"ProgressCarriedEmpty", "progress", R"({"carried":[]})", "progress recorded in the workstation ledger",
     ""},
    {"ProgressNoMarcoYet", "progress", R"({"marco":null})",
     "no marco recorded yet; record one with \"travik-ctl progress --point <where you are>\"", ""},
    {"ProgressMarco", "progress",
     R"({"marco":{"at":"d1","point":"p","uncommitted":"","nextStep":"n","nextStepAt":"d1","discarded":"x","discardedAt":"d0"}})",
     lines({"marco recorded at d1", "point: p", "next step: n", "discarded: x (stated at d0)"}), ""},
    {"ProgressMarcoMissingField", "progress",
     R"({"marco":{"at":"d1","point":"p","nextStep":"","discarded":"","uncommittedAt":null}})",
     lines({"marco recorded at d1", "point: p", "uncommitted: undefined"}), ""},
    {"ProgressMarcoNotAnObject", "progress", R"({"marco":3})",
     lines({"marco recorded at undefined", "point: undefined", "uncommitted: undefined",
            "next step: undefined", "discarded: undefined"}),
     ""},
    {"StatusNoWorktree", "status", R"({"workstationName":"w","worktreePath":null,"panels":[]})",
     lines({"workstation: w", "", "panels:", "  (none)"}), ""},
    {"StatusWorktreeMissingHead", "status",
     R"({"workstationName":"w","worktreePath":"/p","branchName":"b","panels":[]})",
     lines({"workstation: w", "worktree: /p on b at undefined", "", "panels:", "  (none)"}), ""},
    {"StatusNullBranchAndHead", "status",
     R"({"workstationName":"w","worktreePath":"/p","branchName":null,"headCommit":null,"panels":[]})",
     lines({"workstation: w", "worktree: /p", "", "panels:", "  (none)"}), ""},
    {"StatusPanelUnread", "status",
     R"({"workstationName":"w","worktreePath":null,"panels":[{"name":"a","role":"subagent","terminalStatus":null,"taskText":"fix","taskStatus":"open","reportUnread":1,"progressPoint":null}]})",
     lines({"workstation: w", "", "panels:", "  a  [subagent]  no process  \"fix\" [open]  REPORT NOT READ"}),
     ""},
    {"StatusPanelReadWithMarco", "status",
     R"({"workstationName":"w","worktreePath":null,"panels":[{"name":"a","role":"subagent","terminalStatus":"idle","taskText":null,"taskStatus":null,"reportUnread":"","progressPoint":"step 2"}]})",
     lines({"workstation: w", "", "panels:", "  a  [subagent]  idle  no task recorded", "    marco: step 2"}),
     ""},
    {"StatusPanelNotAnObject", "status", R"({"workstationName":"w","worktreePath":null,"panels":[0]})",
     lines({"workstation: w", "", "panels:", "  undefined  [undefined]  undefined  \"undefined\" [undefined]",
            "    marco: undefined"}),
     ""},
    {"StatusPanelsObject", "status", R"({"workstationName":"w","panels":{}})", "",
     "responseBody.panels is not iterable"},
    {"StatusPanelsMissing", "status", R"({"workstationName":"w"})", "", kUndefinedLength},
    {"StatusPanelsNull", "status", R"({"panels":null})", "", kNullLength},
    {"AckNothing", "ack", R"({"acknowledgedReportIds":[]})", "no report needed acknowledging", ""},
    {"AckFull", "ack",
     R"({"acknowledgedReportIds":["r1","r2"],"closedTerminalNames":["a","b"],"closedWithoutCommitsTerminalNames":[],"closedInPlainFolderTerminalNames":[],"keptTerminalNames":["c"]})",
     "acknowledged 2 report(s); closed for good, their work is in your worktree: a, b; still open because "
     "their work "
     "did not reach your worktree: c",
     ""},
    {"AckAllParts", "ack",
     R"({"acknowledgedReportIds":["r"],"closedTerminalNames":["a"],"closedWithoutCommitsTerminalNames":["b"],"closedInPlainFolderTerminalNames":["c"],"keptTerminalNames":["d"]})",
     "acknowledged 1 report(s); closed for good, their work is in your worktree: a; closed for good, no "
     "commits on "
     "their branch: b; closed for good, they worked directly in your folder and there was nothing to merge: "
     "c; still "
     "open because their work did not reach your worktree: d",
     ""},
    {"AckMissingKept", "ack",
     R"({"acknowledgedReportIds":["r1"],"closedTerminalNames":[],"closedWithoutCommitsTerminalNames":[],"closedInPlainFolderTerminalNames":[]})",
     "", kUndefinedLength},
    {"AckKeptNotAnArray", "ack",
     R"({"acknowledgedReportIds":["r1"],"closedTerminalNames":[],"closedWithoutCommitsTerminalNames":[],"closedInPlainFolderTerminalNames":[],"keptTerminalNames":"c"})",
     "", "responseBody.keptTerminalNames.join is not a function"},
    {"AckListsCheckedInOrder", "ack",
     R"({"acknowledgedReportIds":["r1"],"closedTerminalNames":null,"closedWithoutCommitsTerminalNames":5})",
     "", kNullLength},
    {"AckSecondListNotAnArray", "ack",
     R"({"acknowledgedReportIds":["r1"],"closedTerminalNames":[],"closedWithoutCommitsTerminalNames":5})", "",
     "responseBody.closedWithoutCommitsTerminalNames.join is not a function"},
    {"AckIdsObject", "ack", R"({"acknowledgedReportIds":{}})", "",
     "responseBody.acknowledgedReportIds.length is not a number"},
    {"AckIdsMissing", "ack", R"({})", "", kUndefinedLength},
};
// Spawn shows only the routing keys present, inside one parenthesis, and turns only string
// warnings into lines. In a marco an empty field is left out but a missing one prints undefined,
// and discarded stated before the marco's own time gains a stated-at suffix. In status a null
// terminalStatus reads no process, a truthy reportUnread adds REPORT NOT READ, and a null taskText
// or progressPoint drops that part while undefined prints. ack joins non-empty clauses with
// semicolons; a null list fails at length before a later number fails at join, and object ids fail
// as not a number.
INSTANTIATE_TEST_SUITE_P(Workstation, ResultText, ::testing::ValuesIn(kWorkstationCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Models, skills, inbox and merge.
const PrintCase kCatalogCases[] = {
    {"NoCli", "models", R"({"clis":[]})", "no CLI is enabled on this workstation", ""},
    {"ModelsAndErrorAndDisabled", "models",
     R"({"clis":[{"cliId":"codex","displayName":"Codex","source":"cli","models":["a",["b","c"]],"errorMessage":null,"disabledModels":["x","y"]},{"cliId":"kimi","displayName":"Kimi","source":"s","models":[],"errorMessage":"not logged in","disabledModels":[]}]})",
     lines({"model ids accepted by --model, asked of each CLI on this machine:",
            "  codex (Codex) [cli]: a, b,c", "      null", "      turned off on the setup screen: x, y",
            "  kimi (Kimi): no id available", "      not logged in"}),
     ""},
    {"ClisMissing", "models", R"({})", "", kUndefinedLength},
    {"ClisNull", "models", R"({"clis":null})", "", kNullLength},
    {"ClisString", "models", R"({"clis":"x"})", "", "responseBody.clis is not iterable"},
    {"EntryNotAnObject", "models", R"({"clis":[1]})", "", kUndefinedLength},
    {"EntryModelsString", "models", R"({"clis":[{"models":""}]})", "", "entry.models is not iterable"},
    {"EntryModelsNull", "models", R"({"clis":[{"models":null}]})", "", kNullLength},
    {"EntryWithoutDisabled", "models", R"({"clis":[{"cliId":"c","models":["m"]}]})", "", kUndefinedLength},
    {"EntryDisabledNumber", "models", R"({"clis":[{"cliId":"c","models":["m"],"disabledModels":1}]})", "",
     "entry.disabledModels is not iterable"},
    {"NoMatch", "skills", R"({"task":"t","matches":[]})",
     "no catalog entry matches this task; spawn without --skills/--mcps", ""},
    {"Matches", "skills",
     R"({"task":"auth","matches":[{"kind":"skill","id":"s","score":0.5,"name":"S","description":"d"},{"kind":"mcp","id":"m","score":3,"name":"M","description":"e"},{"kind":"k"},"x"]})",
     lines({"catalog entries relevant to: auth", "  [skill] s (score 0.5): S - d",
            "  [mcp] m (score 3): M - e", "  [k] undefined (score undefined): undefined - undefined",
            "  [undefined] undefined (score undefined): undefined - undefined"}),
     ""},
    {"MatchesWithoutTask", "skills", R"({"matches":[{}]})",
     lines({"catalog entries relevant to: undefined",
            "  [undefined] undefined (score undefined): undefined - undefined"}),
     ""},
    {"MatchesMissing", "skills", R"({})", "", kUndefinedLength},
    {"MatchesObject", "skills", R"({"matches":{}})", "", "responseBody.matches is not iterable"},
    {"InboxEmpty", "inbox", R"({"reports":[]})", "no unread report", ""},
    {"InboxMissing", "inbox", R"({})", "", kUndefinedLength},
    {"InboxNull", "inbox", R"({"reports":null})", "", kNullLength},
    {"InboxString", "inbox", R"({"reports":"r"})", "", "responseBody.reports is not iterable"},
    {"InboxObject", "inbox", R"({"reports":{}})", "", "responseBody.reports is not iterable"},
    {"InboxNullTask", "inbox",
     R"({"reports":[{"reportId":"r1","from":"a","at":"d","taskText":null,"text":"done\nall"}]})",
     lines({"--- report r1 from a at d", "done\nall", "",
            "acknowledge them with \"travik-ctl ack\" once you have read them"}),
     ""},
    {"InboxMissingTask", "inbox", R"({"reports":[{"reportId":"r1","from":"a","at":"d","text":"t"}]})",
     lines({"--- report r1 from a at d", "task: undefined", "t", "",
            "acknowledge them with \"travik-ctl ack\" once you have read them"}),
     ""},
    {"InboxIssueWinsOverText", "inbox",
     R"({"reports":[{"reportId":"r1","from":"a","at":"d","taskText":"fix","issue":"gone","text":"t"},{"issue":null},5]})",
     lines({"--- report r1 from a at d", "task: fix", "(unavailable: gone)", "",
            "--- report undefined from undefined at undefined", "task: undefined", "(unavailable: null)", "",
            "--- report undefined from undefined at undefined", "task: undefined", "undefined", "",
            "acknowledge them with \"travik-ctl ack\" once you have read them"}),
     ""},
    {"MergeNothing", "merge", R"({"outcome":"nothing-to-integrate","detail":"clean","folderPath":"/w"})",
     "nothing to integrate: clean (folder: /w)", ""},
    {"MergePublishedWithoutDetail", "merge",
     R"({"outcome":"feature-published","featureBranch":"f","headCommit":"abc","folderPath":"/w"})",
     "feature branch published: f at abc (folder: /w)\nundefined", ""},
    {"MergeIntegratedNullRelease", "merge",
     R"({"outcome":"main","featureBranch":"f","mainBranch":"main","mergedCommit":"m","release":null})",
     "workstation integrated: f -> main (m)", ""},
    {"MergeIntegratedRelease", "merge",
     R"({"featureBranch":"f","mainBranch":"main","mergedCommit":"m","release":{"previousVersion":"1.0.0","version":"1.1.0","bumpLevel":"minor","tagName":"v1.1.0"}})",
     "workstation integrated: f -> main (m)\nversion 1.0.0 -> 1.1.0 (minor bump), local tag v1.1.0; the tag "
     "is NOT pushed",
     ""},
    {"MergeReleaseString", "merge", R"({"outcome":"Nothing-To-Integrate","release":"r"})",
     "workstation integrated: undefined -> undefined (undefined)\nversion undefined -> undefined (undefined "
     "bump), local "
     "tag undefined; the tag is NOT pushed",
     ""},
};
// models prints each CLI's models with comma and blank, nested lists with bare commas, then its
// error line even when null, and the turned-off line only for a non-empty disabledModels; a CLI
// without models says no id available. In inbox a present issue key, even null, replaces the
// report text; a null taskText drops the task line while a missing one prints undefined. merge
// compares outcome exactly, so any other value, other capitalisation included, prints the
// integrated form, and any non-null release adds the version line.
INSTANTIATE_TEST_SUITE_P(Catalog, ResultText, ::testing::ValuesIn(kCatalogCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Expected tail when terminals, categories, catalog and protocol are all empty: every section
// keeps its heading, terminals and catalog show a placeholder, and categories and protocol show
// nothing under theirs.
const std::string kBriefTail = lines(
    {"", "terminals:", "  (none)", "", "routing categories (leaderboard leaders):", "",
     "catalog index (details per task via \"travik-ctl skills --for\"):", "  (empty)", "", "protocol:"});
// Identity lines for an empty build object and no identity keys; a missing autonomousMode reads
// off.
const std::string kBriefUndefinedIdentity = lines(
    {"app build: undefined · commit undefined · built undefined", "workstation: undefined",
     "folder: undefined", "you are: undefined [undefined]", "default CLI: undefined  autonomous mode: off"});
// The smallest reply a briefing prints from: an empty build object and the four lists in readable
// shape, as the failure cases at the end require. It has no braces, so cases can put keys before
// it.
#define BRIEF_BASE R"("build":{},"terminals":[],"categories":[],"catalog":[],"protocol":[])"
// Heading for two configurations in two selectedByCli entries; the CLI count includes an entry
// whose model list is empty, while the configuration count counts the models.
const char* kProfileHeading2 =
    "profile models (2 configuration(s) selected in 2 CLI(s); one panel per CONFIGURATION, never one per "
    "CLI; the "
    "same --model can appear at more than one --effort and each is a different price; the --effort on each "
    "line is "
    "the level marked in the profile, so paste it as it is):";
// Printed when no selected CLI has any model or modelSelection is null; unselectedCliIds are then
// not listed, and a null profile prints the ranking sentence instead.
const char* kEmptySelection =
    "profile models: none — the Custom selection is empty; spawns use the workstation CLI fallback until a "
    "configuration is selected";

// The live briefing.
const PrintCase kBriefCases[] = {
    {"Minimal", "brief", "{" BRIEF_BASE "}", kBriefUndefinedIdentity + "\n" + kBriefTail, ""},
    {"Full", "brief",
     R"({"build":{"version":"1.2.3","commit":"abc","builtAt":"2025-01-01"},"workstationName":"w","folderPath":"/w","callerName":"orc","callerRole":"orchestrator","defaultCliId":"claude","autonomousMode":true,)"
     R"("terminals":[{"name":"a","role":"subagent","status":"idle","cliId":"codex","model":"m","effort":"high"},3],)"
     R"("categories":[{"id":"img","leaderLabel":"L","generatesImages":true,"cliId":"c","profileReason":"pr","fallbackReason":"f"},)"
     R"({"id":"none","leaderLabel":"L2","cliId":null,"fallbackReason":"f"},)"
     R"({"id":"web","leaderLabel":"L3","cliId":"codex","model":"gpt","effort":"high","usdPerTask":0.25,"profileReason":"pr","fallbackReason":"fb"},)"
     R"({"id":"x","leaderLabel":"L4","generatesImages":1}],)"
     R"("catalog":[{"kind":"skill","id":"s","name":"S","description":"d"}],"protocol":["one","two\nlines"]})",
     lines({"app build: 1.2.3 · commit abc · built 2025-01-01",
            "workstation: w",
            "folder: /w",
            "you are: orc [orchestrator]",
            "default CLI: claude  autonomous mode: on",
            "",
            "terminals:",
            "  a  [subagent]  idle  (codex)  model m, effort high",
            "  undefined  [undefined]  undefined  (undefined)",
            "",
            "routing categories (leaderboard leaders):",
            "  img: L -> image tool resolved at spawn (never a text model; the spawn fails if no tool is "
            "authenticated)  (pr)",
            "  none: L2 -> no runnable CLI on this machine (spawn will fall back)",
            "  web: L3 -> cli codex, model gpt, effort high, US$ 0.25/task  (pr)  [fallback: fb]",
            "  x: L4 -> cli undefined",
            "",
            "catalog index (details per task via \"travik-ctl skills --for\"):",
            "  [skill] s: S - d",
            "",
            "protocol:",
            "  one",
            "  two\nlines"}),
     ""},
    {"AutonomousStringFalseIsOn", "brief", R"({"autonomousMode":"false",)" BRIEF_BASE "}",
     lines({"app build: undefined · commit undefined · built undefined", "workstation: undefined",
            "folder: undefined", "you are: undefined [undefined]",
            "default CLI: undefined  autonomous mode: on"}) +
         "\n" + kBriefTail,
     ""},
    {"AutonomousEmptyArrayIsOn", "brief", R"({"autonomousMode":[],)" BRIEF_BASE "}",
     lines({"app build: undefined · commit undefined · built undefined", "workstation: undefined",
            "folder: undefined", "you are: undefined [undefined]",
            "default CLI: undefined  autonomous mode: on"}) +
         "\n" + kBriefTail,
     ""},
    {"AutonomousZeroIsOff", "brief", R"({"autonomousMode":0,)" BRIEF_BASE "}",
     kBriefUndefinedIdentity + "\n" + kBriefTail, ""},
    {"BuildNotAnObject", "brief",
     R"({"build":"x","terminals":[],"categories":[],"catalog":[],"protocol":[]})",
     kBriefUndefinedIdentity + "\n" + kBriefTail, ""},
    {"NullProfile", "brief", R"({"developmentProfile":null,)" BRIEF_BASE "}",
     kBriefUndefinedIdentity +
         "\ndevelopment profile: undefined [undefined]\nprofile models: none — this profile orders "
         "the ranking instead of selecting models, so choose by category\n" +
         kBriefTail,
     ""},
    {"ProfileConfigurations", "brief",
     R"({"developmentProfile":{"label":"Fast","id":"fast","modelSelection":{"selectedByCli":[{"cliId":"a","models":[]},{"cliId":"codex","models":[{"model":"m1","effort":"high"},{"model":"m2"}]}],"unselectedCliIds":["kimi","qwen"]}},)" BRIEF_BASE
     "}",
     kBriefUndefinedIdentity + "\n" +
         lines({"development profile: Fast [fast]", kProfileHeading2,
                "  --cli codex --model m1 --effort high", "  --cli codex --model m2",
                "  no models selected in: kimi, qwen"}) +
         "\n" + kBriefTail,
     ""},
    {"ProfileNullEffortAndNonObjectConfiguration", "brief",
     R"({"developmentProfile":{"modelSelection":{"selectedByCli":[{"cliId":"c","models":[{"model":"m","effort":null},7]}]}},)" BRIEF_BASE
     "}",
     kBriefUndefinedIdentity + "\n" +
         lines(
             {"development profile: undefined [undefined]",
              "profile models (2 configuration(s) selected in 1 CLI(s); one panel per CONFIGURATION, never "
              "one per "
              "CLI; the same --model can appear at more than one --effort and each is a different price; the "
              "--effort on each line is the level marked in the profile, so paste it as it is):",
              "  --cli c --model m --effort null", "  --cli c --model undefined"}) +
         "\n" + kBriefTail,
     ""},
    {"ProfileAllEmptyIgnoresUnselected", "brief",
     R"({"developmentProfile":{"label":"L","id":"i","modelSelection":{"selectedByCli":[{"cliId":"c","models":[]}],"unselectedCliIds":["x"]}},)" BRIEF_BASE
     "}",
     kBriefUndefinedIdentity + "\ndevelopment profile: L [i]\n" + kEmptySelection + "\n" + kBriefTail, ""},
    {"ProfileSelectionNotAnObject", "brief",
     R"({"developmentProfile":{"label":"L","id":"i","modelSelection":null},)" BRIEF_BASE "}",
     kBriefUndefinedIdentity + "\ndevelopment profile: L [i]\n" + kEmptySelection + "\n" + kBriefTail, ""},
    {"BuildMissing", "brief", R"({"terminals":[]})", "",
     "Cannot read properties of undefined (reading 'version')"},
    {"BuildNull", "brief", R"({"build":null})", "", "Cannot read properties of null (reading 'version')"},
    {"TerminalsObject", "brief", R"({"build":{},"terminals":{}})", "",
     "responseBody.terminals is not iterable"},
    {"TerminalsAndCatalogMissing", "brief", R"({"build":{},"categories":[],"protocol":[]})", "",
     kUndefinedLength},
    {"CategoriesMissing", "brief", R"({"build":{},"terminals":[],"catalog":[],"protocol":[]})", "",
     "responseBody.categories is not iterable"},
    {"CatalogNull", "brief", R"({"build":{},"terminals":[],"categories":[],"catalog":null,"protocol":[]})",
     "", kNullLength},
    {"CatalogString", "brief", R"({"build":{},"terminals":[],"categories":[],"catalog":"x","protocol":[]})",
     "", "responseBody.catalog is not iterable"},
    {"ProtocolNull", "brief", R"({"build":{},"terminals":[],"categories":[],"catalog":[],"protocol":null})",
     "", "responseBody.protocol is not iterable"},
};
// Autonomous mode follows truthiness: the string false and an empty array read as on, 0 as off. A
// string build yields undefined fields, but a missing or null build fails reading version.
// generatesImages must be exactly true for the image-tool line, since 1 falls through to cli
// undefined; a null cliId says no CLI can run. Each configuration gets one --cli/--model line,
// with a null effort printed and a non-object configuration giving an undefined model and no
// effort. Missing categories, null protocol and a string catalog fail as not iterable, a null
// catalog at length.
INSTANTIATE_TEST_SUITE_P(Brief, ResultText, ::testing::ValuesIn(kBriefCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A reply and the exact trailer expected from it; an empty trailer means nothing is appended.
struct TrailerCase {
    const char* name;
    const char* reply;
    const char* trailer;
};

// Names the case in test listings.
void PrintTo(const TrailerCase& c, std::ostream* os) {
    *os << c.name;
}

class PendingTrailer : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PendingTrailer, CollectsThePartsThatApply) {
    EXPECT_EQ(pending_trailer(*parse_reply_json(GetParam().reply)), GetParam().trailer);
}

// A non-empty trailer starts with a line feed and "pending: ", then joins its clauses with
// semicolons in the order unread reports, running tasks, unwritten journal. The two counts take
// part only as positive numbers, so 1.5 prints as is while the string "2", 0 and -1 add nothing;
// degraded takes part only as true, so 1 adds nothing. A pending that is null, absent or an array
// yields an empty trailer.
const TrailerCase kTrailerCases[] = {
    {"UnreadAndDegraded", R"({"pending":{"unreadReports":2,"runningTasks":0,"degraded":true}})",
     "\npending: 2 report(s) NOT read yet - run \"travik-ctl inbox\", then \"travik-ctl ack\"; the "
     "workstation "
     "journal could not be written, so this ledger is incomplete"},
    {"AllThree", R"({"pending":{"unreadReports":1.5,"runningTasks":3,"degraded":true}})",
     "\npending: 1.5 report(s) NOT read yet - run \"travik-ctl inbox\", then \"travik-ctl ack\"; 3 task(s) "
     "still "
     "running; the workstation journal could not be written, so this ledger is incomplete"},
    {"NumericStringAddsNothing", R"({"pending":{"unreadReports":"2"}})", ""},
    {"NegativeAddsNothing", R"({"pending":{"runningTasks":-1,"degraded":1}})", ""},
    {"Null", R"({"pending":null})", ""},
    {"Absent", R"({})", ""},
    {"NotAnObject", R"({"pending":[1]})", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, PendingTrailer, ::testing::ValuesIn(kTrailerCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace travik::ctl
