// The live briefing of a workstation ("brief").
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

// Adds the development profile block only when the reply has one. Without modelSelection, the
// profile ranks rather than selects. With one, the configurations in all selectedByCli entries are
// counted first, so that the header can state totals before the per-configuration lines.
void add_development_profile(const Json& reply, std::vector<std::string>& lines) {
    const Json* profile = member(reply, "developmentProfile");
    if (profile == nullptr)
        return;
    lines.push_back(
        fmt::format("development profile: {} [{}]", text_of(*profile, "label"), text_of(*profile, "id")));
    const Json* selection = member(*profile, "modelSelection");
    if (selection == nullptr) {
        lines.emplace_back(
            "profile models: none — this profile orders the ranking instead of selecting models, so choose "
            "by "
            "category");
        return;
    }
    // A non-array selectedByCli, or entries without a models array, add nothing to the count. A
    // count of zero takes the empty-selection branch.
    const Json* by_cli = member(*selection, "selectedByCli");
    std::size_t count = 0;
    if (as_array(by_cli) != nullptr) {
        for (const Json& element : *by_cli) {
            if (const Json* models = as_array(member(element, "models")))
                count += models->size();
        }
    }
    if (count == 0) {
        lines.emplace_back(
            "profile models: none — the Custom selection is empty; spawns use the workstation CLI fallback "
            "until a "
            "configuration is selected");
        return;
    }
    // The CLI figure is by_cli->size(), which counts every selectedByCli entry whether or not it
    // carries models. For example, entries with 2 and 1 models give "3 configuration(s) selected
    // in 2 CLI(s)".
    lines.push_back(
        fmt::format("profile models ({} configuration(s) selected in {} CLI(s); one panel per CONFIGURATION, "
                    "never one per CLI; "
                    "the same --model can appear at more than one --effort and each is a different price; "
                    "the --effort on each "
                    "line is the level marked in the profile, so paste it as it is):",
                    count, by_cli->size()));
    // A count above zero means by_cli was an array, so it is walked again here to write one line
    // per configuration.
    for (const Json& element : *by_cli) {
        const Json* models = as_array(member(element, "models"));
        if (models == nullptr)
            continue;
        for (const Json& configuration : *models) {
            const Json* effort = member(configuration, "effort");
            // The --effort flag is added only when the configuration has an effort member. An
            // explicit null effort still prints as "--effort null".
            lines.push_back(fmt::format(
                "  --cli {} --model {}{}", text_of(element, "cliId"), text_of(configuration, "model"),
                effort != nullptr ? " --effort " + value_to_text_like_js(effort) : ""));
        }
    }
    // The unselected CLI list is printed only when it is a non-empty array.
    const Json* unselected = as_array(member(*selection, "unselectedCliIds"));
    if (unselected != nullptr && !unselected->empty()) {
        lines.push_back("  no models selected in: " + join_array_text(*unselected));
    }
}

// Checks in order: an image-generating category first, then an explicit null cliId, and otherwise
// the normal cli/model/effort/price form. profileReason is appended in every case when present.
std::string category_line(const Json& category) {
    const std::string id = text_of(category, "id");
    const std::string leader = text_of(category, "leaderLabel");
    const Json* reason = member(category, "profileReason");
    const std::string reason_part =
        reason != nullptr ? fmt::format("  ({})", value_to_text_like_js(reason)) : "";
    if (as_bool(member(category, "generatesImages")).value_or(false)) {
        return fmt::format(
            "  {}: {} -> image tool resolved at spawn (never a text model; the spawn fails if no tool is "
            "authenticated){}",
            id, leader, reason_part);
    }
    const Json* cli = member(category, "cliId");
    // Only a present null cliId means there is no runnable CLI. An absent cliId falls through and
    // prints "cli undefined".
    if (cli != nullptr && cli->is_null()) {
        return fmt::format("  {}: {} -> no runnable CLI on this machine (spawn will fall back){}", id, leader,
                           reason_part);
    }
    // model, effort and price are each listed only when present, in this fixed order. For example,
    // with no effort the line reads "cli x, model y, US$ 0.5/task".
    std::vector<std::string> words{"cli " + value_to_text_like_js(cli)};
    if (const Json* model = member(category, "model"))
        words.push_back("model " + value_to_text_like_js(model));
    if (const Json* effort = member(category, "effort"))
        words.push_back("effort " + value_to_text_like_js(effort));
    if (const Json* price = member(category, "usdPerTask"))
        words.push_back(fmt::format("US$ {}/task", value_to_text_like_js(price)));
    const Json* fallback = member(category, "fallbackReason");
    const std::string fallback_part =
        fallback != nullptr ? fmt::format("  [fallback: {}]", value_to_text_like_js(fallback)) : "";
    return fmt::format("  {}: {} -> {}{}{}", id, leader, join(words, ", "), reason_part, fallback_part);
}

}  // namespace

// Builds the brief section by section. At the first reply member with the wrong shape it stops and
// returns the JavaScript-style error text instead of partial output.
Result<std::string> print_brief(const Json& reply) {
    std::vector<std::string> lines;
    // build must be present and non-null because its fields are read first. The two error texts
    // match reading version from undefined or from null.
    const Json* build = member(reply, "build");
    if (build == nullptr)
        return Error{"Cannot read properties of undefined (reading 'version')"};
    if (build->is_null())
        return Error{"Cannot read properties of null (reading 'version')"};
    lines.push_back(fmt::format("app build: {} · commit {} · built {}", text_of(*build, "version"),
                                text_of(*build, "commit"), text_of(*build, "builtAt")));
    lines.push_back("workstation: " + text_of(reply, "workstationName"));
    lines.push_back("folder: " + text_of(reply, "folderPath"));
    lines.push_back(
        fmt::format("you are: {} [{}]", text_of(reply, "callerName"), text_of(reply, "callerRole")));
    lines.push_back(fmt::format("default CLI: {}  autonomous mode: {}", text_of(reply, "defaultCliId"),
                                is_truthy_like_js(member(reply, "autonomousMode")) ? "on" : "off"));
    add_development_profile(reply, lines);

    lines.emplace_back();
    lines.emplace_back("terminals:");
    // terminals and catalog go through array_after_length, which tells absent, null and non-array
    // apart. categories and protocol below only check for an array, so an absent or null value
    // there gets the "not iterable" text.
    const Json* terminals =
        TRAVIK_TRY(array_after_length(member(reply, "terminals"), "responseBody.terminals is not iterable"));
    if (terminals->empty())
        lines.emplace_back("  (none)");
    for (const Json& t : *terminals) {
        // The routing parts are appended after two spaces only when print_spawn_routing returns
        // any.
        const auto routing = print_spawn_routing(t);
        lines.push_back(fmt::format("  {}  [{}]  {}  ({}){}", text_of(t, "name"), text_of(t, "role"),
                                    text_of(t, "status"), text_of(t, "cliId"),
                                    routing.empty() ? "" : "  " + join(routing, ", ")));
    }

    lines.emplace_back();
    lines.emplace_back("routing categories (leaderboard leaders):");
    const Json* categories = as_array(member(reply, "categories"));
    if (categories == nullptr)
        return Error{"responseBody.categories is not iterable"};
    for (const Json& c : *categories)
        lines.push_back(category_line(c));

    lines.emplace_back();
    lines.emplace_back("catalog index (details per task via \"travik-ctl skills --for\"):");
    const Json* catalog =
        TRAVIK_TRY(array_after_length(member(reply, "catalog"), "responseBody.catalog is not iterable"));
    if (catalog->empty())
        lines.emplace_back("  (empty)");
    for (const Json& e : *catalog) {
        lines.push_back(fmt::format("  [{}] {}: {} - {}", text_of(e, "kind"), text_of(e, "id"),
                                    text_of(e, "name"), text_of(e, "description")));
    }

    lines.emplace_back();
    lines.emplace_back("protocol:");
    const Json* protocol = as_array(member(reply, "protocol"));
    if (protocol == nullptr)
        return Error{"responseBody.protocol is not iterable"};
    for (const Json& rule : *protocol)
        lines.push_back("  " + value_to_text_like_js(rule));
    // Sections are joined with newlines, and the empty entries pushed between them become the
    // blank lines.
    return join(lines, "\n");
}

}  // namespace travik::ctl
