// travik-ctl's command line: the table of its commands, the option walk, the usage text, the three
// environment variables every terminal carries and the control port they name.
//
// `control_main` is the program: one run carries out one command and returns the exit status (0 after a
// printed result, the usage text, the source list or a generated file's path; 1 after any failure, whose
// message went to standard error behind "travik-ctl: "). Everything else here returns values, so that a
// failure can be checked without ending the process.
//
// Thread safety: call from the main thread; no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "travik/base/result.h"

namespace travik::ctl {

struct CommandSpec {
    std::string_view name;
    std::vector<std::string_view> required;  // in the order in which a missing one is reported
    std::vector<std::string_view> optional;
    std::vector<std::string_view> flags;
};

// The commands, in the order of the usage text.
std::span<const CommandSpec> command_table();
const CommandSpec* command_spec_lookup(std::string_view name);

// The parsed command line: option name (without "--") to its value, the last occurrence winning; and the
// flags given.
struct ParsedOptions {
    std::map<std::string, std::string, std::less<>> options;
    std::set<std::string, std::less<>> flags;

    const std::string* get(std::string_view name) const {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
    bool has_flag(std::string_view name) const { return flags.find(name) != flags.end(); }
};

// How a run reaches the core's control endpoint.
struct ControlConnection {
    std::string port_text;      // the port as the tool shows it in messages
    std::string token;          // TRAVIK_CTL_TOKEN, never empty, free of control characters
    std::string terminal_name;  // TRAVIK_TERMINAL_NAME, never empty; the "from" of every request
    std::uint16_t port = 0;
};

// The fixed help text, without a final line feed.
std::string_view usage_text();

// "{message}\n\n{usage}": a command-line error with the usage appended.
std::string with_usage(std::string_view message);

// Walks the arguments after the command word. The error is the whole message `die` prints, the usage
// appended where the rule asks for it.
Result<ParsedOptions> parse_options(const CommandSpec& spec, std::span<const std::string> arguments);

// A text read the way a JavaScript runtime converts it to a number, with the infinities and NaN also
// spelled "inf", "infinity" and "nan" in any case.
double read_number_like_js(std::string_view text);

struct ControlPort {
    std::uint16_t port = 0;
    std::string port_text;
};

// The control port named by `text` (the value of TRAVIK_CTL_PORT). A value that reads as no number or as
// zero is refused: falling back to port 80 would hand the terminal's token to whatever listens there.
Result<ControlPort> parse_port_like_js(std::string_view text);

// Reads an environment variable: nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
EnvironmentLookup process_environment();

// Reads TRAVIK_CTL_PORT, TRAVIK_CTL_TOKEN and TRAVIK_TERMINAL_NAME, in this order, and the port.
Result<ControlConnection> read_control_connection(const EnvironmentLookup& environment);

// The program. `arguments` are the process arguments after the program name.
int control_main(const std::vector<std::string>& arguments);

}  // namespace travik::ctl
