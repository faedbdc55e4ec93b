/*
 * Table-driven tests for decode_failure_report and failure_report_line. Each case either decodes
 * and formats to a line or fails with a decoding message, and outcome holds whichever is expected,
 * so both paths compare against one string. A last test checks that write_failure_report writes
 * the line, followed by a newline, to standard error.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "param_names.h"
#include "travik/commands/failure_report.h"

namespace travik::commands {
namespace {

using nlohmann::json;

struct ReportCase {
    std::string label;
    json value;
    std::string outcome;  // the line it writes, or the decoding failure
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, DecodesToItsLineOrItsRefusal) {
    const ReportCase& c = GetParam();
    auto report = decode_failure_report(c.value);
    // A decoding failure is compared by its message, and a success by its formatted line.
    EXPECT_EQ(report.ok() ? failure_report_line(*report) : report.error().message, c.outcome);
}

// The cases show that a line without a source is dropped and that null optionals count as absent.
// Unknown keys are ignored, and text is written without escaping. The line range is 0 to
// 4294967295, and floats are refused, whole ones like 2.0 included. The kind is case-sensitive,
// and any non-object, null included, is refused with the struct's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::ValuesIn(std::vector<ReportCase>{
        {"source_and_line",
         {{"kind", "script"}, {"message", "boom"}, {"source", "app.js"}, {"line", 12}},
         "[renderer-error] boom (app.js:12)"},
        {"source_only",
         {{"kind", "script"}, {"message", "boom"}, {"source", "app.js"}},
         "[renderer-error] boom (app.js)"},
        {"line_without_source",
         {{"kind", "script"}, {"message", "boom"}, {"line", 12}},
         "[renderer-error] boom"},
        {"nulls",
         {{"kind", "rejection"}, {"message", "nope"}, {"source", nullptr}, {"line", nullptr}},
         "[renderer-error] nope"},
        {"console_unknown_keys_ignored",
         {{"kind", "console"}, {"message", "failed x 3"}, {"extra", {1, 2}}},
         "[renderer-error] failed x 3"},
        {"written_as_received",
         {{"kind", "console"}, {"message", "a\tb \"q\""}, {"source", "x (y)"}, {"line", 0}},
         "[renderer-error] a\tb \"q\" (x (y):0)"},
        {"largest_line",
         {{"kind", "script"}, {"message", "m"}, {"source", "s"}, {"line", 4294967295u}},
         "[renderer-error] m (s:4294967295)"},
        {"unknown_kind",
         {{"kind", "Script"}, {"message", "m"}},
         "unknown variant `Script`, expected one of `script`, `rejection`, `console`"},
        {"kind_not_text",
         {{"kind", 1}, {"message", "m"}},
         "invalid type: integer `1`, expected string or map"},
        {"negative_line",
         {{"kind", "script"}, {"message", "m"}, {"line", -1}},
         "invalid value: integer `-1`, expected u32"},
        {"line_too_large",
         {{"kind", "script"}, {"message", "m"}, {"line", 4294967296u}},
         "invalid value: integer `4294967296`, expected u32"},
        {"fractional_line",
         {{"kind", "script"}, {"message", "m"}, {"line", 1.5}},
         "invalid type: floating point `1.5`, expected u32"},
        {"whole_float_line",
         {{"kind", "script"}, {"message", "m"}, {"line", 2.0}},
         "invalid type: floating point `2.0`, expected u32"},
        {"message_not_text",
         {{"kind", "script"}, {"message", 5}},
         "invalid type: integer `5`, expected a string"},
        {"source_not_text",
         {{"kind", "script"}, {"message", "m"}, {"source", true}},
         "invalid type: boolean `true`, expected a string"},
        {"missing_kind", {{"message", "m"}}, "missing field `kind`"},
        {"missing_message", {{"kind", "script"}}, "missing field `message`"},
        // Present keys are read first: a bad line wins over a missing message.
        {"present_before_missing",
         {{"kind", "script"}, {"line", "7"}},
         "invalid type: string \"7\", expected u32"},
        {"not_an_object", json::array({"script", "m"}),
         "invalid type: sequence, expected struct RendererFailureReport"},
        {"null", nullptr, "invalid type: null, expected struct RendererFailureReport"},
    }),
    travik::testing::ByLabel());

// The report is built directly, so this tests only the writing step; the newline ends the one
// line.
TEST(Report, IsWrittenAsOneLineOnStandardError) {
    testing::CapturedOutput errors(STDERR_FILENO);
    write_failure_report(RendererFailureReport{RendererFailureKind::script, "boom", "app.js", 12});
    EXPECT_EQ(errors.finish(), "[renderer-error] boom (app.js:12)\n");
}

}  // namespace
}  // namespace travik::commands
