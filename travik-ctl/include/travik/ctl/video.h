// The video generation chain: always registered video APIs that the core calls, tried in the order of
// the core's plan, with the same reports and announcements as the image chain; no local tool, and never
// an image source as a fallback.
//
// Thread safety: runs on the main thread.
#pragma once

#include <string>

#include "travik/base/result.h"
#include "travik/ctl/chain.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"
#include "travik/ctl/time.h"

namespace travik::ctl {

// Runs the chain. The value is the delivered file's path; the error is the text the run ends with.
Result<std::string> run_video_command(const ParsedOptions& options, const ControlConnection& connection,
                                      ChainEnvironment environment);

// A plan member that must be a non-empty string.
Result<std::string> video_plan_field(const Json& value, std::string_view key);

// A plan member of milliseconds that must be a non-negative integer.
Result<Duration> video_attempt_duration(const Json& value, std::string_view key);

}  // namespace travik::ctl
