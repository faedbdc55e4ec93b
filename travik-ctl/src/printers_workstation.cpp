// Results of the commands that act on the workstation: spawn, send, standby, resume, close, done, progress,
// artifact, request, status, ack, note, quota, install-skill; the terminal list; the pending trailer.
#include <fmt/format.h>

#include "printer_parts.h"
#include "travik/ctl/js_text.h"
#include "travik/ctl/printers.h"

namespace travik::ctl {
namespace {

using printer_parts::array_after_length;
using printer_parts::join;
using printer_parts::lines_text;
using printer_parts::text_of;

// True only when the key exists and holds JSON null. A missing key gives false, so the status
// printer still prints an absent field; only a field that is explicitly null gets left out or
// reworded.
bool present_and_null(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_null();
}

// Any non-string value, a missing one included, compares unequal.
bool is_string_equal(const Json* value, std::string_view expected) {
    const std::string* s = as_string(value);
    return s != nullptr && *s == expected;
}

}  // namespace

// A non-object record yields no words. Keys are checked in the fixed order model, effort,
// category. A key that is present counts even when its value is null, so a record with model and
// category gives the two words "model <value>" and "category <value>".
std::vector<std::string> print_spawn_routing(const Json& record) {
    std::vector<std::string> words;
    if (as_object(&record) == nullptr)
        return words;
    for (const char* key : {"model", "effort", "category"}) {
        if (const Json* value = member(record, key))
            words.push_back(fmt::format("{} {}", key, value_to_text_like_js(value)));
    }
    return words;
}

// Each terminal gets one line with its name, role, status, CLI id and any routing words. Only
// terminals whose role is exactly "subagent" are also gathered into the idle and standby
// summaries. Each summary is shown only when non-empty, after a blank line.
Result<std::string> print_terminal_list(const Json& reply) {
    const Json* terminals = TRAVIK_TRY(
        array_after_length(member(reply, "terminals"), "responseBody.terminals.map is not a function"));
    if (terminals->empty())
        return std::string("no live terminal");

    std::vector<std::string> lines, idle, standby;
    for (const Json& t : *terminals) {
        const auto routing = print_spawn_routing(t);
        lines.push_back(fmt::format("{}  [{}]  {}  ({}){}", text_of(t, "name"), text_of(t, "role"),
                                    text_of(t, "status"), text_of(t, "cliId"),
                                    routing.empty() ? "" : "  " + join(routing, ", ")));
        // Terminals that are not subagents appear in the main list but never in the summaries.
        if (!is_string_equal(member(t, "role"), "subagent"))
            continue;
        if (is_string_equal(member(t, "status"), "idle"))
            idle.push_back(text_of(t, "name"));
        if (is_string_equal(member(t, "status"), "standby"))
            standby.push_back(text_of(t, "name"));
    }
    if (!idle.empty()) {
        lines.emplace_back();
        lines.push_back(fmt::format("idle (awaiting acceptance or ready for a task): {}", join(idle, ", ")));
    }
    if (!standby.empty()) {
        lines.emplace_back();
        lines.push_back(
            fmt::format("standby (hidden, exact context preserved in {} live CLI process(es); resume by name "
                        "without a task, "
                        "send by name to resume and message, close by name to terminate): {}",
                        standby.size(), join(standby, ", ")));
    }
    return lines_text(lines);
}

// A missing or non-array mcpWarnings gives no lines, and entries that are not strings are skipped
// without notice.
std::vector<std::string> print_warnings(const Json& reply) {
    std::vector<std::string> lines;
    const Json* warnings = as_array(member(reply, "mcpWarnings"));
    if (warnings == nullptr)
        return lines;
    for (const Json& w : *warnings) {
        if (const std::string* text = as_string(&w))
            lines.push_back("warning: " + *text);
    }
    return lines;
}

// Only nextStep is relabelled; every other field name is shown as given.
std::string marco_field_label(std::string_view field) {
    return field == "nextStep" ? std::string("next step") : std::string(field);
}

// The CLI id comes first and the routing words follow it; the parentheses appear only when at
// least one word exists. The image tool, the fallback reason and the warnings each add a line only
// when present.
std::string print_spawn_result(const Json& reply) {
    std::vector<std::string> words;
    if (const Json* cli = member(reply, "cliId"))
        words.push_back("cli " + value_to_text_like_js(cli));
    for (auto& w : print_spawn_routing(reply))
        words.push_back(std::move(w));
    std::vector<std::string> lines;
    lines.push_back(fmt::format("subterminal created: {}{}", text_of(reply, "terminalName"),
                                words.empty() ? "" : " (" + join(words, ", ") + ")"));
    if (const Json* tool = member(reply, "imageTool")) {
        lines.push_back(fmt::format("image tool for this task: {} (the CLI above only runs its command)",
                                    value_to_text_like_js(tool)));
    }
    if (const Json* reason = member(reply, "fallbackReason")) {
        lines.push_back("leaderboard routing: " + value_to_text_like_js(reason));
    }
    for (auto& w : print_warnings(reply))
        lines.push_back(std::move(w));
    return lines_text(lines);
}

// The reply comes in one of three shapes. With no marco key, a progress write was acknowledged;
// with an explicit null, a read found nothing; with an object, that object is the marco read back.
std::string print_progress_result(const Json& reply) {
    const Json* marco = member(reply, "marco");
    if (marco == nullptr) {
        std::vector<std::string> lines{"progress recorded in the workstation ledger"};
        // carried holds the fields kept from the marco being replaced; each entry is read for its
        // field, value and at.
        const Json* carried = as_array(member(reply, "carried"));
        if (carried != nullptr && !carried->empty()) {
            lines.emplace_back(
                "kept from the marco you are replacing, because this call did not mention them:");
            for (const Json& c : *carried) {
                lines.push_back(fmt::format("  {}: {} (stated at {})", marco_field_label(text_of(c, "field")),
                                            text_of(c, "value"), text_of(c, "at")));
            }
            lines.emplace_back("retire one by passing it empty, like --next-step \"\"");
        }
        return lines_text(lines);
    }
    if (marco->is_null())
        return "no marco recorded yet; record one with \"travik-ctl progress --point <where you are>\"";

    std::vector<std::string> lines;
    const std::string at = text_of(*marco, "at");
    lines.push_back("marco recorded at " + at);
    lines.push_back("point: " + text_of(*marco, "point"));
    // Fields with empty text are skipped. The "stated at" suffix appears only when the field's own
    // timestamp, read from the key with "At" appended, such as nextStepAt, is non-null and differs
    // from the marco's at. With at "10:00" and nextStepAt "09:00", the line is "next step: <value>
    // (stated at 09:00)".
    for (const char* field : {"uncommitted", "nextStep", "discarded"}) {
        const std::string value = text_of(*marco, field);
        if (value.empty())
            continue;
        std::string stated;
        const Json* stated_at = member(*marco, std::string(field) + "At");
        if (stated_at != nullptr && !stated_at->is_null()) {
            const std::string stated_text = value_to_text_like_js(stated_at);
            if (stated_text != at)
                stated = fmt::format(" (stated at {})", stated_text);
        }
        lines.push_back(fmt::format("{}: {}{}", marco_field_label(field), value, stated));
    }
    return lines_text(lines);
}

// The worktree line is dropped only when worktreePath is explicitly null, and branch and head are
// each appended unless explicitly null. A blank line separates the panel list, and the function
// returns an error if panels is not an array.
Result<std::string> print_status_result(const Json& reply) {
    std::vector<std::string> lines;
    lines.push_back("workstation: " + text_of(reply, "workstationName"));
    if (!present_and_null(reply, "worktreePath")) {
        std::string line = "worktree: " + text_of(reply, "worktreePath");
        if (!present_and_null(reply, "branchName"))
            line += " on " + text_of(reply, "branchName");
        if (!present_and_null(reply, "headCommit"))
            line += " at " + text_of(reply, "headCommit");
        lines.push_back(std::move(line));
    }
    lines.emplace_back();
    lines.emplace_back("panels:");
    const Json* panels =
        TRAVIK_TRY(array_after_length(member(reply, "panels"), "responseBody.panels is not iterable"));
    if (panels->empty())
        lines.emplace_back("  (none)");
    for (const Json& p : *panels) {
        // Each null field gets fixed wording: "no process", "no task recorded", and no bracketed
        // task status at all.
        const std::string status =
            present_and_null(p, "terminalStatus") ? "no process" : text_of(p, "terminalStatus");
        const std::string task = present_and_null(p, "taskText")
                                     ? "no task recorded"
                                     : fmt::format("\"{}\"", text_of(p, "taskText"));
        const std::string task_status =
            present_and_null(p, "taskStatus") ? "" : fmt::format(" [{}]", text_of(p, "taskStatus"));
        // The unread flag is tested with JavaScript-like truthiness, so any truthy value marks the
        // panel.
        const char* unread = is_truthy_like_js(member(p, "reportUnread")) ? "  REPORT NOT READ" : "";
        lines.push_back(fmt::format("  {}  [{}]  {}  {}{}{}", text_of(p, "name"), text_of(p, "role"), status,
                                    task, task_status, unread));
        // The marco line sits under its panel, indented further.
        if (!present_and_null(p, "progressPoint"))
            lines.push_back("    marco: " + text_of(p, "progressPoint"));
    }
    return lines_text(lines);
}

// The acknowledged count is the array's size. An empty array returns early, before the four name
// lists are checked.
Result<std::string> print_ack_result(const Json& reply) {
    const Json* acknowledged = TRAVIK_TRY(array_after_length(
        member(reply, "acknowledgedReportIds"), "responseBody.acknowledgedReportIds.length is not a number"));
    if (acknowledged->empty())
        return std::string("no report needed acknowledging");

    // Pairs a reply key with the sentence appended when that list is non-empty. Each sentence
    // holds one {} for the joined names, and the table order sets the order of the sentences.
    struct Part {
        const char* key;
        const char* words;
    };
    static constexpr Part kParts[] = {
        {"closedTerminalNames", "; closed for good, their work is in your worktree: {}"},
        {"closedWithoutCommitsTerminalNames", "; closed for good, no commits on their branch: {}"},
        {"closedInPlainFolderTerminalNames",
         "; closed for good, they worked directly in your folder and there was nothing to merge: {}"},
        {"keptTerminalNames", "; still open because their work did not reach your worktree: {}"},
    };
    // All four lists are checked before any text is built, so a list that is not an array returns
    // its error with no partial result, and the later loop can read each list directly.
    for (const Part& part : kParts) {
        auto list = array_after_length(member(reply, part.key),
                                       fmt::format("responseBody.{}.join is not a function", part.key));
        if (!list.ok())
            return list.error();
    }
    std::string text = fmt::format("acknowledged {} report(s)", acknowledged->size());
    for (const Part& part : kParts) {
        const Json& list = *member(reply, part.key);
        // fmt::runtime is needed because the format string comes from the table rather than a
        // literal. With 2 reports and only keptTerminalNames non-empty, the text is "acknowledged
        // 2 report(s); still open because …: " followed by the names as join_array_text renders
        // them.
        if (!list.empty())
            text += fmt::format(fmt::runtime(part.words), join_array_text(list));
    }
    return text;
}

// Returns an empty string when there is no pending object or nothing to report. Otherwise the text
// starts with a newline so callers can append it right after a result.
std::string pending_trailer(const Json& reply) {
    const Json* pending = as_object(member(reply, "pending"));
    if (pending == nullptr)
        return {};
    std::vector<std::string> parts;
    // Returns the value only when it is a number above zero, so zero, negatives and non-numbers
    // add nothing; the value is then printed as its own text.
    const auto positive = [&](const char* key) -> const Json* {
        const Json* value = member(*pending, key);
        const auto number = as_number(value);
        return number && *number > 0 ? value : nullptr;
    };
    if (const Json* unread = positive("unreadReports")) {
        parts.push_back(
            fmt::format("{} report(s) NOT read yet - run \"travik-ctl inbox\", then \"travik-ctl ack\"",
                        value_to_text_like_js(unread)));
    }
    if (const Json* running = positive("runningTasks")) {
        parts.push_back(fmt::format("{} task(s) still running", value_to_text_like_js(running)));
    }
    // Only an explicit boolean true marks the journal as degraded.
    if (as_bool(member(*pending, "degraded")).value_or(false)) {
        parts.emplace_back("the workstation journal could not be written, so this ledger is incomplete");
    }
    if (parts.empty())
        return {};
    return "\npending: " + join(parts, "; ");
}

// Picks the printer by exact command name. Commands with a fixed sentence build it here, and the
// others delegate to their printer. Any unmatched name returns an error instead of text.
Result<std::string> print_command_result(std::string_view command, const Json& reply) {
    if (command == "spawn")
        return print_spawn_result(reply);
    if (command == "send") {
        std::vector<std::string> lines{"message sent"};
        for (auto& w : print_warnings(reply))
            lines.push_back(std::move(w));
        return lines_text(lines);
    }
    if (command == "standby") {
        const std::string name = text_of(reply, "terminalName");
        return fmt::format(
            "subterminal moved to standby: {} (pane hidden; same live CLI context preserved; resume it "
            "without a "
            "task with \"travik-ctl resume --terminal {}\")",
            name, name);
    }
    if (command == "resume") {
        return fmt::format(
            "subterminal resumed: {} ({}; same live CLI and prior context restored; no task was assigned)",
            text_of(reply, "terminalName"), text_of(reply, "status"));
    }
    if (command == "close") {
        // Only a disposition of exactly "standby" reads as moved to standby; anything else is
        // reported as terminated.
        if (is_string_equal(member(reply, "disposition"), "standby")) {
            return fmt::format(
                "subterminal moved to standby: {} (same live CLI context preserved; close this standby name "
                "again "
                "to terminate it)",
                text_of(reply, "terminalName"));
        }
        return fmt::format("subterminal terminated: {} (its live CLI context is no longer recoverable)",
                           text_of(reply, "terminalName"));
    }
    if (command == "done") {
        // Only an explicit false counts as undelivered; a missing or non-boolean value prints the
        // delivered sentence.
        if (as_bool(member(reply, "delivered")) == false) {
            return std::string(
                "report saved in the workstation ledger, but it did NOT reach the orchestrator terminal; it "
                "is "
                "waiting in its inbox. This terminal stays visible and idle until the orchestrator accepts "
                "it, then "
                "moves to standby");
        }
        return std::string(
            "report delivered to the orchestrator; this terminal stays visible and idle until the "
            "orchestrator "
            "accepts it, then moves to standby");
    }
    if (command == "progress")
        return print_progress_result(reply);
    if (command == "artifact") {
        return fmt::format("artifact declared: {} ({} bytes, kind {})", text_of(reply, "path"),
                           text_of(reply, "bytes"), text_of(reply, "kind"));
    }
    if (command == "request")
        return std::string("user request recorded in the workstation ledger");
    if (command == "note")
        return std::string("note recorded in the workstation ledger");
    if (command == "status")
        return print_status_result(reply);
    if (command == "ack")
        return print_ack_result(reply);
    // The reply's renderedSnapshot is returned unchanged as the result text.
    if (command == "quota")
        return text_of(reply, "renderedSnapshot");
    if (command == "install-skill") {
        return fmt::format("app skill installed: {} ({}); it is enabled and visible in Settings > Skills",
                           text_of(reply, "skillId"), text_of(reply, "skillName"));
    }
    if (command == "list")
        return print_terminal_list(reply);
    if (command == "models")
        return print_models(reply);
    if (command == "skills")
        return print_skill_matches(reply);
    if (command == "inbox")
        return print_inbox(reply);
    if (command == "merge")
        return print_merge_outcome(reply);
    if (command == "brief")
        return print_brief(reply);
    if (command == "history")
        return print_history(reply);
    return make_error("the command \"{}\" has no result text", command);
}

}  // namespace travik::ctl
