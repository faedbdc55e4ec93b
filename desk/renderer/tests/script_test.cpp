/*
 * Runs the compiled-in renderer failure script once under the Node named by `TRAVIK_NODE`, through
 * a harness that runs each scenario and prints one JSON object keyed by scenario label. Each
 * parameterized case then compares its scenario's entry with what it expects: the host invocations
 * the script made, or a null "escaped", together with the console calls that still went through.
 * `report` builds the expected one-item invocation list. Any failure to run the harness shows up
 * in every case as a failed first assertion.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "param_names.h"
#include "travik/renderer/observability.h"

namespace travik::renderer {
namespace {

using nlohmann::json;

// Runs the compiled-in script under the project's Node in a stand-in page, once per scenario of
// script_harness.mjs, and returns what each scenario saw.
const json& harness_results() {
    // Initialized once on first use, so every case shares one Node run and its result.
    static const json results = [] {
        const char* node = std::getenv("TRAVIK_NODE");
        // An object holding "error" makes each case stop at its first assertion and print the
        // reason.
        if (node == nullptr)
            return json{{"error", "TRAVIK_NODE is not set"}};
        const auto script = std::filesystem::temp_directory_path() /
                            ("travik-renderer-script-" + std::to_string(::getpid()) + ".js");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Node reads it.
        std::ofstream(script) << RENDERER_FAILURE_SCRIPT;
        const std::string command =
            std::string("'") + node + "' '" TRAVIK_SCRIPT_HARNESS "' '" + script.string() + "'";
        std::string output;
        // If the pipe cannot be opened the output stays empty and the parse below gives a value
        // that is not an object.
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        std::filesystem::remove(script);
        // With exceptions turned off, output that is not JSON gives a discarded value instead of
        // throwing, and the assertion in each case reports it.
        return json::parse(output, nullptr, /*allow_exceptions=*/false);
    }();
    return results;
}

// Builds the single call the script is expected to make to the host: "renderer_report_failure"
// with {"report": {kind, message, source, line}}. A null source or line stays null in the JSON.
json report(std::string kind, std::string message, json source, json line) {
    json entry = json::object();
    entry["kind"] = kind;
    entry["message"] = message;
    entry["source"] = source;
    entry["line"] = line;
    json invocation = json::object();
    invocation["command"] = "renderer_report_failure";
    invocation["args"] = json{{"report", entry}};
    return json::array({invocation});
}

struct ScriptCase {
    std::string label;
    json expected;
};

class FailureScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(FailureScript, ReportsThroughTheHostObject) {
    const json& results = harness_results();
    // Run and parse failures are checked first, so that a missing label below really means the
    // harness has no such scenario.
    ASSERT_TRUE(results.is_object() && !results.contains("error")) << results.dump();
    ASSERT_TRUE(results.contains(GetParam().label));
    EXPECT_EQ(results.at(GetParam().label), GetParam().expected) << results.at(GetParam().label).dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FailureScript,
    ::testing::ValuesIn(std::vector<ScriptCase>{
        {"uncaught_error",
         {{"invocations", report("script", "boom", "app.js", 12)}, {"previousCalls", json::array()}}},
        {"uncaught_error_without_message",
         {{"invocations", report("script", "uncaught error", "app.js", 3)},
          {"previousCalls", json::array()}}},
        {"rejection_with_text",
         {{"invocations", report("rejection", "nope", nullptr, nullptr)}, {"previousCalls", json::array()}}},
        {"rejection_with_error",
         {{"invocations", report("rejection", "x", "    at load (app.js:3:4)", nullptr)},
          {"previousCalls", json::array()}}},
        {"rejection_with_one_line_stack",
         {{"invocations", report("rejection", "x", nullptr, nullptr)}, {"previousCalls", json::array()}}},
        {"rejection_with_empty_message",
         {{"invocations", report("rejection", "Error", nullptr, nullptr)}, {"previousCalls", json::array()}}},
        {"rejection_with_null",
         {{"invocations", report("rejection", "null", nullptr, nullptr)}, {"previousCalls", json::array()}}},
        // The console still prints the original arguments after the report.
        {"console_error_parts",
         {{"invocations", report("console", "failed x 3", nullptr, nullptr)},
          {"previousCalls", json::array({json::array({"failed", "Error(x)", 3})})}}},
        {"console_error_odd_values",
         {{"invocations", report("console", R"({"a":1}  [object Object] null)", nullptr, nullptr)},
          {"previousCalls", json::array({json::array({"<object>", "<undefined>", "<object>", nullptr})})}}},
        // A missing or broken host object is no second failure.
        {"no_host", {{"escaped", nullptr}, {"previousCalls", json::array({json::array({"still printed"})})}}},
        {"invoke_not_a_function",
         {{"escaped", nullptr}, {"previousCalls", json::array({json::array({"still printed"})})}}},
        {"invoke_throws",
         {{"escaped", nullptr}, {"previousCalls", json::array({json::array({"still printed"})})}}},
    }),
    travik::testing::ByLabel());

}  // namespace
}  // namespace travik::renderer
