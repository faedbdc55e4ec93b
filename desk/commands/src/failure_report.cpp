/*
 * Decodes a renderer failure report from JSON into a RendererFailureReport, with error texts in
 * the shared decoder wording. It also formats a report as one "[renderer-error]" line and writes
 * it as a warning. read_kind and read_line decode single fields for decode_failure_report, and
 * failure_report_line builds the text that write_failure_report passes to warn.
 */
#include "travik/commands/failure_report.h"

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/commands/json_description.h"

namespace travik::commands {
namespace {

// Only the three exact lowercase names map to a kind. A non-string is an invalid type expecting
// "string or map", and "Script" gives the unknown-variant text.
Result<RendererFailureKind> read_kind(const nlohmann::json& value) {
    if (!value.is_string())
        return Error{invalid_type_text(value, "string or map")};
    const auto& text = value.get_ref<const std::string&>();
    if (text == "script")
        return RendererFailureKind::script;
    if (text == "rejection")
        return RendererFailureKind::rejection;
    if (text == "console")
        return RendererFailureKind::console;
    return make_error("unknown variant `{}`, expected one of `script`, `rejection`, `console`", text);
}

// Null means no line. Whole numbers in 0..UINT32_MAX are accepted: -1 and 4294967296 both give
// "invalid value", while 1.5 or "12" give an invalid type expecting u32.
Result<std::optional<std::uint32_t>> read_line(const nlohmann::json& value) {
    if (value.is_null())
        return std::optional<std::uint32_t>{};
    // This must come before the signed branch, which also matches unsigned values and would wrap
    // those above INT64_MAX when reading them as int64.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > UINT32_MAX)
            return make_error("invalid value: integer `{}`, expected u32", number);
        return std::optional<std::uint32_t>{static_cast<std::uint32_t>(number)};
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 || number > static_cast<std::int64_t>(UINT32_MAX)) {
            return make_error("invalid value: integer `{}`, expected u32", number);
        }
        return std::optional<std::uint32_t>{static_cast<std::uint32_t>(number)};
    }
    return Error{invalid_type_text(value, "u32")};
}

}  // namespace

Result<RendererFailureReport> decode_failure_report(const nlohmann::json& value) {
    if (!value.is_object())
        return Error{invalid_type_text(value, "struct RendererFailureReport")};
    RendererFailureReport report;
    // Present keys are read in byte order ("kind", "line", "message", "source"), so the first unreadable
    // one decides the text; absent required keys are reported after that, in declaration order.
    const auto kind = value.find("kind");
    if (kind != value.end())
        report.kind = TRAVIK_TRY(read_kind(*kind));
    if (const auto line = value.find("line"); line != value.end())
        report.line = TRAVIK_TRY(read_line(*line));
    const auto message = value.find("message");
    if (message != value.end()) {
        if (!message->is_string())
            return Error{invalid_type_text(*message, "a string")};
        report.message = message->get<std::string>();
    }
    // A null "source" is treated like an absent one and leaves the report without a source.
    if (const auto source = value.find("source"); source != value.end() && !source->is_null()) {
        if (!source->is_string())
            return Error{invalid_type_text(*source, "a string")};
        report.source = source->get<std::string>();
    }
    // This runs only after every present key has parsed, so {"message": 5} reports the bad message
    // rather than the missing kind.
    if (kind == value.end())
        return make_error("missing field `kind`");
    if (message == value.end())
        return make_error("missing field `message`");
    return report;
}

std::string failure_report_line(const RendererFailureReport& report) {
    if (!report.source)
        return fmt::format("[renderer-error] {}", report.message);
    if (!report.line)
        return fmt::format("[renderer-error] {} ({})", report.message, *report.source);
    return fmt::format("[renderer-error] {} ({}:{})", report.message, *report.source, *report.line);
}

void write_failure_report(const RendererFailureReport& report) {
    warn(failure_report_line(report));
}

}  // namespace travik::commands
