/*
 * Runs the image command. It asks the travik for a plan of attempts, checks all of it, and then
 * tries each attempt in order until one leaves a non-empty regular file at the plan's output path.
 * A local tool runs as a child process. Two threads drain its stdout and stderr through a shared
 * PipeReaders, while the loop polls the child against a deadline. An API attempt is handed to
 * run_api_job. Each outcome is posted back to the control endpoint and progress goes to the
 * console's error stream. When every attempt fails, the error lists each one's reason.
 */
#include "travik/ctl/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "travik/base/system_error.h"
#include "travik/ctl/api_job.h"
#include "travik/ctl/http_client.h"
#include "travik/ctl/requests.h"
#include "travik/ctl/tool_process.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// The pause between checks of a local tool's exit and of its readers.
constexpr Duration kLocalPollInterval{0, 100'000'000};
// The pause between status checks of an API job, carried in its ApiJob.
constexpr Duration kImagePollInterval{2, 0};
// Handed to run_api_job along with each image job.
constexpr Duration kImageJobGrace{30, 0};

// The two readers of a local tool's pipes. They own their buffers through this shared state, so that the
// one path that gives up on them (a failed wait, which ends the run) can leave them without a dangling
// reference.
struct PipeReaders {
    // Filled by the reader thread once its drain_pipe returns. It is read only after the thread
    // has been joined.
    std::string out;
    // The tool's error output. tool_detail turns it into the text that ends every failure reason.
    std::string err;
    // The number of reader threads still draining. run_local_tool waits for it to reach 0 before
    // stopping them.
    std::atomic<int> running{0};
    std::thread out_thread;
    std::thread err_thread;
    // Closing the writing end tells the readers to stop: a descendant that left the tool's process group
    // outlives the stop at the limit and may hold the tool's pipes open for as long as it runs.
    int stop[2] = {-1, -1};

    // Runs when the last owner lets go, whether that is the running function or a detached reader
    // thread. It closes whichever stop ends are still open.
    ~PipeReaders() {
        for (const int fd : stop) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Closing the writing end makes stop[0], which each drain_pipe watches, signal the end.
    // Setting the end to -1 makes a second call harmless.
    void stop_reading() {
        if (stop[1] >= 0)
            ::close(stop[1]);
        stop[1] = -1;
    }
};

// Takes ownership of the tool's stdout and stderr descriptors. On failure it closes every
// descriptor not yet handed to a thread. The threads hold copies of the shared pointer, so their
// buffers outlive this function and any detach.
Result<std::shared_ptr<PipeReaders>> start_readers(const StartedTool& tool) {
    auto readers = std::make_shared<PipeReaders>();
    // O_CLOEXEC keeps the stop pipe out of any process started later.
    if (::pipe2(readers->stop, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(tool.stdout_fd);
        ::close(tool.stderr_fd);
        return make_error("could not start a reader for the image tool: {}", os_error_text(saved));
    }
    try {
        // Set before either thread starts, so a thread that finishes at once cannot drive the
        // count below what the waiter expects.
        readers->running = 2;
        readers->out_thread = std::thread([readers, fd = tool.stdout_fd] {
            readers->out = drain_pipe(fd, readers->stop[0]);
            --readers->running;
        });
        readers->err_thread = std::thread([readers, fd = tool.stderr_fd] {
            readers->err = drain_pipe(fd, readers->stop[0]);
            --readers->running;
        });
    } catch (const std::system_error& e) {
        // Starting a thread can fail with system_error. If the stdout thread did start, it owns
        // that descriptor, and the stop signal ends its drain so that it can be detached. The
        // stderr descriptor never reached a thread.
        if (!readers->out_thread.joinable())
            ::close(tool.stdout_fd);
        ::close(tool.stderr_fd);
        readers->stop_reading();
        if (readers->out_thread.joinable())
            readers->out_thread.detach();
        return make_error("could not start a reader for the image tool: {}", e.what());
    }
    return readers;
}

// Returns an empty optional when the file was written and a reason text when the attempt failed.
// An Error is returned only when the tool could not be started or waited on, and that ends the
// whole command.
Result<std::optional<std::string>> run_local_tool(const ImageAttempt& attempt, const std::string& output_path,
                                                  ChainEnvironment environment) {
    ToolProcesses& processes = environment.processes;
    auto started = processes.start(attempt.command_line_or_api_id);
    if (!started)
        return make_error("could not start the image tool: {}", started.error().message);
    const StartedTool tool = *started;
    auto readers_started = start_readers(tool);
    // Without readers the tool must not be left running: its group is killed, the child reaped and
    // its record released before returning.
    if (!readers_started) {
        processes.kill_group(tool.pid);
        processes.wait(tool.pid);
        processes.release(tool.pid);
        return std::move(readers_started).error();
    }
    const std::shared_ptr<PipeReaders> readers = *readers_started;

    // One deadline covers both the wait for the tool and the wait for its readers.
    const Instant deadline = saturating_deadline(environment.clock.now(), attempt.time_limit);
    std::optional<ChildExit> exit;
    while (true) {
        // An empty inner optional means the tool is still running.
        auto waited = processes.try_wait(tool.pid);
        if (!waited) {
            // The run ends here; the readers finish on their own or die with the process.
            readers->out_thread.detach();
            readers->err_thread.detach();
            return make_error("could not wait for the image tool: {}", waited.error().message);
        }
        if (*waited) {
            exit = **waited;
            break;
        }
        // At the limit the whole group is killed and the child reaped. exit stays empty, and that
        // is what marks a timeout below.
        if (environment.clock.now() >= deadline) {
            processes.kill_group(tool.pid);
            processes.wait(tool.pid);
            break;
        }
        environment.sleeper.sleep(kLocalPollInterval);
    }
    // A tool that ended by itself may have left children behind that still hold its pipes; they get until
    // the same deadline, and are then stopped with the rest of the group, so the attempt cannot hang on
    // them.
    if (exit) {
        // Waits only when the tool ended by itself. After a kill the stop signal follows at once.
        while (readers->running > 0) {
            if (environment.clock.now() >= deadline) {
                processes.kill_group(tool.pid);
                break;
            }
            environment.sleeper.sleep(kLocalPollInterval);
        }
    }
    // Either the readers are done or the deadline has passed: whatever still holds the pipes (a
    // descendant that left the group) is not waited for.
    readers->stop_reading();
    readers->out_thread.join();
    readers->err_thread.join();
    // Released only after the joins, once nothing refers to the tool's pipes.
    processes.release(tool.pid);
    const std::string detail = tool_detail(readers->err);

    // The reasons are checked in order: timeout, signal, non-zero exit code, then no file. For
    // example, exit code 2 gives "failed with exit code 2; " followed by the detail.
    if (!exit) {
        return std::optional<std::string>(
            fmt::format("did not finish within {} minute(s) and was stopped; {}",
                        limit_minutes(attempt.time_limit), detail));
    }
    if (exit->signalled)
        return std::optional<std::string>(fmt::format("failed with a signal; {}", detail));
    if (exit->code != 0)
        return std::optional<std::string>(fmt::format("failed with exit code {}; {}", exit->code, detail));
    if (output_file_present(output_path))
        return std::optional<std::string>();
    return std::optional<std::string>(
        fmt::format("exited cleanly but wrote no file at {}; {}", output_path, detail));
}

// A non-empty string member of a plan object.
Result<std::string> plan_string_field(const Json& value, std::string_view key) {
    // A missing member, a non-string member and an empty string all give the same error, which
    // names the key.
    const std::string* s = as_string(member(value, key));
    if (s == nullptr || s->empty())
        return make_error("the travik image plan carries no \"{}\"", key);
    return *s;
}

std::string kind_word(const ImageAttempt& attempt) {
    return attempt.kind == ImageAttempt::Kind::api ? "registered API" : "local tool";
}

// For example, "local tool X, model Y", used in progress lines and failure entries.
std::string attempt_label(const ImageAttempt& attempt) {
    return fmt::format("{} {}, model {}", kind_word(attempt), attempt.name, attempt.model);
}

// timeoutMs must be an unsigned integer and kind must be "command" or "api". A command attempt
// needs four string fields, checked in order, and the first one missing is the one reported. An
// API attempt's model is optional and falls back to "default model". source_key gets the prefix
// "tool:" or "api:" so that the failure record can be keyed by it.
Result<ImageAttempt> read_image_attempt(const Json& element) {
    const auto timeout = as_unsigned_integer(member(element, "timeoutMs"));
    if (!timeout)
        return Error{"an image attempt carries no \"timeoutMs\""};
    const std::string* kind = as_string(member(element, "kind"));
    if (kind == nullptr || (*kind != "command" && *kind != "api")) {
        return Error{"an image attempt carries no \"kind\" this client understands"};
    }
    ImageAttempt attempt;
    attempt.time_limit = Duration::from_milliseconds(*timeout);
    if (*kind == "command") {
        attempt.kind = ImageAttempt::Kind::local_tool;
        const std::string id = TRAVIK_TRY(plan_string_field(element, "imageCliId"));
        attempt.name = TRAVIK_TRY(plan_string_field(element, "toolName"));
        attempt.model = TRAVIK_TRY(plan_string_field(element, "model"));
        attempt.command_line_or_api_id = TRAVIK_TRY(plan_string_field(element, "commandLine"));
        attempt.source_key = "tool:" + id;
    } else {
        attempt.kind = ImageAttempt::Kind::api;
        attempt.command_line_or_api_id = TRAVIK_TRY(plan_string_field(element, "apiId"));
        attempt.name = TRAVIK_TRY(plan_string_field(element, "apiName"));
        const std::string* model = as_string(member(element, "model"));
        attempt.model = model != nullptr && !model->empty() ? *model : "default model";
        attempt.source_key = "api:" + attempt.command_line_or_api_id;
    }
    return attempt;
}

}  // namespace

// Only a regular file larger than 0 bytes counts. An empty file, a directory or a missing path is
// treated as no output.
bool output_file_present(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

void remove_output_file(const std::string& path) {
    (void)::unlink(path.c_str());
}

// Clears the output path, then runs a local tool here or hands the job to run_api_job. Both return
// the same shape: an empty optional on success or a reason text.
Result<std::optional<std::string>> run_image_attempt(const ControlConnection& connection,
                                                     const ImageAttempt& attempt, std::string_view prompt,
                                                     std::string_view output_path,
                                                     ChainEnvironment environment) {
    const std::string path(output_path);
    // A file left by an earlier attempt or run must never count as this attempt's image.
    remove_output_file(path);
    if (attempt.kind == ImageAttempt::Kind::local_tool)
        return run_local_tool(attempt, path, environment);
    const ApiJob job{"image",
                     attempt.command_line_or_api_id,
                     prompt,
                     output_path,
                     attempt.time_limit,
                     kImagePollInterval,
                     kImageJobGrace};
    // run_api_job is given the connection, the clock and the sleeper but not the process runner.
    return run_api_job(connection, job, environment.clock, environment.sleeper);
}

// Failures here are only printed as warnings. Neither a failed post nor a refusal ends the image
// command.
void report_attempt_outcome(const ControlConnection& connection, const std::string& body,
                            std::string_view context, Console& console) {
    const auto reply = post_control(connection, body);
    if (!reply) {
        console.error_line(fmt::format("travik-ctl: {}: {}", context, reply.error().message));
    } else if (!reply_accepted(*reply)) {
        console.error_line(fmt::format("travik-ctl: {}: {}", context, reply_error_text(*reply)));
    }
}

// Trims the end of the reason and caps it at 600 code points, adding a marker, so one noisy tool
// cannot flood the summary.
std::string failure_entry(std::string_view label, std::string_view reason) {
    return fmt::format("{}: {}", label,
                       truncate_code_points(trim_white_space_end(reason), 600, "… (output truncated)"));
}

// The numbered list is followed by one of three closing sentences: an API was tried, APIs were
// left out of the chain, or none is registered. A fixed paragraph always comes last.
std::string image_failure_summary(const std::vector<std::string>& failures,
                                  std::uint64_t registered_api_count, bool api_tried) {
    std::string text = "no image source delivered a file for this prompt. What each one answered:\n";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0)
            text += "\n";
        text += fmt::format("  {}. {}", i + 1, failures[i]);
    }
    text += "\n";
    if (api_tried) {
        text += "The registered image API above was the last resort and it did not deliver either.";
    } else if (registered_api_count > 0) {
        text +=
            "The registered image APIs were left out of this chain because a source was named explicitly.";
    } else {
        text +=
            "No image API is registered and active, so nothing followed the local tools: the app embeds "
            "OpenRouter, "
            "and an image model marked on the settings media page (with the key pasted there) becomes one. "
            "Ask a "
            "person to do that — an agent cannot.";
    }
    text +=
        "\nEvery local tool above is installed and authenticated, so this is not a missing tool: read the "
        "reasons "
        "before deciding what to fix. Nothing else generates pixels — report this instead of drawing it "
        "another way.";
    return text;
}

std::string named_source_failure(std::string_view failure, std::string_view option) {
    return fmt::format(
        "the image source you named did not deliver a file for this prompt. What it answered:\n  {}\n{} runs "
        "the one "
        "source you named and nothing else: no other tool and no image API was tried, which is exactly what "
        "naming "
        "one asks for. It was reachable, so this is not a missing tool or an unconfigured API: read the "
        "reason above, "
        "then either fix what it reported or repeat without {} to let the app walk its default order. "
        "Nothing else "
        "generates pixels — report this instead of drawing it another way.",
        failure, option, option);
}

// The first post returns the plan. Attempts run in the plan's order. The first success posts a
// record and returns the output path, and each failure posts its reason before the next attempt
// begins.
Result<std::string> run_image_command(const ParsedOptions& options, const ControlConnection& connection,
                                      ChainEnvironment environment) {
    const std::string* prompt_option = options.get("prompt");
    // The command table makes prompt required, so parse_options has already made sure it is
    // present when run reaches here.
    const std::string prompt = prompt_option != nullptr ? *prompt_option : "";
    const Json request = TRAVIK_TRY(build_control_request("image", options, connection.terminal_name));
    const Json plan = TRAVIK_TRY(post_control(connection, dump_compact(request)));
    if (!reply_accepted(plan))
        return Error{reply_error_text(plan)};

    // Every check of the plan completes before anything runs.
    const Json* attempts_value = as_array(member(plan, "attempts"));
    if (attempts_value == nullptr) {
        return Error{"the travik image plan carries no \"attempts\""};
    }
    std::vector<ImageAttempt> attempts;
    // A single malformed element fails the whole command before any attempt runs.
    for (const Json& element : *attempts_value)
        attempts.push_back(TRAVIK_TRY(read_image_attempt(element)));
    if (attempts.empty())
        return Error{"the travik image plan carries no tool to run"};
    const std::string output_path = TRAVIK_TRY(plan_string_field(plan, "outputPath"));
    // A missing count reads as 0, which selects the "no image API registered" ending of the
    // summary.
    const std::uint64_t registered_api_count =
        as_unsigned_integer(member(plan, "registeredApiCount")).value_or(0);

    Console& console = environment.console;
    std::vector<std::string> failures;
    bool api_tried = false;
    bool api_announced = false;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const ImageAttempt& attempt = attempts[i];
        const bool is_api = attempt.kind == ImageAttempt::Kind::api;
        // Printed once, before the first API attempt only.
        if (is_api && !api_announced) {
            api_announced = true;
            console.error_line(
                "travik-ctl: the next attempt is an API call made by the app itself. Its model id reads "
                "author/slug, "
                "so the part before the slash is who made the MODEL, never a second service.");
        }
        console.error_line(fmt::format("travik-ctl: [{}/{}] generating with {}, up to {} min; writing {}",
                                       i + 1, attempts.size(), attempt_label(attempt),
                                       limit_minutes(attempt.time_limit), output_path));
        // An Error from the attempt ends the command at once, without posting a failure record.
        const std::optional<std::string> reason =
            TRAVIK_TRY(run_image_attempt(connection, attempt, prompt, output_path, environment));

        // An empty optional means success. The returned path becomes the command's printed output
        // even if recording it fails.
        if (!reason) {
            Json record = Json::object();
            record["command"] = "image";
            record["from"] = connection.terminal_name;
            record["phase"] = "record";
            record["path"] = output_path;
            report_attempt_outcome(connection, dump_compact(record),
                                   "the image was generated but not recorded", console);
            return output_path;
        }

        api_tried = api_tried || is_api;
        // Splits at the first colon. For example, "tool:abc" adds the member "tool" with the value
        // "abc", so an id containing a colon keeps everything after the first one.
        const std::size_t colon = attempt.source_key.find(':');
        Json failure = Json::object();
        failure["command"] = "image";
        failure["from"] = connection.terminal_name;
        failure["phase"] = "failure";
        failure[attempt.source_key.substr(0, colon)] = attempt.source_key.substr(colon + 1);
        failure["detail"] = *reason;
        report_attempt_outcome(connection, dump_compact(failure), "could not report the failed image attempt",
                               console);
        console.error_line(fmt::format("travik-ctl: {} {}", attempt.name, *reason));
        // Names the next attempt only when there is one.
        if (i + 1 < attempts.size()) {
            console.error_line(fmt::format("travik-ctl: falling back to {} {}", kind_word(attempts[i + 1]),
                                           attempts[i + 1].name));
        }
        failures.push_back(failure_entry(attempt_label(attempt), *reason));
    }

    // When --api, --tool or --model was given and the plan holds exactly one attempt, the message
    // for a named source is used, naming the first of these options found in that order.
    // failures.front() exists because every attempt has failed by this point. With more than one
    // attempt, the general summary is used.
    for (const char* option : {"api", "tool", "model"}) {
        if (options.get(option) == nullptr)
            continue;
        if (attempts.size() == 1)
            return Error{named_source_failure(failures.front(), std::string("--") + option)};
        break;
    }
    return Error{image_failure_summary(failures, registered_api_count, api_tried)};
}

}  // namespace travik::ctl
