// The fixed table of the web UI's commands, generated at build time from
// desk/page-to-shell/command-table.json (the one list the page's bridge is checked against too). Most are
// forwarded to the core with their channel; the others are native.
//
// Thread safety: immutable data; any thread may read it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace travik::commands {

enum class CommandKind { forwarded, native };

// What the command's one argument may hold.
enum class ArgumentType {
    none,    // the command reads no argument
    any,     // any JSON value, null included, taken unchanged
    number,  // a JSON number, read as a double
    report,  // a renderer failure report record
};

// What the command needs besides its argument.
enum class StateNeed {
    app,     // the application state (looked up once per call)
    handle,  // the application handle (the menu-bar panel commands)
    none,
};

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    std::string_view channel;   // forwarded commands only
    std::string_view argument;  // the argument key; empty when the command takes none
    ArgumentType argument_type;
    StateNeed state;

    constexpr bool has_argument() const noexcept { return !argument.empty(); }
};

inline constexpr std::size_t kMinCommandNameLength = 9;
inline constexpr std::size_t kMaxCommandNameLength = 40;

// The whole table, in the order of command-table.json.
std::span<const CommandEntry> command_table() noexcept;

// The entry whose name equals `name` exactly (byte for byte, case-sensitive), or null. Names of a length
// outside 9..40 are refused without comparing.
const CommandEntry* find_command(std::string_view name) noexcept;

}  // namespace travik::commands
