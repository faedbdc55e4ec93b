/*
 * Turns the shell's terminal commands into calls on a `TerminalRuntime`. The free functions check
 * a JSON payload, call the runtime and answer a Result or plain JSON. `RuntimeTerminalCommands`
 * binds each command to a `commands::Reply`. A failed Result becomes the reply's failure with the
 * error's message, through `settle`. Open and list have no failure path and resolve directly. The
 * stream read is the only command not answered on the calling thread: it is handed to
 * `post_blocking_`.
 */
#include "travik/terminals/commands.h"

#include <exception>
#include <limits>

#include <fmt/format.h>

#include "travik/base/json_fields.h"
#include "travik/terminal_io/framing.h"

namespace travik::terminals {

// Only a string terminalId counts; a number or null gives the same error as a missing key.
Result<std::string> required_terminal_id(const Json& payload) {
    if (const std::string* id = json_fields::as_string(json_fields::member(payload, "terminalId")))
        return *id;
    return Error{"the request needs a terminalId"};
}

Result<std::uint16_t> required_dimension(const Json& payload, std::string_view name) {
    // Only a JSON integer is a whole number here: the page writes sizes with JSON.stringify, which never
    // gives a fraction or an exponent for one.
    const auto value = json_fields::as_unsigned_integer(json_fields::member(payload, name));
    // Anything the reader does not take as an unsigned integer ends here, a missing key included.
    if (!value)
        return make_error("the resize needs a positive {}", name);
    // Zero and anything above 65535 are refused with the value in the text: columns 70000 gives
    // "columns=70000 is not a terminal dimension".
    if (*value == 0 || *value > std::numeric_limits<std::uint16_t>::max())
        return make_error("{}={} is not a terminal dimension", name, *value);
    return static_cast<std::uint16_t>(*value);
}

// Opens the runtime's output pipeline and tells the page the unit in which its frame offsets are
// counted.
Json terminal_stream_open(TerminalRuntime& runtime) {
    runtime.pipeline().open();
    return Json{{"offsetUnit", terminal_io::kFrameOffsetUnit}};
}

std::string terminal_stream_read(TerminalRuntime& runtime) {
    return runtime.pipeline().read_frames();
}

// The id, then columns, then rows are checked, and the first that fails decides the error. The
// runtime is resized only when all three are valid, and the answer is JSON null.
Result<Json> terminal_resize(TerminalRuntime& runtime, const Json& payload) {
    const auto terminal_id = TRAVIK_TRY(required_terminal_id(payload));
    const auto columns = TRAVIK_TRY(required_dimension(payload, "columns"));
    const auto rows = TRAVIK_TRY(required_dimension(payload, "rows"));
    runtime.resize_terminal(terminal_id, columns, rows);
    return Json(nullptr);
}

Result<Json> terminal_input(TerminalRuntime& runtime, const Json& payload) {
    const auto terminal_id = TRAVIK_TRY(required_terminal_id(payload));
    const std::string* data = json_fields::as_string(json_fields::member(payload, "data"));
    // An empty data string is accepted; only a missing or non-string value is refused.
    if (data == nullptr)
        return Error{"terminal:input needs a data string"};
    runtime.write_to_terminal(terminal_id, *data);
    return Json(nullptr);
}

Result<Json> terminal_backlog(TerminalRuntime& runtime, const Json& request) {
    const auto terminal_id = TRAVIK_TRY(required_terminal_id(request));
    return runtime.backlog(terminal_id).to_json();
}

Json terminal_list(TerminalRuntime& runtime, const Json& request) {
    // A workstationId that is absent or not a string leaves the filter empty, so the runtime is
    // asked with no filter.
    std::optional<std::string> filter;
    if (const std::string* workstation =
            json_fields::as_string(json_fields::member(request, "workstationId")))
        filter = *workstation;
    Json listed = Json::array();
    for (const auto& descriptor : runtime.list_terminals(filter))
        listed.push_back(descriptor.to_json());
    return listed;
}

RuntimeTerminalCommands::RuntimeTerminalCommands(std::shared_ptr<TerminalRuntime> runtime,
                                                 PostBlocking post_blocking)
    : runtime_(std::move(runtime)), post_blocking_(std::move(post_blocking)) {}

namespace {

// Bridges the Result-returning helpers to a reply: a success resolves with its JSON, and a failure
// fails the reply with the error's message alone.
void settle(commands::Reply& reply, Result<Json> answer) {
    if (answer.ok()) {
        reply.resolve(std::move(answer).value());
    } else {
        reply.fail(commands::CommandError{std::move(answer).error().message});
    }
}

commands::CommandError reader_stopped(std::string_view why) {
    return commands::CommandError{fmt::format("the terminal stream reader stopped: {}", why)};
}

}  // namespace

void RuntimeTerminalCommands::stream_read(commands::Reply reply) {
    // The reply travels shared: a job queue holds copyable jobs, and the read must still be answered when
    // the job is dropped unrun.
    auto shared_reply = std::make_shared<commands::Reply>(std::move(reply));
    // The job holds its own reference to the runtime, so the runtime lives as long as a queued
    // job. An exception from the read becomes a failure of the reply instead of escaping the
    // worker.
    auto job = [runtime = runtime_, shared_reply] {
        try {
            shared_reply->resolve_json_text(terminal_stream_read(*runtime));
        } catch (const std::exception& e) {
            shared_reply->fail(reader_stopped(e.what()));
        }
    };
    // The read is failed here when there is no poster or the poster refuses the job. The pending
    // check keeps a reply that the job already answered from being answered twice.
    if (!post_blocking_ || !post_blocking_(std::move(job))) {
        if (shared_reply->pending())
            shared_reply->fail(reader_stopped("no blocking thread is available"));
    }
}

void RuntimeTerminalCommands::stream_open(commands::Reply reply) {
    reply.resolve(terminal_stream_open(*runtime_));
}

void RuntimeTerminalCommands::resize(Json payload, commands::Reply reply) {
    settle(reply, terminal_resize(*runtime_, payload));
}

void RuntimeTerminalCommands::input(Json payload, commands::Reply reply) {
    settle(reply, terminal_input(*runtime_, payload));
}

void RuntimeTerminalCommands::backlog(Json request, commands::Reply reply) {
    settle(reply, terminal_backlog(*runtime_, request));
}

void RuntimeTerminalCommands::list(Json request, commands::Reply reply) {
    reply.resolve(terminal_list(*runtime_, request));
}

}  // namespace travik::terminals
