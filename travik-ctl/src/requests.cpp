/*
 * Builds the JSON control request for a command from its parsed options, and checks the option
 * values that must come from a fixed set. Every request starts with command and from.
 * build_control_request then adds that command's fields through three helpers: put_value always
 * writes its key, with null when the option is absent; put_optional writes only when the option
 * was given; put_list writes an array split from a comma list. The checks run before the command's
 * fields are written and return an error instead of a request. The local image tool table also
 * feeds the help text shown when --tool is invalid.
 */
#include "travik/ctl/requests.h"

#include <array>

#include <fmt/format.h>

#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// Must stay in step with the list spelled out in the check_cli_id error message.
constexpr std::array<std::string_view, 8> kCliIds = {"claude",   "codex",  "kimi",        "grok",
                                                     "opencode", "cursor", "antigravity", "qwen"};
constexpr std::array<std::string_view, 3> kComplexities = {"alta", "media", "baixa"};

struct LocalImageTool {
    std::string_view id;
    std::string_view label;
    std::string_view order;
};
// order is display text for the help only; lookups go by id and nothing sorts by order.
constexpr std::array<LocalImageTool, 3> kLocalImageTools = {{
    {"grok-imagine", "Grok Imagine", "1st"},
    {"codex-image", "Codex Image", "2nd"},
    {"antigravity-gemini", "Antigravity Gemini Image", "3rd"},
}};

// The comparison is exact and case-sensitive.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& allowed, std::string_view value) {
    for (const auto a : allowed) {
        if (a == value)
            return true;
    }
    return false;
}

// A null pointer means the option was not given, which is allowed.
Result<void> check_cli_id(const std::string* cli) {
    if (cli != nullptr && !one_of(kCliIds, *cli)) {
        return make_error(
            "invalid --cli value \"{}\"; use one of: claude, codex, kimi, grok, opencode, cursor, "
            "antigravity, qwen",
            *cli);
    }
    return {};
}

// Value keys come from required options, so on the command-line path they are always there; a caller
// that lacks one still gets a well-formed request with null in its place.
void put_value(Json& request, std::string_view key, const ParsedOptions& options, std::string_view option) {
    const std::string* value = options.get(option);
    put_string_option(request, key, value != nullptr ? Json(*value) : Json(nullptr));
}

void put_optional(Json& request, std::string_view key, const ParsedOptions& options,
                  std::string_view option) {
    if (const std::string* value = options.get(option))
        put_string_option(request, key, *value);
}

void put_list(Json& request, std::string_view key, const ParsedOptions& options, std::string_view option) {
    put_string_option(request, key, split_id_list(options.get(option)));
}

}  // namespace

// Writing a key that already exists replaces its value.
void put_string_option(Json& request, std::string_view key, Json value) {
    request[std::string(key)] = std::move(value);
}

// Splits on commas, trims each piece and drops the empty ones, so " a, ,b," gives ["a","b"]. A
// null text, meaning the option was not given, gives an empty array rather than a missing key.
Json split_id_list(const std::string* text) {
    Json list = Json::array();
    if (text == nullptr)
        return list;
    std::string_view rest = *text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = trim_white_space(rest.substr(0, comma));
        if (!piece.empty())
            list.push_back(std::string(piece));
        // This is checked after the current piece is handled, so text without any comma still
        // gives one item.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

std::string_view source_naming_note() {
    return "--tool <id> runs that local tool and nothing else; --api <id> calls that registered API "
           "directly, "
           "without trying any local tool first. Either way nothing follows what you named. Leave both out "
           "and "
           "the app walks the list above from the top until one delivers.";
}

// The column widths come from the longest id and the longest label, 18 and 24 here, so every row
// lines up. Rows are separated by newlines, with none after the last.
std::string local_image_tools() {
    std::size_t id_width = 0, label_width = 0;
    for (const auto& tool : kLocalImageTools) {
        id_width = std::max(id_width, tool.id.size());
        label_width = std::max(label_width, tool.label.size());
    }
    std::string text = "image tools you can name with --tool:\n";
    for (std::size_t i = 0; i < kLocalImageTools.size(); ++i) {
        const auto& tool = kLocalImageTools[i];
        if (i > 0)
            text.push_back('\n');
        text += fmt::format("  {:<{}}  {:<{}}  tried {} when you pass no --tool", tool.id, id_width,
                            tool.label, label_width, tool.order);
    }
    text +=
        "\n\nThis list came from this client, not from the app: run it inside a travik terminal to also see "
        "the "
        "registered image APIs, their ids and whether one is configured.\n";
    text += source_naming_note();
    return text;
}

Result<void> check_tool_id(std::string_view id) {
    for (const auto& tool : kLocalImageTools) {
        if (tool.id == id)
            return {};
    }
    // The error carries the whole tool list so the user sees the valid ids.
    return make_error("invalid --tool value \"{}\"\n\n{}", id, local_image_tools());
}

// A command with no branch below still gets a request holding only command and from.
Result<Json> build_control_request(std::string_view command, const ParsedOptions& options,
                                   std::string_view terminal_name) {
    Json request = Json::object();
    put_string_option(request, "command", std::string(command));
    put_string_option(request, "from", std::string(terminal_name));

    if (command == "spawn") {
        TRAVIK_TRY(check_cli_id(options.get("cli")));
        // When --complexity is given, it must be one of the three values; it is checked before any
        // field is written.
        if (const std::string* complexity = options.get("complexity");
            complexity && !one_of(kComplexities, *complexity)) {
            return make_error("invalid --complexity value \"{}\"; use one of: alta, media, baixa",
                              *complexity);
        }
        put_value(request, "task", options, "task");
        put_list(request, "skillIds", options, "skills");
        put_list(request, "mcpIds", options, "mcps");
        for (const char* key : {"model", "cli", "effort", "category", "complexity"})
            put_optional(request, key, options, key);
    } else if (command == "send") {
        put_value(request, "to", options, "to");
        put_value(request, "message", options, "message");
    } else if (command == "standby" || command == "resume" || command == "close") {
        put_value(request, "terminal", options, "terminal");
    } else if (command == "merge") {
        put_optional(request, "featureName", options, "feature");
        put_optional(request, "versionBump", options, "bump");
        // toMain is always written as a boolean, false when the flag is absent.
        put_string_option(request, "toMain", options.has_flag("to-main"));
    } else if (command == "done") {
        put_value(request, "report", options, "report");
    } else if (command == "progress") {
        put_optional(request, "point", options, "point");
        put_optional(request, "uncommitted", options, "uncommitted");
        put_optional(request, "nextStep", options, "next-step");
        put_optional(request, "discarded", options, "discarded");
    } else if (command == "image") {
        if (const std::string* tool = options.get("tool"))
            TRAVIK_TRY(check_tool_id(*tool));
        // Both the image and video requests are sent in the plan phase.
        put_string_option(request, "phase", "plan");
        put_value(request, "prompt", options, "prompt");
        for (const char* key : {"out", "tool", "model", "api"})
            put_optional(request, key, options, key);
    } else if (command == "video") {
        put_string_option(request, "phase", "plan");
        put_value(request, "prompt", options, "prompt");
        put_optional(request, "out", options, "out");
        put_optional(request, "api", options, "api");
    } else if (command == "artifact") {
        put_value(request, "path", options, "path");
        put_optional(request, "kind", options, "kind");
    } else if (command == "request") {
        put_value(request, "summary", options, "summary");
    } else if (command == "history") {
        for (const char* key : {"project", "day", "task", "panel", "commit"})
            put_optional(request, key, options, key);
    } else if (command == "ack") {
        put_optional(request, "reportId", options, "report");
    } else if (command == "note") {
        put_value(request, "text", options, "text");
        put_optional(request, "kind", options, "kind");
    } else if (command == "skills") {
        // The --for option fills the task key, just as --instructions fills content for
        // install-skill.
        put_value(request, "task", options, "for");
    } else if (command == "models") {
        TRAVIK_TRY(check_cli_id(options.get("cli")));
        put_optional(request, "cli", options, "cli");
    } else if (command == "install-skill") {
        put_value(request, "id", options, "id");
        put_value(request, "name", options, "name");
        put_value(request, "description", options, "description");
        put_list(request, "tags", options, "tags");
        put_value(request, "content", options, "instructions");
    }
    return request;
}

}  // namespace travik::ctl
