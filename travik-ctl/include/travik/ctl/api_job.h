// A generation job that the core runs against a registered API: one request starts it, then the tool
// polls it through the core until it ends or a deadline passes. The image and video chains share it; they
// differ in the poll interval and in the grace given beyond the attempt's time limit.
//
// The core calls the provider, downloads the result and writes the file at the job's path; the tool only
// checks that the file is there. A job is never cancelled: when the tool stops waiting it sends no
// further poll.
//
// Thread safety: runs on the calling thread; requests and sleeps block it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "travik/ctl/cli.h"
#include "travik/ctl/time.h"

namespace travik::ctl {

struct ApiJob {
    std::string_view command;  // "image" or "video"
    std::string_view api_id;
    std::string_view prompt;
    std::string_view output_path;
    Duration time_limit;
    Duration poll_interval;
    Duration grace;
};

// Nothing when the file was delivered, else the failure reason.
std::optional<std::string> run_api_job(const ControlConnection& connection, const ApiJob& job, Clock& clock,
                                       Sleeper& sleeper);

}  // namespace travik::ctl
