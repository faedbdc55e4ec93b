// How travik-desk holds up under a flood of terminal output (not a test): three panes of a workstation run
// `yes` and `base64 /dev/urandom` together for a minute while a fourth prints a short line four times a
// second. Printed beside the same page idle, from the same run: the page's round trips through the bridge
// (page -> shell -> page, timed in the page), how long the page takes to answer the benchmark's driver, the
// longest stall of the page's event loop and the longest wait between two of the quiet pane's lines; and the
// resident memory of the shell and of its web processes before the flood, at its peak during it, and 10 s
// after it ended.
//
// Run on a display: xvfb-run -a -s "-screen 0 1600x1000x24" <build>/desk/app/travik_desk_flood_bench
// [flood seconds] [idle seconds] [seconds after]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "bench_figures.h"
#include "desk_process.h"
#include "page_driver.h"
#include "workstation_page.h"

namespace {

using nlohmann::json;
using travik::app::testing::DeskEnvironment;
using travik::app::testing::DeskProcess;
using travik::app::testing::PageDriver;
using travik::bench::median;
using Clock = std::chrono::steady_clock;

// Every terminal of the workstation runs this. It waits for a key; then the pane named "subagente-3" prints
// a numbered line every 250 ms for good, and the others flood for the given seconds and go quiet.
constexpr const char* kPaneScript = R"SH(
stty -echo
IFS= read -r -s -n 1 _
if [ "$TRAVIK_TERMINAL_NAME" = subagente-3 ]; then
  i=0
  while :; do i=$((i + 1)); printf 'quiet line %d\n' "$i"; sleep 0.25; done
fi
timeout "$1" yes &
timeout "$1" base64 /dev/urandom &
wait
printf '\nflood over\n'
exec sleep infinity
)SH";

constexpr const char* kQuietPane = "subagente-3";

// A file of /proc, read with plain reads: a process that ends while it is read gives an empty text rather
// than the exception a stream would throw.
std::string proc_file(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Resident memory in MiB of a process; 0 when it is gone.
double resident_mib(pid_t pid) {
    const std::string status = proc_file(fmt::format("/proc/{}/status", pid));
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

// The web processes WebKit started for the program: its children named WebKitWebProcess.
std::vector<pid_t> web_processes(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const std::string stat = proc_file(fmt::format("/proc/{}/stat", pid));
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && name.rfind("WebKitWebProces", 0) == 0)
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

struct Memory {
    double shell = 0;
    double web = 0;
};

Memory memory_of(pid_t desk) {
    Memory memory{resident_mib(desk), 0};
    for (const pid_t web : web_processes(desk))
        memory.web += resident_mib(web);
    return memory;
}

int fail(const std::string& why, const DeskProcess& desk) {
    std::fprintf(stderr, "[flood-bench] %s\n%s", why.c_str(), desk.err().c_str());
    return 1;
}

// The page's side: a round trip through the bridge every 100 ms, the event loop's lateness every 50 ms, the
// arrival of each of the quiet pane's chunks, and the output of the flooding terminals handed to the page and
// the gaps the shell left in it, each filed under the phase the benchmark has set. The flood is ASCII, so its
// characters count its bytes.
std::string probe_script(const std::string& quiet_id) {
    std::string script = R"JS((() => {
  const probe = (window.__flood = { phase: 'settling', trips: {}, stalls: {}, quietGaps: {}, handed: 0,
    dropped: 0, next: {}, lastQuiet: null });
  const file = (table, value) => (table[probe.phase] = table[probe.phase] || []).push(value);
  window.travik.onTerminalData((e) => {
    if (e.terminalId === @QUIET@) {
      const now = performance.now();
      if (probe.lastQuiet !== null) file(probe.quietGaps, now - probe.lastQuiet);
      probe.lastQuiet = now;
      return;
    }
    const next = probe.next[e.terminalId];
    if (next !== undefined && e.offset > next) probe.dropped += e.offset - next;
    probe.handed += e.data.length;
    probe.next[e.terminalId] = e.offset + e.data.length;
  });
  let tick = performance.now();
  setInterval(() => { const now = performance.now(); file(probe.stalls, now - tick - 50); tick = now; }, 50);
  (async () => {
    for (;;) {
      const started = performance.now();
      try { await window.travik.listTerminals(null); } catch {}
      file(probe.trips, performance.now() - started);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  return true;
})())JS";
    script.replace(script.find("@QUIET@"), 7, json(quiet_id).dump());
    return script;
}

std::vector<double> numbers(const json& list) {
    std::vector<double> out;
    if (list.is_array()) {
        for (const auto& value : list)
            out.push_back(value.get<double>());
    }
    return out;
}

double worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const int flood_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int after_seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    ::setenv("TRAVIK_NODE", TRAVIK_NODE_PROGRAM, 0);

    DeskEnvironment environment;
    const auto project = environment.folder() / "projeto";
    std::filesystem::create_directories(project);
    const int port = travik::app::testing::serve_the_inspector(environment);
    environment.scenario({{"workstations",
                           {{"program", "/bin/bash"},
                            {"args", {"-c", kPaneScript, "flood", std::to_string(flood_seconds)}},
                            {"folder", project.string()},
                            {"subagents", 3}}}});
    DeskProcess desk(environment);
    PageDriver page(TRAVIK_NODE_PROGRAM, TRAVIK_PAGE_DRIVER_SCRIPT, port);
    if (!page.ready() || !travik::app::testing::create_workstation(page))
        return fail("the workstation could not be created from the page: " + page.last_error(), desk);
    if (!page.wait_until("[...document.querySelectorAll('.shell-view-active .terminal-pane-emulator')]"
                         ".filter((e) => e.dataset.rowHeight !== undefined).length === 4",
                         std::chrono::seconds(60)))
        return fail("the four terminal views never fitted", desk);
    const auto listed = page.evaluate("window.travik.listTerminals(null)");
    std::string quiet_id;
    std::vector<std::string> flooded;
    for (const auto& terminal : listed.value_or(json::array())) {
        if (terminal.value("name", "") == kQuietPane)
            quiet_id = terminal.value("id", "");
        else
            flooded.push_back(terminal.value("id", ""));
    }
    if (quiet_id.empty() || flooded.size() != 3)
        return fail("the workstation has not one quiet and three flooding terminals", desk);
    if (!page.evaluate(probe_script(quiet_id)))
        return fail("the page's probe did not start: " + page.last_error(), desk);
    const auto press = [&](const std::string& id) {
        return page
            .evaluate(fmt::format("window.travik.sendTerminalInput({{ terminalId: {}, data: 'g' }}), true",
                                  json(id).dump()))
            .has_value();
    };

    // The driver asks the page a trivial question every 250 ms. Memory is read every 250 ms on a thread of
    // its own, so that a page slow to answer does not thin out the samples.
    std::map<std::string, std::vector<double>> answers;
    const auto phase_for = [&](const std::string& phase, Clock::duration length) {
        if (!page.evaluate(fmt::format("window.__flood.phase = '{}', true", phase), std::chrono::minutes(2)))
            return false;
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            const auto asked = Clock::now();
            page.evaluate("1", std::chrono::minutes(2));
            answers[phase].push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_until(asked + std::chrono::milliseconds(250));
        }
        return true;
    };
    Memory before;
    Memory after;
    Memory peak;
    std::mutex peak_mutex;
    std::atomic<bool> flooding{false};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            if (flooding) {
                const Memory now = memory_of(desk.pid());
                std::lock_guard lock(peak_mutex);
                peak.shell = std::max(peak.shell, now.shell);
                peak.web = std::max(peak.web, now.web);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const auto stop_sampling = [&] {
        sampling = false;
        if (sampler.joinable())
            sampler.join();
    };

    // The page settles first (the views' fonts, renderers and first frames), so that idle means idle.
    if (!press(quiet_id) || !phase_for("settling", std::chrono::seconds(5)) ||
        !phase_for("idle", std::chrono::seconds(idle_seconds))) {
        stop_sampling();
        return fail("the idle phase failed: " + page.last_error(), desk);
    }
    before = memory_of(desk.pid());
    const auto flood_started = Clock::now();
    flooding = true;
    for (const auto& id : flooded) {
        if (!press(id)) {
            stop_sampling();
            return fail("the flood could not be started: " + page.last_error(), desk);
        }
    }
    const bool flooded_through =
        phase_for("flood", std::chrono::seconds(flood_seconds) - (Clock::now() - flood_started));
    flooding = false;
    stop_sampling();
    if (!flooded_through || !phase_for("after", std::chrono::seconds(after_seconds)))
        return fail("the flood, or the phase after it, failed: " + page.last_error(), desk);
    after = memory_of(desk.pid());

    const auto seen = page.evaluate(
        "(({ trips, stalls, quietGaps, handed, dropped }) => JSON.stringify("
        "{ trips, stalls, quietGaps, handed, dropped }))(window.__flood)",
        std::chrono::minutes(2));
    const json probe =
        seen && seen->is_string() ? json::parse(seen->get<std::string>(), nullptr, false) : json();
    if (!probe.is_object())
        return fail("the page's figures could not be read: " + page.last_error(), desk);
    const auto trips = [&](const char* phase) { return numbers(probe["trips"][phase]); };
    const auto gaps = [&](const char* phase) { return numbers(probe["quietGaps"][phase]); };
    const auto stalls = [&](const char* phase) { return numbers(probe["stalls"][phase]); };

    std::printf(
        "[flood-bench] %d s of `yes` and base64 in 3 panes, a 4th printing a line every 250 ms; %zu web "
        "process(es)\n",
        flood_seconds, web_processes(desk.pid()).size());
    const auto row = [](const char* what, double idle, double flood, const char* goal = "") {
        std::printf("  %-36s %9.1f %9.1f   %s\n", what, idle, flood, goal);
    };
    std::printf("  %-36s %9s %9s   %s\n", "(ms)", "idle", "flood", "goal");
    row("bridge round trip, median", median(trips("idle")), median(trips("flood")));
    row("bridge round trip, worst", worst(trips("idle")), worst(trips("flood")), "< 250");
    row("driver's question to the page, median", median(answers["idle"]), median(answers["flood"]));
    row("driver's question to the page, worst", worst(answers["idle"]), worst(answers["flood"]));
    row("page's event loop, worst stall", worst(stalls("idle")), worst(stalls("flood")));
    row("quiet pane, longest wait for a line", worst(gaps("idle")), worst(gaps("flood")));
    std::printf("  flood output handed to the page %.0f MiB, dropped by the shell for a busy page %.0f MiB\n",
                probe.value("handed", 0.0) / 1048576.0, probe.value("dropped", 0.0) / 1048576.0);
    std::printf("  resident memory (MiB)     before   flood peak   %d s after   after/before   goal\n",
                after_seconds);
    std::printf("  shell                   %8.0f   %10.0f   %10.0f   %11.0f%%   within 20%%\n", before.shell,
                peak.shell, after.shell, 100.0 * after.shell / before.shell);
    std::printf("  web process(es)         %8.0f   %10.0f   %10.0f   %11.0f%%   within 20%%\n", before.web,
                peak.web, after.web, 100.0 * after.web / before.web);

    desk.signal(SIGTERM);
    const auto status = desk.wait_exit();
    return status == 0 ? 0 : fail(fmt::format("the program ended with {}", status.value_or(-1)), desk);
}
