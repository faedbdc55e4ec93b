/*
 * Builds the text answer for listing image sources. When the three control variables are not all
 * set as non-empty UTF-8, it returns the local tool listing and posts nothing. Otherwise it reads
 * the control connection and posts an image request with phase "sources". Each returned source is
 * sorted into a tool row or an API row. Both groups are laid out by format_source_rows in aligned
 * columns, framed with fixed explanatory text, and followed by the shared source naming note.
 */
#include "travik/ctl/image_sources.h"

#include <fmt/format.h>

#include "travik/ctl/http_client.h"
#include "travik/ctl/json.h"
#include "travik/ctl/requests.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// Yields an empty string when the key is absent or not a string, so callers need no null check.
std::string string_member(const Json& source, std::string_view key) {
    const std::string* s = as_string(member(source, key));
    return s != nullptr ? *s : std::string();
}

// A value for which as_bool gives no answer counts as false, so only a JSON true passes.
bool is_true(const Json* value) {
    return as_bool(value).value_or(false);
}

// All three variables must be set, non-empty and valid UTF-8. If any one fails, the process is
// treated as outside a travik terminal.
bool inside_a_travik_terminal(const EnvironmentLookup& environment) {
    for (const char* name : {"TRAVIK_CTL_PORT", "TRAVIK_CTL_TOKEN", "TRAVIK_TERMINAL_NAME"}) {
        const char* value = environment(name);
        if (value == nullptr || *value == '\0' || !is_valid_utf8(value))
            return false;
    }
    return true;
}

}  // namespace

std::string format_source_rows(const std::vector<SourceRow>& rows) {
    // Widths are measured in bytes and padding counts characters, so a non-ASCII id or name gets more room
    // than it takes; listings are meant for ASCII ids.
    std::size_t id_width = 0, name_width = 0;
    // A first pass finds the widest id and name so that every row pads to the same columns.
    for (const SourceRow& row : rows) {
        id_width = std::max(id_width, row.id.size());
        name_width = std::max(name_width, row.name.size());
    }
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows are separated by newlines with none after the last, so callers add their own
        // separators around the block.
        if (i > 0)
            text.push_back('\n');
        text += fmt::format("    {}  {}  {}  {}", rows[i].position, pad_to_width(rows[i].id, id_width),
                            pad_to_width(rows[i].name, name_width), rows[i].state);
    }
    return text;
}

Result<std::string> list_image_sources(const EnvironmentLookup& environment) {
    // Outside a terminal nothing is posted, and the local tool list is the whole answer.
    if (!inside_a_travik_terminal(environment))
        return local_image_tools();
    const ControlConnection connection = TRAVIK_TRY(read_control_connection(environment));

    Json request = Json::object();
    request["command"] = "image";
    request["from"] = connection.terminal_name;
    request["phase"] = "sources";
    // A transport failure returns early through TRAVIK_TRY. A reply that did arrive still needs
    // "ok" to be true, or its "error" text becomes the failure.
    const Json reply = TRAVIK_TRY(post_control(connection, dump_compact(request)));
    if (!reply_accepted(reply))
        return Error{reply_error_text(reply)};
    const Json* sources = as_array(member(reply, "sources"));
    // A missing or non-array "sources" member is an error. An empty array passes and leads to the
    // "none" texts below.
    if (sources == nullptr)
        return Error{"the travik answered no image sources"};

    std::vector<SourceRow> tools, apis;
    for (const Json& source : *sources) {
        SourceRow row;
        // attemptPosition is clamped to 255 so it fits the byte, and a missing one becomes 0. For
        // example, 300 shows as 255.
        row.position = static_cast<std::uint8_t>(
            std::min<std::uint64_t>(as_unsigned_integer(member(source, "attemptPosition")).value_or(0), 255));
        const std::string* kind = as_string(member(source, "kind"));
        // An unknown or missing kind fails the whole listing rather than skipping that one source.
        if (kind == nullptr || (*kind != "tool" && *kind != "api")) {
            return Error{"the travik listed an image source of a kind this client does not know"};
        }
        row.id = string_member(source, "id");
        row.name = string_member(source, "name");
        // API rows show their model, or a default phrase when the model is empty. Tool rows are
        // ready only when both "installed" and "authenticated" are true, and their "detail"
        // follows the state.
        if (*kind == "api") {
            const std::string model = string_member(source, "model");
            row.state = model.empty() ? "active — the API's own default model" : "active — model " + model;
            apis.push_back(std::move(row));
        } else {
            const bool ready =
                is_true(member(source, "installed")) && is_true(member(source, "authenticated"));
            row.state =
                fmt::format("{} — {}", ready ? "ready" : "NOT READY", string_member(source, "detail"));
            tools.push_back(std::move(row));
        }
    }

    // Tools are listed before APIs. Within each group, rows keep the order in which the reply sent
    // them.
    std::string text = "everything that can generate an image here, in the order the app tries it:\n\n";
    if (!tools.empty()) {
        text += "  local image tools — run in YOUR terminal; name one with --tool <id>\n" +
                format_source_rows(tools);
    } else {
        text += "  local image tools: none is registered in this build.";
    }
    text += "\n\n";
    if (!apis.empty()) {
        text +=
            "  registered image APIs — called by the APP, so no token ever reaches you;\n  name one with "
            "--api <id>\n" +
            format_source_rows(apis) +
            "\n    An API model id reads author/slug: in \"openai/sora-2-pro\" the part before the slash is "
            "who made "
            "the MODEL, never a second service. The service is the API named beside it.";
    } else {
        text +=
            "  registered image APIs: none is registered and active.\n"
            "    The app embeds OpenRouter: a person pastes the OpenRouter key on the app's\n"
            "    settings media page and marks the image models to use there, and each\n"
            "    marked model becomes one API callable with --api <id>. That is a person's\n"
            "    job on the screen — an agent cannot configure it from a terminal.";
    }
    text += "\n\n";
    text += source_naming_note();
    return text;
}

}  // namespace travik::ctl
