/*
 * Decodes a renderer failure report from JSON and writes it as one warning line. read_kind turns a
 * kind name into its enum value through two parallel arrays. decode_failure_report reads two
 * required fields and two optional ones into a RendererFailureReport. failure_report_line formats
 * the report according to which optional parts are set, and write_failure_report passes that line
 * to warn.
 */
#include "travik/commands/failure_report.h"

#include <array>

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"

namespace travik::commands {
namespace {

using json_fields::Field;
using json_fields::into;

// In declaration order, which is the order an unknown name's error lists them in.
constexpr std::array<std::string_view, 3> kKinds = {"script", "rejection", "console"};
// Must stay index-aligned with kKinds, because the index that read_variant_name returns for a name
// in kKinds is used here directly.
constexpr std::array<RendererFailureKind, 3> kKindValues = {
    RendererFailureKind::script, RendererFailureKind::rejection, RendererFailureKind::console};

Result<RendererFailureKind> read_kind(const nlohmann::json& value) {
    return kKindValues[TRAVIK_TRY(json_fields::read_variant_name(value, kKinds, "string or map"))];
}

}  // namespace

// Fields that fail to read turn the whole result into an error. Unknown keys are ignored, and only
// an object is accepted.
Result<RendererFailureReport> decode_failure_report(const nlohmann::json& value) {
    RendererFailureReport report;
    TRAVIK_TRY(json_fields::read_struct(
        value, "struct RendererFailureReport",
        {
            Field{"kind", json_fields::Presence::Required, into(report.kind, read_kind)},
            Field{"message", json_fields::Presence::Required, into(report.message, json_fields::read_string)},
            Field{"source", json_fields::Presence::Optional, into(report.source, json_fields::read_string)},
            Field{"line", json_fields::Presence::Optional, into(report.line, json_fields::read_u32)},
        },
        {json_fields::Forms::ObjectOnly}));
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
