// How fast a terminal's output reaches its view in travik-desk's own window: a program in a terminal of the
// running program (the stand-in core starts it through "pty.spawn") writes agent-like output, which goes
// through the pseudo-terminal, the output pipeline, the pull stream and the bridge into the emulator of the
// maestro's pane; the program times until the emulator answered a cursor-position question written after
// the output. Beside it, from the same run and the same web view: when the stream delivered the last byte to
// the page, and xterm.js's own write rate for the same bytes (a bare emulator of the same size and options,
// loaded into the page through the inspector).
//
// Run on a display: xvfb-run -a -s "-screen 0 1600x1000x24" <build>/desk/app/travik_desk_terminal_view_bench
// [MiB] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "desk_process.h"
#include "page_driver.h"
#include "workstation_page.h"

namespace {

using nlohmann::json;
using travik::app::testing::DeskEnvironment;
using travik::app::testing::DeskProcess;
using travik::app::testing::kMaestroPane;
using travik::app::testing::PageDriver;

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

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
        // The page notes when the stream delivers the cursor question, then the program starts on "g".
        // Offsets tell the bytes that reached the page from those the stream dropped for a reader too slow.
        page.evaluate(fmt::format(
            "(() => {{ const bench = (window.__viewBench = {{ go: performance.now(), arrived: null, next: "
            "null, received: 0, dropped: 0 }});"
            " const encoder = new TextEncoder();"
            " const off = window.travik.onTerminalData((e) => {{ if (e.terminalId !== {0}) return;"
            "  if (bench.next !== null && e.offset > bench.next) bench.dropped += e.offset - bench.next;"
            "  const size = encoder.encode(e.data).length; bench.received += size; bench.next = e.offset + "
            "size;"
            "  if (e.data.includes('\\u001b[6n')) {{ bench.arrived = performance.now(); off(); }} }});"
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

    // The baseline: xterm.js itself, loaded into the same page, writing the same bytes into an emulator of
    // the pane's size with the view's options and renderer (the view itself hidden meanwhile, so that the
    // page draws one emulator as it does in the runs), and one with no renderer at all, each 64 KiB chunk
    // once the one before is parsed (as the stream hands them over; a write into an idle emulator is parsed
    // at once, without its timer slicing), after a first megabyte that warms the freshly loaded code and the
    // glyph atlas up as the view already is.
    for (const char* script :
         {TRAVIK_XTERM_SCRIPT, TRAVIK_XTERM_FIT_SCRIPT, TRAVIK_XTERM_WEBGL_SCRIPT, TRAVIK_BENCH_PAYLOAD}) {
        if (!run_script(page, script))
            return fail(std::string("could not load ") + script + ": " + page.last_error(), desk);
    }
    const auto baseline = page.evaluate(
        fmt::format(
            "(async () => {{"
            " const {{ chunks, totalBytes }} = benchPayload({0}, 65536);"
            " const view = {1}; const rect = view.getBoundingClientRect(); const rates = [], parsed = [];"
            " view.style.visibility = 'hidden';"
            " for (let run = 0; run < {2}; run++) {{"
            "  const box = document.createElement('div');"
            "  Object.assign(box.style, {{ position: 'fixed', left: rect.left + 'px', top: rect.top + 'px',"
            "   width: rect.width + 'px', height: rect.height + 'px', zIndex: 1000 }});"
            "  document.body.append(box);"
            "  const bare = new Terminal({{ scrollback: 5000, cols: 150, rows: 45 }}); const parsing = "
            "performance.now();"
            "  for (const chunk of chunks) await new Promise((r) => bare.write(chunk, r));"
            "  parsed.push(totalBytes / 1048576 / ((performance.now() - parsing) / 1000)); bare.dispose();"
            "  const term = new Terminal({{ scrollback: 5000, fontSize: 12, cursorBlink: true,"
            "   fontFamily: \"'JetBrains Mono', SFMono-Regular, Menlo, Consolas, monospace\" }});"
            "  const fit = new FitAddon.FitAddon(); term.loadAddon(fit); term.open(box);"
            "  if ({3}) {{ try {{ term.loadAddon(new WebglAddon.WebglAddon()); }} catch {{}} }}"
            "  fit.fit();"
            "  for (const chunk of chunks.slice(0, 16)) await new Promise((r) => term.write(chunk, r));"
            "  term.reset(); await new Promise((r) => requestAnimationFrame(r));"
            "  const started = performance.now();"
            "  for (const chunk of chunks) await new Promise((r) => term.write(chunk, r));"
            "  rates.push(totalBytes / 1048576 / ((performance.now() - started) / 1000));"
            "  term.dispose(); box.remove();"
            " }}"
            " view.style.visibility = ''; return {{ rates, parsed }}; }})()",
            bytes, emulator, runs, renderer && *renderer == "webgl" ? "true" : "false"),
        std::chrono::minutes(10));
    std::vector<double> bare;
    std::vector<double> parse_only;
    if (baseline && baseline->is_object()) {
        for (const auto& rate : (*baseline)["rates"])
            bare.push_back(rate.get<double>());
        for (const auto& rate : (*baseline)["parsed"])
            parse_only.push_back(rate.get<double>());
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
    std::printf("  baseline: xterm.write, same bytes and view  median %7.1f MiB/s  (%s)\n", median(bare),
                joined(bare).c_str());
    std::printf("  baseline: xterm.write with no renderer      median %7.1f MiB/s  (%s)\n",
                median(parse_only), joined(parse_only).c_str());
    std::printf("  the view parses %.0f%% of the emulator's own rate\n",
                100.0 * median(shown) / median(bare));

    desk.signal(SIGTERM);
    const auto status = desk.wait_exit();
    return status == 0 ? 0 : fail(fmt::format("the program ended with {}", status.value_or(-1)), desk);
}
