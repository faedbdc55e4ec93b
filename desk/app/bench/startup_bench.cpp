// Start-up benchmark of travik-desk (not a test): milliseconds from process start to the core's boot
// answer, to the work window on screen and to its page loaded, printed beside two baselines measured
// alternately in the same run: the stand-in core's own start (Node up and its first frame written) and a
// bare WebKitGTK window's first page message. Then the memory the work window costs: the resident memory of
// travik-desk's whole process tree (shell, web, network and core processes) a few seconds after its page
// loaded, beside a bare WebKitGTK window showing the same page, measured alternately in the same run.
//
// Run it on a display, e.g. `xvfb-run -a build/desk/app/travik_desk_startup_bench 10`. Every start gets a
// fresh, empty HOME and data folder, so each one starts cold in the same way.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "travik/base/process.h"

extern char** environ;

namespace {

double now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1;
    double started_ms = 0;
};

// Starts `argv` with the caller's environment less HOME and XDG folders, plus `extra`.
std::optional<Spawned> spawn(const std::vector<std::string>& argv, const std::string& home,
                             const std::vector<std::string>& extra) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("HOME=", 0) == 0 || variable.rfind("XDG_", 0) == 0 ||
            variable.rfind("TRAVIK_", 0) == 0)
            continue;
        variables.push_back(std::move(variable));
    }
    variables.push_back("HOME=" + home);
    variables.push_back("XDG_DATA_HOME=" + home + "/data");
    variables.push_back("XDG_CACHE_HOME=" + home + "/cache");
    variables.push_back("GSETTINGS_BACKEND=memory");
    variables.push_back("NO_AT_BRIDGE=1");
    for (const auto& variable : extra)
        variables.push_back(variable);
    Spawned spawned;
    spawned.started_ms = now_ms();
    auto started = travik::start_process({.program = argv.front(),
                                          .arguments = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                          .environment = std::move(variables),
                                          .standard_input = travik::ChildStream::null(),
                                          .standard_output = travik::ChildStream::pipe(),
                                          .standard_error = travik::ChildStream::null()});
    if (!started.ok())
        return std::nullopt;
    spawned.pid = started->pid;
    spawned.out = started->standard_output.release();
    return spawned;
}

// Reads the child's output until each marker was seen (or 60 s passed); answers when each one arrived, in
// milliseconds since the spawn.
std::map<std::string, double> watch(const Spawned& child, const std::vector<std::string>& markers) {
    std::map<std::string, double> seen;
    std::string text;
    const double deadline = now_ms() + 60000;
    char buffer[4096];
    while (seen.size() < markers.size() && now_ms() < deadline) {
        pollfd entry{child.out, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        const double at = now_ms() - child.started_ms;
        for (const auto& marker : markers) {
            if (!seen.count(marker) && text.find(marker) != std::string::npos)
                seen[marker] = at;
        }
    }
    return seen;
}

void end(Spawned& child, int signal_number) {
    if (child.pid > 0) {
        kill(child.pid, signal_number);
        int status = 0;
        waitpid(child.pid, &status, 0);
    }
    // Draining keeps a descendant that still writes from blocking on a full pipe while it winds down.
    char buffer[4096];
    while (child.out >= 0 && read(child.out, buffer, sizeof buffer) > 0) {
    }
    if (child.out >= 0)
        close(child.out);
}

// The resident memory of one process tree, in KiB, by kind of process: the program itself, WebKit's web and
// network processes, the core (Node) and any other program by its name. RSS counts a page shared by several
// processes in each of them; PSS shares it out among them, so its sum is what the tree really holds.
struct TreeMemory {
    std::map<std::string, long> rss_kib;
    std::map<std::string, int> processes;
    long pss_kib = 0;
    long rss_total() const {
        long total = 0;
        for (const auto& [kind, kib] : rss_kib)
            total += kib;
        return total;
    }
};

// The first number after `key` in a /proc file such as "status" or "smaps_rollup" ("VmRSS:", "Pss:").
long proc_field_kib(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return 0;
}

TreeMemory tree_memory(pid_t root, std::string_view program_kind) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        int parent = 0;
        char state = 0;
        if (close == std::string::npos ||
            std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stoi(name));
        children[parent].push_back(pid);
    }
    TreeMemory memory;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        for (pid_t child : children[pid])
            pending.push_back(child);
        // By the program each process runs (a thread may rename the process: Node's is "MainThread").
        std::error_code ignored;
        const std::string program =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).filename();
        const std::string kind = pid == root                         ? std::string(program_kind)
                                 : program == "WebKitWebProcess"     ? "web"
                                 : program == "WebKitNetworkProcess" ? "network"
                                 : program == "node"                 ? "core"
                                                                     : program;
        const std::string proc = "/proc/" + std::to_string(pid);
        memory.rss_kib[kind] += proc_field_kib(proc + "/status", "VmRSS:");
        memory.processes[kind] += 1;
        memory.pss_kib += proc_field_kib(proc + "/smaps_rollup", "Pss:");
    }
    return memory;
}

// Memory is read this long after the page loaded: the page's first commands and their answers, and the
// work they start, have settled by then.
constexpr std::chrono::seconds kMemorySettle{3};

std::string fresh_home() {
    char pattern[] = "/tmp/travik-startup-bench-XXXXXX";
    const char* home = mkdtemp(pattern);
    return home ? home : "/tmp";
}

struct Series {
    std::string name;
    std::vector<double> values;
};

std::optional<double> median(const Series& series) {
    if (series.values.empty())
        return std::nullopt;
    auto sorted = series.values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

void print(const Series& series) {
    if (series.values.empty()) {
        fmt::print("  {:<48} no measurement\n", series.name);
        return;
    }
    auto sorted = series.values;
    std::sort(sorted.begin(), sorted.end());
    fmt::print("  {:<48} median {:7.1f} ms   min {:7.1f}   max {:7.1f}   (n={})\n", series.name,
               sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
}

// A road of travik-desk beside the baseline it is held to, as the ratio of their medians.
void print_ratio(std::string_view name, const Series& road, const Series& baseline, std::string_view goal) {
    const auto a = median(road);
    const auto b = median(baseline);
    if (!a || !b || *b <= 0) {
        fmt::print("  {:<48} no ratio\n", name);
        return;
    }
    fmt::print("  {:<48} {:7.2f}x   goal {}\n", name, *a / *b, goal);
}

// The medians of the runs' memory, one row: the total RSS in MiB with its parts, the PSS total and the
// number of processes of each kind.
void print_memory(std::string_view name, const std::vector<TreeMemory>& runs) {
    if (runs.empty()) {
        fmt::print("  {:<34} no measurement\n", name);
        return;
    }
    auto median_of = [&](auto value) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(static_cast<double>(value(run)));
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::string parts;
    std::set<std::string> kinds;
    for (const auto& run : runs)
        for (const auto& [kind, kib] : run.rss_kib)
            kinds.insert(kind);
    for (const auto& kind : kinds) {
        const double kib = median_of([&](const TreeMemory& m) {
            auto found = m.rss_kib.find(kind);
            return found == m.rss_kib.end() ? 0L : found->second;
        });
        const double count = median_of([&](const TreeMemory& m) {
            auto found = m.processes.find(kind);
            return found == m.processes.end() ? 0 : found->second;
        });
        parts += fmt::format("{}{} {:.0f} ({:.0f})", parts.empty() ? "" : ", ", kind, kib / 1024, count);
    }
    fmt::print("  {:<34} RSS {:6.0f} MiB   PSS {:6.0f} MiB   by kind (processes): {}   (n={})\n", name,
               median_of([](const TreeMemory& m) { return m.rss_total(); }) / 1024,
               median_of([](const TreeMemory& m) { return m.pss_kib; }) / 1024, parts, runs.size());
}

double median_total(const std::vector<TreeMemory>& runs, bool pss) {
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(static_cast<double>(pss ? run.pss_kib : run.rss_total()));
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        fmt::print(stderr, "the start-up benchmark needs a display; run it as: xvfb-run -a {}\n", argv[0]);
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string node = TRAVIK_NODE_PROGRAM;

    Series core_start{"baseline: stand-in core, first frame"};
    Series bare_page{"baseline: bare WebKitGTK window, page message"};
    Series booted{"travik-desk: core booted (\"app.boot\" answered)"};
    Series shown{"travik-desk: work window shown (gate done)"};
    Series loaded{"travik-desk: work window page loaded"};
    std::vector<TreeMemory> bare_memory;
    std::vector<TreeMemory> desk_memory;

    for (int run = 0; run < runs; ++run) {
        {
            const std::string home = fresh_home();
            if (auto core = spawn({node, TRAVIK_STANDIN_CORE_PATH}, home, {"TRAVIK_RPC_TOKEN=benchmark"})) {
                // The first frame the core writes is its hello; it then waits for an answer that never comes.
                char byte = 0;
                pollfd entry{core->out, POLLIN, 0};
                if (poll(&entry, 1, 30000) > 0 && read(core->out, &byte, 1) == 1)
                    core_start.values.push_back(now_ms() - core->started_ms);
                end(*core, SIGKILL);
            }
            std::filesystem::remove_all(home);
        }
        {
            const std::string home = fresh_home();
            if (auto bare = spawn({TRAVIK_BARE_WEBKIT_PROGRAM}, home, {})) {
                auto seen = watch(*bare, {"first-command "});
                if (seen.count("first-command "))
                    bare_page.values.push_back(seen["first-command "]);
                end(*bare, SIGKILL);
            }
            std::filesystem::remove_all(home);
        }
        {
            const std::string home = fresh_home();
            const std::vector<std::string> extra = {
                "SHELL=/bin/sh", "TRAVIK_SIDECAR_NODE=" + node,
                std::string("TRAVIK_SIDECAR_ENTRY=") + TRAVIK_STANDIN_CORE_PATH};
            if (auto desk = spawn({TRAVIK_DESK_PROGRAM}, home, extra)) {
                const std::string boot = "[startup] the core is booted\n";
                const std::string gate = "[auth] the gate is on the main window\n";
                const std::string page = "[renderer] Finished travik://localhost/index.html in window main\n";
                auto seen = watch(*desk, {boot, gate, page});
                if (seen.count(boot))
                    booted.values.push_back(seen[boot]);
                if (seen.count(gate))
                    shown.values.push_back(seen[gate]);
                if (seen.count(page)) {
                    loaded.values.push_back(seen[page]);
                    std::this_thread::sleep_for(kMemorySettle);
                    desk_memory.push_back(tree_memory(desk->pid, "shell"));
                }
                end(*desk, SIGTERM);
            }
            std::filesystem::remove_all(home);
        }
        {
            const std::string home = fresh_home();
            if (auto bare = spawn({TRAVIK_BARE_WORK_PAGE_PROGRAM}, home, {})) {
                if (watch(*bare, {"page-loaded\n"}).count("page-loaded\n")) {
                    std::this_thread::sleep_for(kMemorySettle);
                    bare_memory.push_back(tree_memory(bare->pid, "window"));
                }
                end(*bare, SIGKILL);
            }
            std::filesystem::remove_all(home);
        }
    }

    fmt::print("travik-desk start-up, {} cold starts each, measured alternately:\n", runs);
    for (const auto* series : {&core_start, &bare_page, &booted, &shown, &loaded})
        print(*series);
    fmt::print("ratios of the medians:\n");
    print_ratio("work window page loaded / bare page message", loaded, bare_page, "<= 1.15x");
    print_ratio("core booted / stand-in core's first frame", booted, core_start, "-");

    fmt::print("resident memory of the process tree {} s after the page loaded, medians (MiB):\n",
               kMemorySettle.count());
    print_memory("baseline: bare WebKitGTK window", bare_memory);
    print_memory("travik-desk: work window shown", desk_memory);
    if (!bare_memory.empty() && !desk_memory.empty()) {
        fmt::print("  {:<34} RSS {:+6.0f} MiB   PSS {:+6.0f} MiB\n", "travik-desk beyond the baseline",
                   (median_total(desk_memory, false) - median_total(bare_memory, false)) / 1024,
                   (median_total(desk_memory, true) - median_total(bare_memory, true)) / 1024);
    }
    return 0;
}
