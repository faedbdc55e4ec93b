// The body of the web UI command `renderer_report_failure`: a page's report of an uncaught script error,
// an unhandled promise rejection or a console error, written as one line on standard error.
//
// Thread safety: pure decoding; `write_failure_report` writes one whole line and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::commands {

enum class RendererFailureKind { script, rejection, console };

struct RendererFailureReport {
    RendererFailureKind kind = RendererFailureKind::script;
    std::string message;
    std::optional<std::string> source;
    std::optional<std::uint32_t> line;

    friend bool operator==(const RendererFailureReport&, const RendererFailureReport&) = default;
};

// Decodes the value under the argument key "report": an object with "kind" ("script", "rejection" or
// "console") and "message" (text), and optionally "source" (text or null) and "line" (an unsigned 32-bit
// integer or null); other keys are ignored. The error is the reader's description of the first mismatch.
Result<RendererFailureReport> decode_failure_report(const nlohmann::json& value);

// "[renderer-error] {message}", then " ({source}:{line})" or " ({source})" when there is a source. A line
// without a source is not written. Message and source are written as received.
std::string failure_report_line(const RendererFailureReport& report);

// Writes the line with `warn`.
void write_failure_report(const RendererFailureReport& report);

}  // namespace travik::commands
