// The image generation chain: the core plans the sources to try; each attempt runs a local tool here or
// has the core run a registered image API; every fallback is announced on standard error, every failed
// attempt and the delivered file are reported to the core, and a run that delivers prints the file's
// path alone on standard output.
//
// Thread safety: runs on the main thread. A local tool attempt adds two reader threads for the child's
// pipes and joins both before it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "travik/base/result.h"
#include "travik/ctl/chain.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"
#include "travik/ctl/time.h"

namespace travik::ctl {

struct ImageAttempt {
    enum class Kind { local_tool, api };
    Kind kind = Kind::local_tool;
    std::string command_line_or_api_id;
    std::string source_key;  // "tool:<id>" or "api:<id>"
    std::string name;
    std::string model;
    Duration time_limit;
};

// Runs the chain. The value is the delivered file's path, which the caller prints; the error is the text
// the run ends with.
Result<std::string> run_image_command(const ParsedOptions& options, const ControlConnection& connection,
                                      ChainEnvironment environment);

// Runs one attempt: nothing when the file was delivered, else the failure reason. The error is one of the
// two failures that end the whole run (the tool could not be started or waited for).
Result<std::optional<std::string>> run_image_attempt(const ControlConnection& connection,
                                                     const ImageAttempt& attempt, std::string_view prompt,
                                                     std::string_view output_path,
                                                     ChainEnvironment environment);

// Posts an already serialised failure or record report; a failure of it only writes one warning line.
void report_attempt_outcome(const ControlConnection& connection, const std::string& body,
                            std::string_view context, Console& console);

// The failure entry of a closing list: the label, and the reason without trailing white space, cut to
// 600 characters with "… (output truncated)".
std::string failure_entry(std::string_view label, std::string_view reason);

std::string image_failure_summary(const std::vector<std::string>& failures,
                                  std::uint64_t registered_api_count, bool api_tried);
std::string named_source_failure(std::string_view failure, std::string_view option);

// True when the path, links followed, names a regular file of more than zero bytes.
bool output_file_present(const std::string& path);

// Deletes whatever file is at the path; every failure is ignored.
void remove_output_file(const std::string& path);

}  // namespace travik::ctl
