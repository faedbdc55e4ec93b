// The single handler of the web UI's named commands.
//
// `handle_invoke` matches a call's command name exactly against the command table. A known name becomes
// one detached task on the window host's command runtime and `handle_invoke` returns true; an unknown name
// is handed back unsettled (false), and the window host rejects it with "Command {} not found".
//
// The task, for every command, in this order:
// 1. State: a command that needs the application state looks it up once per call; without one the call is
//    rejected with "state not managed for field `state` on command `{}`. You must call `.manage()` before
//    using this command" and the argument is not examined.
// 2. Argument: a command with an argument key takes that key's value from the argument object. Raw bytes,
//    a non-object or an absent key, a `height` that is not a number and a `report` that is not a report
//    record reject the call with "invalid args `{key}` for command `{name}`: {reason}".
// 3. Body: a forwarded command sends "ipc.invoke" {channel, args} to the core (`invoke_core`); a native one
//    calls its seam.
// 4. Answer: the body's JSON resolves the call unchanged; a `CommandError` rejects it with
//    {"message": text}.
//
// Thread safety: `handle_invoke` may be called from any thread, never blocks, takes no lock and runs
// nothing of a command itself. Command tasks run concurrently, in no particular order; seams are called
// on the command runtime's threads and may answer their `Reply` later from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/commands/command_table.h"
#include "travik/commands/reply.h"

namespace travik::commands {

// The core link as forwarded commands use it: the `SidecarGateway`'s call.
class CoreCaller {
  public:
    virtual ~CoreCaller() = default;
    // Sends the request and calls `done` once, on any thread, with the core's JSON answer or the link's
    // error text. Must not call `done` before returning unless it already knows the outcome.
    virtual void call(std::string method, nlohmann::json params,
                      std::function<void(Result<nlohmann::json>)> done) = 0;
};

// The application state's `bridge_answered` flag: false at start, set by the first forwarded command that
// the core answers, never cleared. The renderer-load watchdog reads it.
class BridgeAnswered {
  public:
    // Sets the flag; the call that set it writes "[renderer] the bridge is live: {channel} was answered
    // by the core" once per flag.
    void mark(std::string_view channel) noexcept;
    bool answered() const noexcept { return answered_.load(); }

  private:
    std::atomic<bool> answered_{false};
};

// The native terminal commands. Each receives its argument as the page sent it (for `resize` and
// `input` the value under "payload", for `backlog` and `list` the value under "request") and settles
// `reply` once, now or later from any thread; failures go through `Reply::fail`. `stream_read` waits:
// its implementation must do that on a blocking thread, not on the calling one.
class TerminalCommands {
  public:
    virtual ~TerminalCommands() = default;
    virtual void stream_read(Reply reply) = 0;
    virtual void stream_open(Reply reply) = 0;
    virtual void resize(nlohmann::json payload, Reply reply) = 0;
    virtual void input(nlohmann::json payload, Reply reply) = 0;
    virtual void backlog(nlohmann::json request, Reply reply) = 0;
    virtual void list(nlohmann::json request, Reply reply) = 0;
};

// The two menu-bar panel commands (they work on the application handle, not on the state).
class MenuBarPanelCommands {
  public:
    virtual ~MenuBarPanelCommands() = default;
    virtual void fit(double height, Reply reply) = 0;
    virtual void open_app(Reply reply) = 0;
};

// Panel commands over two plain actions that answer nothing (the menu-bar panel's controller): each
// command runs its action on the calling thread and then answers null.
std::shared_ptr<MenuBarPanelCommands> panel_commands(std::function<void(double height)> fit,
                                                     std::function<void()> open_app);

// What the commands use of the application state.
struct CommandState {
    std::shared_ptr<CoreCaller> core;
    std::shared_ptr<BridgeAnswered> bridge_answered;
    std::shared_ptr<TerminalCommands> terminals;
};

// What the dispatcher needs of the window host.
struct CommandHost {
    // Starts `task` on the command runtime, detached. Must not run it before returning.
    std::function<void(std::function<void()> task)> spawn;
    // Looks the application state up in the state store; null while none is registered.
    std::function<std::shared_ptr<const CommandState>()> state;
    // The menu-bar panel's commands; may be null in hosts without the panel.
    std::shared_ptr<MenuBarPanelCommands> panel;
};

// One page call, handed over whole to `handle_invoke`.
struct Invocation {
    std::string command;
    // The named arguments: a JSON value (normally an object) or raw bytes.
    std::variant<nlohmann::json, std::vector<std::uint8_t>> arguments = nlohmann::json::object();
    Reply reply;
    std::string window_label;  // carried for diagnostics only: any window may call any command
};

class CommandDispatcher {
  public:
    explicit CommandDispatcher(CommandHost host);

    bool handle_invoke(Invocation invocation) const;

  private:
    std::shared_ptr<const CommandHost> host_;
};

// Forwards one command to the core: "ipc.invoke" with {"args": args, "channel": channel}. The first
// success of the process sets `state.bridge_answered` and writes the bridge-live note; a failure fails
// `reply` with "{channel}: {link error text}" and leaves the flag alone.
void invoke_core(const CommandState& state, std::string_view channel, nlohmann::json args, Reply reply);

// The refusal texts of the dispatcher, for the window host and for tests.
std::string state_not_managed_text(std::string_view command);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace travik::commands
