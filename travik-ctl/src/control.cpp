#include <csignal>

#include "travik/ctl/chain.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/http_client.h"
#include "travik/ctl/image.h"
#include "travik/ctl/image_sources.h"
#include "travik/ctl/printers.h"
#include "travik/ctl/requests.h"
#include "travik/ctl/unicode.h"
#include "travik/ctl/video.h"

namespace travik::ctl {
namespace {

// The steps of a run that can fail; `control_main` prints the failure and picks the exit status.
Result<std::string> run(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!is_valid_utf8(arguments[i]))
            return make_error("argument {} is not valid UTF-8", i + 1);
    }
    if (arguments.empty())
        return Error{with_usage("missing command")};
    const std::string& first = arguments.front();
    if (first == "-h" || first == "help" || first == "--help") {
        return std::string(usage_text());
    }
    const EnvironmentLookup environment = process_environment();
    if (first == "image") {
        for (const std::string& argument : arguments) {
            if (argument == "--list-tools")
                return list_image_sources(environment);
        }
    }
    const CommandSpec* spec = command_spec_lookup(first);
    if (spec == nullptr)
        return Error{with_usage(fmt::format("unknown command \"{}\"", first))};
    const ParsedOptions options =
        TRAVIK_TRY(parse_options(*spec, std::span<const std::string>(arguments).subspan(1)));
    const ControlConnection connection = TRAVIK_TRY(read_control_connection(environment));

    if (spec->name == "image")
        return run_image_command(options, connection, process_chain_environment());
    if (spec->name == "video")
        return run_video_command(options, connection, process_chain_environment());

    const Json request = TRAVIK_TRY(build_control_request(spec->name, options, connection.terminal_name));
    const Json reply = TRAVIK_TRY(post_control(connection, dump_compact(request)));
    if (!reply_accepted(reply))
        return Error{reply_error_text(reply)};
    std::string result = TRAVIK_TRY(print_command_result(spec->name, reply));
    return result + pending_trailer(reply);
}

}  // namespace

int control_main(const std::vector<std::string>& arguments) {
    // A write to a closed socket or pipe must fail with an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    Console& console = process_console();
    auto outcome = run(arguments);
    if (!outcome) {
        console.error_line("travik-ctl: " + outcome.error().message);
        return 1;
    }
    if (auto written = console.output_line(*outcome); !written) {
        // A caller that reads the result (IMG=$(travik-ctl image ...)) must not take an empty one for
        // success.
        console.error_line("travik-ctl: could not write the output: " + written.error().message);
        return 1;
    }
    return 0;
}

}  // namespace travik::ctl
