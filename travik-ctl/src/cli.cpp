/*
 * Checks the command line and the environment before travik-ctl talks to the travik. A static
 * table gives each command its required value options, optional value options and flags, and
 * parse_options checks an argument list against one entry. read_control_connection reads the port,
 * token and terminal name from the environment. It reads the port with read_number_like_js, which
 * accepts hexadecimal, binary, octal and decimal text and yields NaN for anything else, and then
 * checks the port's range.
 */
#include "travik/ctl/cli.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "travik/ctl/js_text.h"
#include "travik/ctl/json.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

const std::vector<CommandSpec>& commands() {
    // Built once on first use. command_spec_lookup hands out pointers into this vector, and they
    // stay valid for the rest of the run. Names here carry no leading "--", because parse_options
    // strips it before comparing.
    static const std::vector<CommandSpec> table = {
        {"spawn", {"task"}, {"skills", "mcps", "cli", "model", "effort", "category", "complexity"}, {}},
        {"send", {"to", "message"}, {}, {}},
        {"standby", {"terminal"}, {}, {}},
        {"resume", {"terminal"}, {}, {}},
        {"close", {"terminal"}, {}, {}},
        {"merge", {}, {"feature", "bump"}, {"to-main"}},
        {"done", {"report"}, {}, {}},
        {"progress", {}, {"point", "uncommitted", "next-step", "discarded"}, {}},
        {"image", {"prompt"}, {"out", "tool", "model", "api"}, {}},
        {"video", {"prompt"}, {"out", "api"}, {}},
        {"artifact", {"path"}, {"kind"}, {}},
        {"request", {"summary"}, {}, {}},
        {"history", {}, {"project", "day", "task", "panel", "commit"}, {}},
        {"list", {}, {}, {}},
        {"status", {}, {}, {}},
        {"inbox", {}, {}, {}},
        {"ack", {}, {"report"}, {}},
        {"note", {"text"}, {"kind"}, {}},
        {"brief", {}, {}, {}},
        {"skills", {"for"}, {}, {}},
        {"models", {}, {"cli"}, {}},
        {"quota", {}, {}, {}},
        {"install-skill", {"id", "name", "description", "instructions"}, {"tags"}, {}},
    };
    return table;
}

// A linear scan; the lists hold a handful of names.
bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    for (const auto n : names) {
        if (n == name)
            return true;
    }
    return false;
}

// Accepts both letter cases for digits above 9. For example, 'f' in base 16 gives 15 and passes,
// and '8' in base 8 gives 8 and fails.
bool is_digit_of(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && v < base;
}

// Precondition: is_digit_of has already accepted c, so any other character falls through to the
// upper-case arithmetic.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Lowers only a, so b must already be lower case, as the literals passed by read_decimal are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// Accumulates in 128 bits and converts to double only at the end, so large values round once. It
// returns NaN for empty digits, for a bad digit, or for overflow past 128 bits. Only "+" is
// allowed as a sign, so "0x-1" gives NaN. For example, "1F" in base 16 gives 31.
double read_radix_integer(std::string_view digits, int base) {
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nan("");
    unsigned __int128 value = 0;
    const unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
    for (const char c : digits) {
        if (!is_digit_of(c, base))
            return std::nan("");
        const auto d = static_cast<unsigned>(digit_value(c));
        if (value > (limit - d) / static_cast<unsigned>(base))
            return std::nan("");
        value = value * static_cast<unsigned>(base) + d;
    }
    return static_cast<double>(value);
}

// Checks the shape first: an optional sign, digits with at most one dot, then an optional exponent
// made of e, an optional sign and at least one digit. For example, ".5" and "5." pass, while ".",
// "1e" and "1e5x" give NaN. Infinity words are matched in any letter case.
double read_decimal(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ignoring_case(rest, "nan"))
        return std::nan("");

    std::size_t i = 0, digits = 0;
    bool dot = false;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nan("");
    if (i < rest.size()) {
        if (rest[i] != 'e' && rest[i] != 'E')
            return std::nan("");
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
            ++exponent_digits;
        if (exponent_digits == 0 || i != rest.size())
            return std::nan("");
    }
    // The text is a plain decimal number now, which strtod reads with correct rounding.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// A value shown in a message: quoted, with control characters escaped so that the line stays one line.
std::string quoted(std::string_view text) {
    return dump_compact(Json(std::string(text)));
}

// Only bytes below 0x20 and DEL count. Bytes from 0x80 upward, which is where UTF-8 sequences
// live, pass.
bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

std::span<const CommandSpec> command_table() {
    return commands();
}

// Returns nullptr for an unknown name, and run reports that with the usage text.
const CommandSpec* command_spec_lookup(std::string_view name) {
    for (const CommandSpec& spec : commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

// The message, a blank line, then the usage text.
std::string with_usage(std::string_view message) {
    return fmt::format("{}\n\n{}", message, usage_text());
}

// Every argument must begin with "--". A flag takes no value. A value option takes the next
// argument as it stands, even one beginning with "--". A repeated value option keeps its last
// value. For example, "--task x --model m" for spawn gives options task=x and model=m. Required
// options are checked only after the whole list has been read.
Result<ParsedOptions> parse_options(const CommandSpec& spec, std::span<const std::string> arguments) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            return Error{with_usage(fmt::format("unexpected argument \"{}\"", argument))};
        }
        const std::string name = argument.substr(2);
        if (contains(spec.flags, name)) {
            parsed.flags.insert(name);
            i += 1;
        } else if (contains(spec.required, name) || contains(spec.optional, name)) {
            // A value option in last place has nothing to take.
            if (i + 1 >= arguments.size())
                return make_error("the option \"--{}\" requires a value", name);
            parsed.options[name] = arguments[i + 1];
            i += 2;
        } else {
            return Error{
                with_usage(fmt::format("unknown option \"--{}\" for the command \"{}\"", name, spec.name))};
        }
    }
    for (const auto required : spec.required) {
        if (parsed.get(required) == nullptr) {
            return Error{with_usage(fmt::format("the command \"{}\" requires --{}", spec.name, required))};
        }
    }
    return parsed;
}

// Surrounding white space is trimmed. Empty text reads as 0, which parse_port_like_js rejects
// along with NaN. The prefixes 0x, 0b and 0o, in either case, are recognised only without a sign,
// so "-0x10" goes to read_decimal and gives NaN.
double read_number_like_js(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (t.empty())
        return 0;
    if (t.size() >= 2 && t[0] == '0') {
        const char p = t[1];
        if (p == 'x' || p == 'X')
            return read_radix_integer(t.substr(2), 16);
        if (p == 'b' || p == 'B')
            return read_radix_integer(t.substr(2), 2);
        if (p == 'o' || p == 'O')
            return read_radix_integer(t.substr(2), 8);
    }
    return read_decimal(t);
}

// port_text is the parsed number formatted again, not the raw text. Empty, unreadable or zero text
// gets the first message, which quotes the raw text. Fractional, infinite, negative or too-large
// values get the second. For example, "8080" gives port 8080, and "80.5" or "70000" give the
// second message.
Result<ControlPort> parse_port_like_js(std::string_view text) {
    const double value = read_number_like_js(text);
    ControlPort port;
    port.port_text = format_number_like_js(value);
    if (std::isnan(value) || value == 0) {
        return make_error(
            "TRAVIK_CTL_PORT {} is not a port number from 1 to 65535; run this inside a travik terminal",
            quoted(text));
    }
    if (value != std::trunc(value) || std::isinf(value) || value < 0 || value >= 65536) {
        return make_error("Port should be >= 0 and < 65536. Received type number ({}).", port.port_text);
    }
    port.port = static_cast<std::uint16_t>(value);
    return port;
}

EnvironmentLookup process_environment() {
    // The lookup is a parameter so that read_control_connection can be given another source of
    // variables.
    return [](const char* name) -> const char* { return std::getenv(name); };
}

// The three variables are checked in order, and the first one that is unset, empty or not valid
// UTF-8 is the one reported. After that the port is parsed and the token is screened. The terminal
// name gets no further check.
Result<ControlConnection> read_control_connection(const EnvironmentLookup& environment) {
    std::string values[3];
    const char* const names[3] = {"TRAVIK_CTL_PORT", "TRAVIK_CTL_TOKEN", "TRAVIK_TERMINAL_NAME"};
    for (int i = 0; i < 3; ++i) {
        const char* value = environment(names[i]);
        if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) {
            return make_error("missing {}; run this inside a travik terminal", names[i]);
        }
        values[i] = value;
    }
    ControlPort port = TRAVIK_TRY(parse_port_like_js(values[0]));
    // The token travels as a header line: a line break in it would add lines of its own to the request.
    if (has_control_character(values[1])) {
        return make_error(
            "TRAVIK_CTL_TOKEN holds a control character, which cannot be sent in a request header; run this "
            "inside a travik terminal");
    }
    return ControlConnection{std::move(port.port_text), std::move(values[1]), std::move(values[2]),
                             port.port};
}

}  // namespace travik::ctl
