// The web UI terminal commands that the shell answers itself: `terminal_stream_open`,
// `terminal_stream_read`, `terminal_resize`, `terminal_input`, `terminal_backlog` and `terminal_list`.
//
// The page opens the stream once and then reads it in a loop. The opening answers {"offsetUnit":
// "utf8-bytes"}, the unit every offset of the stream counts in (and the backlog's "endOffset" too); each read
// answers an array of frames {"kind": "data" | "exited" | "removed", "terminalId", "workstationId" (left out
// when none), "offset", "data" (data frames only)}, in order, consecutive data of a terminal covering
// consecutive offsets, or [] after 250 ms without output (at once when the stream is opened again
// meanwhile).
//
// Failures are `CommandError` texts:
//   "the request needs a terminalId"            payload or request without a string "terminalId"
//   "the resize needs a positive {key}"         "columns"/"rows" missing, not a whole number, or negative
//   "{key}={n} is not a terminal dimension"     "columns"/"rows" 0 or above 65535
//   "terminal:input needs a data string"        input without a string "data"
//   "the terminal stream reader stopped: {why}" the blocking read could not run or failed
// Unknown, exited and torn-down terminals are no error: resize and input answer null, backlog
// {"data": "", "endOffset": 0}.
//
// Thread safety: the plain functions may run on any thread; `terminal_stream_read` blocks for up to
// 250 ms (longer while output keeps arriving) and belongs on a blocking thread. `RuntimeTerminalCommands`
// may be called from any thread; it never blocks its caller (the read goes to `post_blocking`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/commands/dispatcher.h"
#include "travik/terminal_io/events.h"
#include "travik/terminals/runtime.h"

namespace travik::terminals {

// The string "terminalId" of an object payload.
Result<std::string> required_terminal_id(const Json& payload);
// The member `name` of an object payload as a terminal dimension (1 to 65535).
Result<std::uint16_t> required_dimension(const Json& payload, std::string_view name);

// The command bodies. Each answers the JSON the page receives, or the command's error text.
Json terminal_stream_open(TerminalRuntime& runtime);
// The frames as JSON text, written by the pipeline's frame writer; blocks.
std::string terminal_stream_read(TerminalRuntime& runtime);
Result<Json> terminal_resize(TerminalRuntime& runtime, const Json& payload);
Result<Json> terminal_input(TerminalRuntime& runtime, const Json& payload);
Result<Json> terminal_backlog(TerminalRuntime& runtime, const Json& request);
// Filters by "workstationId" when the request is an object holding it as a string; anything else lists
// every terminal.
Json terminal_list(TerminalRuntime& runtime, const Json& request);

// The commands as the command surface calls them.
class RuntimeTerminalCommands final : public commands::TerminalCommands {
  public:
    // Queues a job on a thread that may block; false when it cannot (the job is dropped).
    using PostBlocking = std::function<bool(std::function<void()> job)>;

    RuntimeTerminalCommands(std::shared_ptr<TerminalRuntime> runtime, PostBlocking post_blocking);

    void stream_read(commands::Reply reply) override;
    void stream_open(commands::Reply reply) override;
    void resize(Json payload, commands::Reply reply) override;
    void input(Json payload, commands::Reply reply) override;
    void backlog(Json request, commands::Reply reply) override;
    void list(Json request, commands::Reply reply) override;

  private:
    std::shared_ptr<TerminalRuntime> runtime_;
    PostBlocking post_blocking_;
};

}  // namespace travik::terminals
