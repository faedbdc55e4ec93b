// Results of the read-only commands that list things: models, skills, inbox, and the merge outcome.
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

// A list the printer shows: absent and null fail as `array_after_length` says, any other value that is not an
// array with "<expression> is not iterable".
Result<const Json*> iterable(const Json* value, std::string_view expression) {
    // For example, the expression "responseBody.clis" gives the text "responseBody.clis is not
    // iterable".
    return array_after_length(value, fmt::format("{} is not iterable", expression));
}

}  // namespace

// An empty clis array is a normal answer with its own message. Each entry must still carry models
// and disabledModels arrays, and one malformed entry fails the whole listing.
Result<std::string> print_models(const Json& reply) {
    const Json* clis = TRAVIK_TRY(iterable(member(reply, "clis"), "responseBody.clis"));
    if (clis->empty())
        return std::string("no CLI is enabled on this workstation");
    std::vector<std::string> lines{"model ids accepted by --model, asked of each CLI on this machine:"};
    for (const Json& entry : *clis) {
        const Json* models = TRAVIK_TRY(iterable(member(entry, "models"), "entry.models"));
        // A CLI with models shows its source and the joined ids. One with no models gets "no id
        // available" and no source.
        if (!models->empty()) {
            lines.push_back(fmt::format("  {} ({}) [{}]: {}", text_of(entry, "cliId"),
                                        text_of(entry, "displayName"), text_of(entry, "source"),
                                        join_array_text(*models)));
        } else {
            lines.push_back(fmt::format("  {} ({}): no id available", text_of(entry, "cliId"),
                                        text_of(entry, "displayName")));
        }
        // errorMessage is printed whenever it is present, even alongside a model list.
        if (const Json* error = member(entry, "errorMessage"))
            lines.push_back("      " + value_to_text_like_js(error));
        const Json* disabled = TRAVIK_TRY(iterable(member(entry, "disabledModels"), "entry.disabledModels"));
        if (!disabled->empty())
            lines.push_back("      turned off on the setup screen: " + join_array_text(*disabled));
    }
    return lines_text(lines);
}

// score goes through the JavaScript text rules, so a float score prints as JavaScript would format
// it, for example 0.5 or 1e-7.
Result<std::string> print_skill_matches(const Json& reply) {
    const Json* matches = TRAVIK_TRY(iterable(member(reply, "matches"), "responseBody.matches"));
    if (matches->empty())
        return std::string("no catalog entry matches this task; spawn without --skills/--mcps");
    std::vector<std::string> lines{"catalog entries relevant to: " + text_of(reply, "task")};
    for (const Json& m : *matches) {
        lines.push_back(fmt::format("  [{}] {} (score {}): {} - {}", text_of(m, "kind"), text_of(m, "id"),
                                    text_of(m, "score"), text_of(m, "name"), text_of(m, "description")));
    }
    return lines_text(lines);
}

// Each report becomes a header, an optional task line, the body or an unavailability note, and a
// blank line. The acknowledge hint follows the last blank line.
Result<std::string> print_inbox(const Json& reply) {
    const Json* reports = TRAVIK_TRY(iterable(member(reply, "reports"), "responseBody.reports"));
    if (reports->empty())
        return std::string("no unread report");
    std::vector<std::string> lines;
    for (const Json& r : *reports) {
        lines.push_back(fmt::format("--- report {} from {} at {}", text_of(r, "reportId"), text_of(r, "from"),
                                    text_of(r, "at")));
        const Json* task = member(r, "taskText");
        // The task line is skipped only for an explicit null. An absent taskText still prints
        // "task: undefined".
        if (task == nullptr || !task->is_null())
            lines.push_back("task: " + value_to_text_like_js(task));
        // A present issue replaces the report text, even when "text" is also present.
        if (const Json* issue = member(r, "issue")) {
            lines.push_back(fmt::format("(unavailable: {})", value_to_text_like_js(issue)));
        } else {
            lines.push_back(text_of(r, "text"));
        }
        lines.emplace_back();
    }
    lines.emplace_back("acknowledge them with \"travik-ctl ack\" once you have read them");
    return lines_text(lines);
}

// Chooses the layout by outcome. The two known strings get their own formats, and any other value,
// absent included, is printed as an integration.
std::string print_merge_outcome(const Json& reply) {
    const std::string* outcome = as_string(member(reply, "outcome"));
    if (outcome != nullptr && *outcome == "nothing-to-integrate") {
        return fmt::format("nothing to integrate: {} (folder: {})", text_of(reply, "detail"),
                           text_of(reply, "folderPath"));
    }
    if (outcome != nullptr && *outcome == "feature-published") {
        return fmt::format("feature branch published: {} at {} (folder: {})\n{}",
                           text_of(reply, "featureBranch"), text_of(reply, "headCommit"),
                           text_of(reply, "folderPath"), text_of(reply, "detail"));
    }
    std::string text = fmt::format("workstation integrated: {} -> {} ({})", text_of(reply, "featureBranch"),
                                   text_of(reply, "mainBranch"), text_of(reply, "mergedCommit"));
    const Json* release = member(reply, "release");
    // The release line is added only for a present, non-null release.
    if (release != nullptr && !release->is_null()) {
        text += fmt::format("\nversion {} -> {} ({} bump), local tag {}; the tag is NOT pushed",
                            text_of(*release, "previousVersion"), text_of(*release, "version"),
                            text_of(*release, "bumpLevel"), text_of(*release, "tagName"));
    }
    return text;
}

}  // namespace travik::ctl
