// How fast a terminal's output reaches its view in travik-desk's own window: a program in a terminal of the
// running program (the stand-in core starts it through "pty.spawn") writes agent-like output, which goes
// through the pseudo-terminal, the output pipeline, the pull stream and the bridge into the emulator of the
// maestro's pane; the program writes in steps, each followed by a cursor-position question, keeps no more
// than two steps ahead of the emulator's answers (so the shell drops nothing) and times until the last
// answer (terminal_writer.mjs). Beside it, from the same run and the same web view: when the stream delivered
// the last byte to the page, and the baseline, the page's own emulator (the very one of the maestro's pane,
// with the page's bundled code, its size, options and renderer) writing the same bytes from memory. The ratio
// of the two says what the road costs.
//
// Run on a display: xvfb-run -a -s "-screen 0 1600x1000x24" <build>/desk/app/travik_desk_terminal_view_bench
// [MiB] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "bench_figures.h"
#include "desk_process.h"
#include "page_driver.h"
#include "workstation_page.h"

namespace {

using nlohmann::json;
using travik::app::testing::DeskEnvironment;
using travik::app::testing::DeskProcess;
using travik::app::testing::kMaestroPane;
using travik::app::testing::PageDriver;
using travik::bench::median;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<json> result_lines(const std::string& path) {
    std::vector<json> out;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        auto value = json::parse(line, nullptr, false);
        if (value.is_object())
            out.push_back(std::move(value));
    }
    return out;
}

double mib_per_second(double bytes, double ms) {
    return ms > 0 ? bytes / (1024.0 * 1024.0) / (ms / 1000.0) : 0;
}

std::string joined(const std::vector<double>& rates) {
    std::string out;
    for (const double rate : rates)
        out += fmt::format("{}{:.1f}", out.empty() ? "" : ", ", rate);
    return out;
}

// Runs a script file in the page. The inspector takes messages of at most 128 KiB, so the text goes over in
// slices and is evaluated there once whole.
bool run_script(PageDriver& page, const std::string& path) {
    const std::string source = read_file(path);
    if (source.empty() || !page.evaluate("globalThis.__benchSource = '', true"))
        return false;
    constexpr std::size_t kSlice = 32 * 1024;
    for (std::size_t at = 0; at < source.size(); at += kSlice) {
        if (!page.evaluate("globalThis.__benchSource += " + json(source.substr(at, kSlice)).dump() +
                           ", true"))
            return false;
    }
    return page
        .evaluate("(0, eval)(globalThis.__benchSource), delete globalThis.__benchSource, true",
                  std::chrono::seconds(60))
        .has_value();
}

int fail(const std::string& why, const DeskProcess& desk) {
    std::fprintf(stderr, "[terminal-view-bench] %s\n%s", why.c_str(), desk.err().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const double mebibytes = argc > 1 ? std::atof(argv[1]) : 16.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto bytes = static_cast<long>(mebibytes * 1024 * 1024);
    ::setenv("TRAVIK_NODE", TRAVIK_NODE_PROGRAM, 0);

    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const std::string results = (environment.folder() / "results.jsonl").string();
    const int port = travik::app::testing::serve_the_inspector(environment);
    environment.scenario({{"workstations",
                           {{"program", TRAVIK_NODE_PROGRAM},
                            {"args",
                             {TRAVIK_BENCH_WRITER, TRAVIK_BENCH_PAYLOAD, results, std::to_string(bytes),
                              std::to_string(runs)}},
                            {"folder", project.string()}}}});
    DeskProcess desk(environment);
    PageDriver page(TRAVIK_NODE_PROGRAM, TRAVIK_PAGE_DRIVER_SCRIPT, port);
    if (!page.ready() || !travik::app::testing::create_workstation(page))
        return fail("the workstation could not be created from the page: " + page.last_error(), desk);
    const std::string emulator = kMaestroPane + ".querySelector('.terminal-pane-emulator')";
    if (!page.wait_until(emulator + ".dataset.rowHeight !== undefined", std::chrono::seconds(30)))
        return fail("the maestro's terminal view never fitted", desk);
    const auto terminal = page.evaluate(kMaestroPane + ".dataset.terminalId");
    const auto renderer = page.evaluate(emulator + ".querySelector('canvas') === null ? 'dom' : 'webgl'");
    if (!terminal || !terminal->is_string())
        return fail("the maestro's pane has no terminal id", desk);
    const std::string id = json(terminal->get<std::string>()).dump();

    std::vector<double> pipeline;
    std::vector<double> arrival;
    std::vector<double> shown;
    std::vector<double> dropped_mib;
    for (int run = 0; run < runs; ++run) {
        // The page notes when the stream delivers each cursor question (the last one ends the output), then
        // the program starts on "g". Offsets tell the bytes that reached the page from those the stream
        // dropped for a reader too slow.
        page.evaluate(fmt::format(
            "(() => {{ window.__viewBenchOff?.(); const bench = (window.__viewBench = {{ go: "
            "performance.now(),"
            " arrived: null, next: null, received: 0, dropped: 0 }});"
            " const encoder = new TextEncoder();"
            " window.__viewBenchOff = window.travik.onTerminalData((e) => {{ if (e.terminalId !== {0}) "
            "return;"
            "  if (bench.next !== null && e.offset > bench.next) bench.dropped += e.offset - bench.next;"
            "  const size = encoder.encode(e.data).length; bench.received += size; bench.next = e.offset + "
            "size;"
            "  if (e.data.includes('\\u001b[6n')) bench.arrived = performance.now(); }});"
            " window.travik.sendTerminalInput({{ terminalId: {0}, data: 'g' }}); return true; }})()",
            id));
        if (!travik::testing::eventually(
                [&] { return result_lines(results).size() > static_cast<std::size_t>(run); },
                std::chrono::minutes(5)))
            return fail(fmt::format("run {} never finished", run + 1), desk);
        const json result = result_lines(results)[static_cast<std::size_t>(run)];
        const double ms = result["ms"].get<double>();
        pipeline.push_back(mib_per_second(result["bytes"].get<double>(), ms));
        const auto seen = page.evaluate("JSON.stringify(window.__viewBench)");
        const json bench =
            seen && seen->is_string() ? json::parse(seen->get<std::string>(), nullptr, false) : json();
        if (bench.is_object() && bench["arrived"].is_number()) {
            const double received = bench["received"].get<double>();
            arrival.push_back(mib_per_second(result["bytes"].get<double>(),
                                             bench["arrived"].get<double>() - bench["go"].get<double>()));
            shown.push_back(mib_per_second(received, ms));
            dropped_mib.push_back(bench["dropped"].get<double>() / (1024.0 * 1024.0));
        }
    }

    // The baseline: the maestro's emulator itself, through the writer its view keeps on its container,
    // writing the same bytes from memory, all handed over at once as fast as the emulator takes them, timed
    // until it has parsed the last chunk. Each run starts on a cleared screen and scrollback, as the runs of
    // the road follow one another in the same emulator.
    if (!run_script(page, TRAVIK_BENCH_PAYLOAD))
        return fail("could not load the payload script: " + page.last_error(), desk);
    const auto baseline = page.evaluate(
        fmt::format("(async () => {{"
                    " const {{ chunks, totalBytes }} = benchPayload({0}, 65536);"
                    " const write = {1}[Symbol.for('travik.terminal-view.write')];"
                    " if (typeof write !== 'function') return null;"
                    " const written = (chunk) => new Promise((r) => write(chunk, r)); const rates = [];"
                    " for (let run = 0; run < {2}; run++) {{"
                    "  await written('\\u001b[H\\u001b[2J\\u001b[3J'); await new Promise((r) => "
                    "requestAnimationFrame(r));"
                    "  const started = performance.now();"
                    "  await Promise.all(chunks.map(written));"
                    "  rates.push(totalBytes / 1048576 / ((performance.now() - started) / 1000));"
                    " }}"
                    " return rates; }})()",
                    bytes, emulator, runs),
        std::chrono::minutes(10));
    std::vector<double> bare;
    if (baseline && baseline->is_array()) {
        for (const auto& rate : *baseline)
            bare.push_back(rate.get<double>());
    }
    if (bare.empty())
        return fail("the baseline did not run: " + page.last_error(), desk);

    std::printf("[terminal-view-bench] %.1f MiB of agent-like output per run, %d runs, %s renderer\n",
                mebibytes, runs, renderer ? renderer->get<std::string>().c_str() : "?");
    std::printf("  program -> pty -> stream -> terminal view   median %7.1f MiB/s  (%s)\n", median(pipeline),
                joined(pipeline).c_str());
    std::printf("  last byte delivered to the page            median %7.1f MiB/s  (%s)\n", median(arrival),
                joined(arrival).c_str());
    std::printf("  bytes the view parsed, per second           median %7.1f MiB/s  (%s)\n", median(shown),
                joined(shown).c_str());
    std::printf("  dropped by the stream for a slow reader     median %7.1f MiB    (%s)\n",
                median(dropped_mib), joined(dropped_mib).c_str());
    std::printf("  baseline: the view's emulator, from memory  median %7.1f MiB/s  (%s)\n", median(bare),
                joined(bare).c_str());
    std::printf("  the view parses %.0f%% of the emulator's own rate\n",
                100.0 * median(shown) / median(bare));

    desk.signal(SIGTERM);
    const auto status = desk.wait_exit();
    return status == 0 ? 0 : fail(fmt::format("the program ended with {}", status.value_or(-1)), desk);
}
