#include "travik/commands/dispatcher.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "travik/base/diagnostics.h"
#include "travik/base/json_fields.h"
#include "travik/commands/failure_report.h"
#include "travik_command_table.h"

namespace travik::commands {
namespace {

using generated::kCommandTable;
using nlohmann::json;
using Arguments = std::variant<json, std::vector<std::uint8_t>>;

// The argument a command takes: a plain value, a number (`menu_bar_panel_fit`) or, for
// `renderer_report_failure`, the decoded report.
struct TakenArgument {
    json value;
    double number = 0;
    RendererFailureReport report;
};

Result<TakenArgument> take_argument(const CommandEntry& entry, const Arguments& arguments) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(arguments)) {
        return make_error("command {} expected a value for key {} but the IPC call used a bytes payload",
                          entry.name, entry.argument);
    }
    const json* found = json_fields::member(std::get<json>(arguments), entry.argument);
    if (found == nullptr)
        return make_error("command {} missing required key {}", entry.name, entry.argument);
    TakenArgument taken;
    switch (entry.argument_type) {
        case ArgumentType::none:
        case ArgumentType::any:
            taken.value = *found;
            break;
        case ArgumentType::number:
            taken.number = TRAVIK_TRY(json_fields::read_f64(*found));
            break;
        case ArgumentType::report:
            taken.report = TRAVIK_TRY(decode_failure_report(*found));
            break;
    }
    return taken;
}

// A native body works on one seam: the state's terminal commands, the host's menu-bar panel, or nothing but
// its argument. The dispatcher hands it the seam once it knows the seam is there.
using TerminalBody = void (*)(TerminalCommands&, TakenArgument&, Reply);
using PanelBody = void (*)(MenuBarPanelCommands&, TakenArgument&, Reply);
using PlainBody = void (*)(TakenArgument&, Reply);

struct NativeRow {
    std::string_view name;
    std::variant<TerminalBody, PanelBody, PlainBody> body;
};

// The native commands, one row each, binding a command of the table to its body by name, as the shell's
// method table binds the core's methods. Which commands are native, and what argument each takes, is the
// table's; a row only says what runs.
constexpr NativeRow kNativeRows[] = {
    {"terminal_stream_read", TerminalBody{[](TerminalCommands& terminals, TakenArgument&, Reply reply) {
         terminals.stream_read(std::move(reply));
     }}},
    {"terminal_stream_open", TerminalBody{[](TerminalCommands& terminals, TakenArgument&, Reply reply) {
         terminals.stream_open(std::move(reply));
     }}},
    {"terminal_resize", TerminalBody{[](TerminalCommands& terminals, TakenArgument& argument, Reply reply) {
         terminals.resize(std::move(argument.value), std::move(reply));
     }}},
    {"terminal_input", TerminalBody{[](TerminalCommands& terminals, TakenArgument& argument, Reply reply) {
         terminals.input(std::move(argument.value), std::move(reply));
     }}},
    {"terminal_backlog", TerminalBody{[](TerminalCommands& terminals, TakenArgument& argument, Reply reply) {
         terminals.backlog(std::move(argument.value), std::move(reply));
     }}},
    {"terminal_list", TerminalBody{[](TerminalCommands& terminals, TakenArgument& argument, Reply reply) {
         terminals.list(std::move(argument.value), std::move(reply));
     }}},
    {"menu_bar_panel_fit", PanelBody{[](MenuBarPanelCommands& panel, TakenArgument& argument, Reply reply) {
         panel.fit(argument.number, std::move(reply));
     }}},
    {"menu_bar_open_app", PanelBody{[](MenuBarPanelCommands& panel, TakenArgument&, Reply reply) {
         panel.open_app(std::move(reply));
     }}},
    {"renderer_report_failure", PlainBody{[](TakenArgument& argument, Reply reply) {
         write_failure_report(argument.report);
         reply.resolve(nullptr);
     }}},
};

constexpr std::size_t kNoRow = std::size(kNativeRows);

// For each entry of the table, in its order, the index of its row (`kNoRow` for a forwarded command), found
// while compiling so that a call finds its body without comparing names.
constexpr std::array<std::size_t, std::size(kCommandTable)> rows_of_the_table() {
    std::array<std::size_t, std::size(kCommandTable)> rows{};
    for (std::size_t entry = 0; entry < rows.size(); ++entry) {
        rows[entry] = kNoRow;
        for (std::size_t row = 0; row < kNoRow; ++row) {
            if (kNativeRows[row].name == kCommandTable[entry].name)
                rows[entry] = row;
        }
    }
    return rows;
}
constexpr auto kRowOfEntry = rows_of_the_table();

// The seam a row's body works on is the one the entry asks the dispatcher for.
constexpr bool seam_fits(const NativeRow& row, StateNeed state) {
    if (std::holds_alternative<TerminalBody>(row.body))
        return state == StateNeed::app;
    if (std::holds_alternative<PanelBody>(row.body))
        return state == StateNeed::handle;
    return state == StateNeed::none;
}

constexpr bool rows_match_the_table() {
    for (std::size_t entry = 0; entry < kRowOfEntry.size(); ++entry) {
        const CommandEntry& command = kCommandTable[entry];
        const std::size_t row = kRowOfEntry[entry];
        if ((command.kind == CommandKind::native) != (row != kNoRow))
            return false;
        if (row != kNoRow && !seam_fits(kNativeRows[row], command.state))
            return false;
    }
    for (std::size_t row = 0; row < kNoRow; ++row) {
        std::size_t bound = 0;
        for (const std::size_t entry_row : kRowOfEntry)
            bound += entry_row == row ? 1 : 0;
        if (bound != 1)
            return false;
    }
    return true;
}
static_assert(
    rows_match_the_table(),
    "every native command of command-table.json needs exactly one row here, working on the seam its "
    "\"state\" names, and every row must name a native command of the table");

void run_native(const CommandHost& host, const CommandEntry& entry, const CommandState* state,
                TakenArgument argument, Reply reply) {
    // `entry` is the table's own element (the dispatcher finds it with `find_command`), so its place in the
    // table is its distance from the table's start.
    const auto entry_index = static_cast<std::size_t>(&entry - std::data(kCommandTable));
    const NativeRow& row = kNativeRows[kRowOfEntry[entry_index]];
    if (const auto* body = std::get_if<TerminalBody>(&row.body)) {
        TerminalCommands* terminals = state != nullptr ? state->terminals.get() : nullptr;
        if (terminals == nullptr) {
            reply.fail({"the terminal runtime is not running"});
            return;
        }
        (*body)(*terminals, argument, std::move(reply));
    } else if (const auto* panel_body = std::get_if<PanelBody>(&row.body)) {
        if (!host.panel) {
            reply.fail({"the menu-bar panel is not available in this window host"});
            return;
        }
        (*panel_body)(*host.panel, argument, std::move(reply));
    } else {
        std::get<PlainBody>(row.body)(argument, std::move(reply));
    }
}

void run_command(const CommandHost& host, const CommandEntry& entry, Invocation invocation) {
    std::shared_ptr<const CommandState> state;
    if (entry.state == StateNeed::app) {
        state = host.state ? host.state() : nullptr;
        if (!state) {
            invocation.reply.reject(state_not_managed_text(entry.name));
            return;
        }
    }
    TakenArgument argument;
    if (entry.has_argument()) {
        auto taken = take_argument(entry, invocation.arguments);
        if (!taken.ok()) {
            invocation.reply.reject(invalid_args_text(entry.argument, entry.name, taken.error().message));
            return;
        }
        argument = std::move(taken).value();
    }
    if (entry.kind == CommandKind::forwarded) {
        json args = json::array();
        if (entry.has_argument())
            args.push_back(std::move(argument.value));
        invoke_core(*state, entry.channel, std::move(args), std::move(invocation.reply));
        return;
    }
    run_native(host, entry, state.get(), std::move(argument), std::move(invocation.reply));
}

class ActionPanelCommands : public MenuBarPanelCommands {
  public:
    ActionPanelCommands(std::function<void(double)> fit, std::function<void()> open_app)
        : fit_(std::move(fit)), open_app_(std::move(open_app)) {}

    void fit(double height, Reply reply) override {
        if (fit_)
            fit_(height);
        reply.resolve(nullptr);
    }
    void open_app(Reply reply) override {
        if (open_app_)
            open_app_();
        reply.resolve(nullptr);
    }

  private:
    std::function<void(double)> fit_;
    std::function<void()> open_app_;
};

}  // namespace

std::shared_ptr<MenuBarPanelCommands> panel_commands(std::function<void(double height)> fit,
                                                     std::function<void()> open_app) {
    return std::make_shared<ActionPanelCommands>(std::move(fit), std::move(open_app));
}

void BridgeAnswered::mark(std::string_view channel) noexcept {
    // Only the call that flips the flag writes the note, however many succeed at the same moment.
    if (!answered_.exchange(true))
        note("[renderer] the bridge is live: {} was answered by the core", channel);
}

std::string state_not_managed_text(std::string_view command) {
    return fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this "
        "command",
        command);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

void invoke_core(const CommandState& state, std::string_view channel, json args, Reply reply) {
    json params = json::object();
    params["channel"] = std::string(channel);
    params["args"] = std::move(args);

    std::shared_ptr<CoreCaller> core = state.core;
    if (!core) {
        // No gateway in the state: to the page this is the same as a core that has not started.
        reply.fail({fmt::format("{}: the travik core has not started yet", channel)});
        return;
    }
    // The callback holds one more reference to the gateway while the call is outstanding and lets it go
    // before the answer is handed on.
    auto pending = std::make_shared<Reply>(std::move(reply));
    CoreCaller& caller = *core;
    caller.call("ipc.invoke", std::move(params),
                [gateway = std::move(core), flag = state.bridge_answered, channel = std::string(channel),
                 pending](Result<json> result) mutable {
                    gateway.reset();
                    if (result.ok()) {
                        if (flag)
                            flag->mark(channel);
                        pending->resolve(std::move(result).value());
                    } else {
                        pending->fail({fmt::format("{}: {}", channel, result.error().message)});
                    }
                });
}

CommandDispatcher::CommandDispatcher(CommandHost host)
    : host_(std::make_shared<const CommandHost>(std::move(host))) {
    if (!host_->spawn) {
        warn("[shell] the command dispatcher was built without a runtime to start commands on");
        std::abort();
    }
}

bool CommandDispatcher::handle_invoke(Invocation invocation) const {
    const CommandEntry* entry = find_command(invocation.command);
    if (entry == nullptr) {
        // The window host answers unknown names itself ("Command {} not found").
        invocation.reply.release();
        return false;
    }
    // std::function needs a copyable callable; the invocation travels behind a shared pointer.
    auto owned = std::make_shared<Invocation>(std::move(invocation));
    host_->spawn([host = host_, entry, owned] {
        try {
            run_command(*host, *entry, std::move(*owned));
        } catch (const std::exception& error) {
            // A seam that throws has dropped its reply, which answers the page; the task ends here.
            warn("[shell] command {} failed: {}", entry->name, error.what());
        } catch (...) {
            warn("[shell] command {} failed", entry->name);
        }
    });
    return true;
}

}  // namespace travik::commands
