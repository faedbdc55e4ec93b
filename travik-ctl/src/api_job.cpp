/*
 * Starts a generation job through the core with one "api-start" request, then repeatedly sleeps
 * the poll interval and sends the same "api-poll" request until the core reports the job succeeded
 * or failed, or the deadline passes. A transport error or a refused reply, at start or at any
 * poll, ends the wait at once with its text. Success counts only when the file is present at the
 * job's path.
 */
#include "travik/ctl/api_job.h"

#include <fmt/format.h>

#include "travik/ctl/http_client.h"
#include "travik/ctl/image.h"
#include "travik/ctl/json.h"

namespace travik::ctl {

std::optional<std::string> run_api_job(const ControlConnection& connection, const ApiJob& job, Clock& clock,
                                       Sleeper& sleeper) {
    Json start = Json::object();
    start["command"] = std::string(job.command);
    start["from"] = connection.terminal_name;
    start["phase"] = "api-start";
    start["api"] = std::string(job.api_id);
    start["prompt"] = std::string(job.prompt);
    start["path"] = std::string(job.output_path);
    auto started = post_control(connection, dump_compact(start));
    if (!started)
        return std::move(started).error().message;
    if (!reply_accepted(*started))
        return reply_error_text(*started);
    const std::string* job_id = as_string(member(*started, "jobId"));
    if (job_id == nullptr || job_id->empty())
        return std::string("the travik started no job for this API");

    // Measured from the moment the start was accepted: the time limit plus the grace, saturating.
    const Instant deadline = saturating_deadline(clock.now(), job.time_limit, job.grace);
    Json poll = Json::object();
    poll["command"] = std::string(job.command);
    poll["from"] = connection.terminal_name;
    poll["phase"] = "api-poll";
    poll["jobId"] = *job_id;
    // The poll request never changes, so it is serialised once.
    const std::string poll_body = dump_compact(poll);
    while (true) {
        // The sleep comes first, so the first poll is sent one interval after the start.
        sleeper.sleep(job.poll_interval);
        auto polled = post_control(connection, poll_body);
        if (!polled)
            return std::move(polled).error().message;
        if (!reply_accepted(*polled))
            return reply_error_text(*polled);
        // An absent status, or any status other than these two, counts as still running.
        const std::string* status = as_string(member(*polled, "status"));
        if (status != nullptr && *status == "succeeded") {
            if (output_file_present(std::string(job.output_path)))
                return std::nullopt;
            return fmt::format("reported success but wrote no file at {}", job.output_path);
        }
        if (status != nullptr && *status == "failed") {
            const std::string* detail = as_string(member(*polled, "detail"));
            return fmt::format("refused the request; {}",
                               detail != nullptr ? *detail : "the API gave no reason");
        }
        // A job that ended is honoured even past the deadline; only one still running is given up on.
        if (clock.now() >= deadline) {
            // Only the time limit is shown, without the grace: a 90-second limit prints 2 minutes.
            return fmt::format("was still running after {} minute(s), so this caller stopped waiting",
                               limit_minutes(job.time_limit));
        }
    }
}

}  // namespace travik::ctl
