/*
 * Runs the video command: it asks the control endpoint for a plan, checks every attempt in it,
 * then tries each registered API in order as a polled job until one delivers the output file. Each
 * attempt first removes any file at the output path, then passes an ApiJob to run_api_job with the
 * shared clock and sleeper; no reason back means success. A success is recorded and ends the chain
 * with the path. Each failure is reported to the endpoint, printed on stderr and collected for the
 * final error summary.
 */
#include "travik/ctl/video.h"

#include <fmt/format.h>

#include "travik/ctl/api_job.h"
#include "travik/ctl/http_client.h"
#include "travik/ctl/image.h"
#include "travik/ctl/requests.h"

namespace travik::ctl {
namespace {

// Added to each attempt's own limit to set the polling deadline; with a 0 s limit and 2.5 s polls,
// that gives 24 polls.
constexpr Duration kVideoJobGrace{60, 0};
constexpr Duration kShortestPollInterval{1, 0};

struct VideoAttempt {
    std::string api_id;
    std::string api_name;
    std::string model;
    Duration time_limit;
    Duration poll_interval;
};

// Rejects any element whose kind is not "api" before reading further, so a plan cannot make this
// client run a command. The apiId and apiName fields must be non-empty, and both durations must be
// unsigned millisecond counts.
Result<VideoAttempt> read_video_attempt(const Json& element) {
    const std::string* kind = as_string(member(element, "kind"));
    if (kind == nullptr || *kind != "api") {
        return Error{
            "a video attempt is not a registered API; video has no local tool, so this client will not run "
            "anything "
            "it was handed"};
    }
    VideoAttempt attempt;
    attempt.api_id = TRAVIK_TRY(video_plan_field(element, "apiId"));
    attempt.api_name = TRAVIK_TRY(video_plan_field(element, "apiName"));
    const std::string* model = as_string(member(element, "model"));
    // The model only appears in printed and summarised labels; it is not part of the ApiJob.
    attempt.model = model != nullptr && !model->empty() ? *model : "default model";
    attempt.time_limit = TRAVIK_TRY(video_attempt_duration(element, "timeoutMs"));
    attempt.poll_interval = TRAVIK_TRY(video_attempt_duration(element, "pollIntervalMs"));
    // Any interval below one whole second is raised to 1 s: 250 ms has 0 seconds and becomes 1 s,
    // while 2500 ms keeps its 2.5 s.
    if (attempt.poll_interval.seconds == 0 || attempt.poll_interval == kShortestPollInterval) {
        attempt.poll_interval = kShortestPollInterval;
    }
    return attempt;
}

// The failures are numbered from 1. A registered count larger than the number tried means the
// chain was narrowed to a named API.
std::string video_failure_summary(const std::vector<std::string>& failures,
                                  std::uint64_t registered_api_count) {
    std::string text = "no registered video API delivered a file for this prompt. What each one answered:";
    for (std::size_t i = 0; i < failures.size(); ++i)
        text += fmt::format("\n  {}. {}", i + 1, failures[i]);
    text += registered_api_count > failures.size()
                ? "\nThe other registered video APIs were left out of this chain because one was named "
                  "explicitly."
                : "\nThose are every video API registered and active in the app settings.";
    text +=
        "\nVideo has no local tool, so there is nothing else to fall back to: do not generate an image "
        "instead, and do "
        "not ask a coding CLI for frames. Read the reasons above, then either fix the API on the app "
        "settings page or "
        "report this as it is.";
    return text;
}

}  // namespace

Result<std::string> video_plan_field(const Json& value, std::string_view key) {
    const std::string* s = as_string(member(value, key));
    if (s == nullptr || s->empty())
        return make_error("the travik video plan carries no \"{}\"", key);
    return *s;
}

Result<Duration> video_attempt_duration(const Json& value, std::string_view key) {
    const auto ms = as_unsigned_integer(member(value, key));
    if (!ms)
        return make_error("a video attempt carries no \"{}\"", key);
    // For example, 2500 becomes 2 s plus 500000000 ns.
    return Duration::from_milliseconds(*ms);
}

Result<std::string> run_video_command(const ParsedOptions& options, const ControlConnection& connection,
                                      ChainEnvironment environment) {
    const std::string* prompt_option = options.get("prompt");
    const std::string prompt = prompt_option != nullptr ? *prompt_option : "";
    const Json request = TRAVIK_TRY(build_control_request("video", options, connection.terminal_name));
    const Json plan = TRAVIK_TRY(post_control(connection, dump_compact(request)));
    if (!reply_accepted(plan))
        return Error{reply_error_text(plan)};

    // The whole plan is checked before any job starts.
    const Json* attempts_value = as_array(member(plan, "attempts"));
    if (attempts_value == nullptr) {
        return Error{"the travik video plan carries no \"attempts\""};
    }
    std::vector<VideoAttempt> attempts;
    // TRAVIK_TRY returns at the first bad element, so one malformed attempt fails the command
    // before any API is called.
    for (const Json& element : *attempts_value)
        attempts.push_back(TRAVIK_TRY(read_video_attempt(element)));
    if (attempts.empty())
        return Error{"the travik video plan carries no API to call"};
    const std::string output_path = TRAVIK_TRY(video_plan_field(plan, "outputPath"));
    // An absent count reads as 0, so the summary then says every active API was tried.
    const std::uint64_t registered_api_count =
        as_unsigned_integer(member(plan, "registeredApiCount")).value_or(0);

    Console& console = environment.console;
    console.error_line(
        "travik-ctl: every attempt below is an API call made by the app itself. A model id reads "
        "author/slug, so the "
        "part before the slash is who made the MODEL, never a second service.");
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const VideoAttempt& attempt = attempts[i];
        const std::string label = fmt::format("registered API {}, model {}", attempt.api_name, attempt.model);
        console.error_line(fmt::format(
            "travik-ctl: [{}/{}] generating with {}, up to {} min, checking every {}s; writing {}", i + 1,
            attempts.size(), label, limit_minutes(attempt.time_limit), attempt.poll_interval.seconds,
            output_path));
        // Removed first so a file left by an earlier attempt or run cannot pass for this attempt's
        // output.
        remove_output_file(output_path);
        const ApiJob job{"video",       attempt.api_id,     prompt,
                         output_path,   attempt.time_limit, attempt.poll_interval,
                         kVideoJobGrace};
        const std::optional<std::string> reason =
            run_api_job(connection, job, environment.clock, environment.sleeper);

        // The path is returned after the record phase is reported, whatever that report does.
        if (!reason) {
            Json record = Json::object();
            record["command"] = "video";
            record["from"] = connection.terminal_name;
            record["phase"] = "record";
            record["path"] = output_path;
            report_attempt_outcome(connection, dump_compact(record),
                                   "the video was generated but not recorded", console);
            return output_path;
        }

        Json failure = Json::object();
        failure["command"] = "video";
        failure["from"] = connection.terminal_name;
        failure["phase"] = "failure";
        failure["api"] = attempt.api_id;
        failure["detail"] = *reason;
        report_attempt_outcome(connection, dump_compact(failure), "could not report the failed video attempt",
                               console);
        console.error_line(fmt::format("travik-ctl: {} {}", attempt.api_name, *reason));
        // The next API is announced only when one remains; after the last failure the loop ends
        // and the summary error is returned.
        if (i + 1 < attempts.size()) {
            console.error_line(
                fmt::format("travik-ctl: falling back to registered API {}", attempts[i + 1].api_name));
        }
        failures.push_back(failure_entry(label, *reason));
    }
    return Error{video_failure_summary(failures, registered_api_count)};
}

}  // namespace travik::ctl
