// Figures for the terminal hot path, measured on the shipped pipeline, each beside a baseline from the
// same run:
//   1. MB/s of a child's output through the terminal manager and the output pipeline to a reader, beside
//      a bare read of the same child's pseudo-terminal (the ratio is the figure); then the same with the
//      reader writing the page's JSON frames;
//   2. MB/s of the same road in memory, without the kernel: manager -> pipeline -> reader beside the
//      pipeline alone;
//   3. the resident memory and threads that 50 idle terminals add to this process.
// The machine may be shared: each pair of runs is taken back to back, several times, and the medians of
// the figures and of the pairs' ratios are printed.
// Run it by hand: terminal_io_bench [MiB per run, default 128] [--runs N, default 5] [--only pty|memory|idle]
// or terminal_io_bench --row bare|events|frames|memory-pipeline|memory-manager [MiB] to repeat one row (for
// a profiler). The program re-executes itself as the child that writes (--child BYTES) or idles (--idle).
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "travik/pty/manager.h"
#include "travik/terminal_io/framing.h"
#include "travik/terminal_io/pipeline.h"

namespace {

using namespace std::chrono_literals;
namespace pty = travik::pty;
namespace tio = travik::terminal_io;
using BenchClock = std::chrono::steady_clock;

// Typical agent output: mostly ASCII with some multi-byte characters and colour sequences.
const std::string kLine =
    "\x1b[32m✓\x1b[0m compiled src/terminal/output_router.cpp — 0 warnings, 12 tests passed\r\n";
// Bracketed paste switched on, which an agent program writes as it starts.
const std::string kPasteOn = "\x1b[?2004h";

std::string self_path() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int run_child(long long bytes) {
    termios mode{};
    if (::tcgetattr(0, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(0, TCSANOW, &mode);
    }
    // An agent switches on bracketed paste as it starts, and from then on the manager looks only for
    // attention sequences: the steady state of a running agent.
    if (::write(1, kPasteOn.data(), kPasteOn.size()) != static_cast<ssize_t>(kPasteOn.size()))
        return 1;
    std::string block;
    while (block.size() < 65536)
        block += kLine;  // whole lines: a write never ends inside a character
    while (bytes > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<long long>(bytes, static_cast<long long>(block.size())));
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(1, block.data() + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            done += static_cast<std::size_t>(w);
        }
        bytes -= static_cast<long long>(n);
    }
    return 0;
}

int run_idle() {
    (void)::write(1, "ready", 5);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

double mb_per_s(long long bytes, BenchClock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// The child's output read straight from the master side, 16 KiB at a time.
double bare_run(long long bytes) {
    int master = -1;
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    const auto start = BenchClock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        const std::string self = self_path();
        const std::string count = std::to_string(bytes);
        ::execl(self.c_str(), self.c_str(), "--child", count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<char> buffer(16384);
    long long got = 0;
    for (;;) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            got += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    const auto elapsed = BenchClock::now() - start;
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child writes the paste marker ahead of its output.
    const long long sent = bytes + static_cast<long long>(kPasteOn.size());
    if (got != sent)
        fmt::print(stderr, "bare read got {} of {} bytes\n", got, sent);
    return mb_per_s(got, elapsed);
}

// Opens a terminal running this program with `args`, as the shell's spawn does once the core has planned it.
travik::Result<pty::TerminalDescriptor> open_terminal(pty::PtyManager& manager, const std::string& name,
                                                      std::vector<std::string> args) {
    const pty::AdmissionCheck admit = [](const pty::SpawnAdmission&) { return travik::Result<void>(); };
    pty::TerminalDescriptor planned;
    planned.name = name;
    planned.cli_id = "bench";
    planned.workstation_id = "ws";
    const std::string id = TRAVIK_TRY(manager.reserve_terminal(std::move(planned), admit));
    pty::PtySpawnCommand command;
    command.program = self_path();
    command.args = std::move(args);
    command.cwd = "/";
    command.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/"}};
    command.columns = 120;
    command.rows = 40;
    return manager.start_terminal(id, std::move(command), {}, nullptr, admit);
}

std::shared_ptr<pty::PtyManager> make_manager() {
    pty::PtyManagerOptions options;
    options.spawner = std::make_shared<pty::RealPtySpawner>();
    options.signaller = std::make_shared<pty::RealProcessGroupSignaller>();
    return pty::PtyManager::create(std::move(options));
}

std::shared_ptr<tio::TerminalOutputPipeline> connected(pty::PtyManager& manager) {
    auto pipeline = tio::TerminalOutputPipeline::start();
    tio::connect_manager(manager, pipeline);
    return pipeline;
}

// The child's output through the manager and the pipeline to a reader that takes the events (and, with
// frames, writes them as the page's JSON frames, as the web UI's read does).
double pipeline_run(long long bytes, bool with_frames) {
    auto manager = make_manager();
    const auto pipeline = connected(*manager);
    pipeline->open();
    const auto start = BenchClock::now();
    auto spawned = open_terminal(*manager, "bench", {"--child", std::to_string(bytes)});
    if (!spawned) {
        fmt::print(stderr, "spawn failed: {}\n", spawned.error().message);
        std::exit(1);
    }
    long long got = 0;
    std::size_t framed = 0;
    bool removed = false;
    while (!removed) {
        const auto events = pipeline->read_batch();
        if (with_frames && !events.empty())
            framed += tio::frames_json(events).size();
        for (const auto& event : events) {
            got += static_cast<long long>(tio::data_bytes_of(event));
            removed = removed || std::holds_alternative<tio::RemovedEvent>(event);
        }
    }
    const auto elapsed = BenchClock::now() - start;
    manager->when_terminations_settle();
    const long long sent = bytes + static_cast<long long>(kPasteOn.size());
    if (got != sent)
        fmt::print(stderr, "pipeline got {} of {} bytes\n", got, sent);
    if (with_frames && framed < static_cast<std::size_t>(got))
        fmt::print(stderr, "the frames hold {} bytes for {} of text\n", framed, got);
    return mb_per_s(got, elapsed);
}

// A receiver for the manager's in-memory run: the test feeds it as a reader thread would.
class Inert final : public pty::PtyProcessHandle {
  public:
    std::uint32_t pid() const override { return 0; }
    travik::Result<void> write(std::string_view) override { return {}; }
    travik::Result<void> resize(std::uint16_t, std::uint16_t) override { return {}; }
    void shutdown_io() override {}
};

class CapturingSpawner final : public pty::SpawnPtyProcess {
  public:
    std::shared_ptr<pty::PtyEvents> events;
    travik::Result<std::unique_ptr<pty::PtyProcessHandle>> spawn(
        pty::PtySpawnCommand, std::shared_ptr<pty::PtyEvents> receiver) override {
        events = std::move(receiver);
        return std::unique_ptr<pty::PtyProcessHandle>(std::make_unique<Inert>());
    }
};

// The same road in memory: 16 KiB reads handed to the manager (scanning, events) and the pipeline, or to
// the pipeline alone, and a reader that takes what is queued whenever a read would answer at once.
double memory_run(long long bytes, bool through_manager) {
    std::string chunk;
    while (chunk.size() < 16384)
        chunk += kLine;
    chunk.resize(16384);
    const long long chunks = bytes / static_cast<long long>(chunk.size());

    const auto pipeline = tio::TerminalOutputPipeline::start();
    pipeline->open();
    std::shared_ptr<pty::PtyManager> manager;
    std::shared_ptr<CapturingSpawner> spawner;
    std::string id = "terminal-1";
    if (through_manager) {
        pty::PtyManagerOptions options;
        spawner = std::make_shared<CapturingSpawner>();
        options.spawner = spawner;
        options.signaller = std::make_shared<pty::RealProcessGroupSignaller>();
        manager = pty::PtyManager::create(std::move(options));
        tio::connect_manager(*manager, pipeline);
        id = open_terminal(*manager, "memory", {}).value().id;
        spawner->events->on_data(kPasteOn);
    } else {
        pipeline->on_data(id, "ws", kPasteOn);
    }
    const std::uint64_t ready = pipeline->stream().settings().ready_bytes;
    long long got = 0;
    const auto take = [&] {
        for (const auto& event : pipeline->read_batch())
            got += static_cast<long long>(tio::data_bytes_of(event));
    };
    const auto start = BenchClock::now();
    for (long long i = 0; i < chunks; ++i) {
        if (through_manager) {
            spawner->events->on_data(chunk);
        } else {
            pipeline->on_data(id, "ws", chunk);
        }
        if (pipeline->stream().lock_state()->queued_bytes >= ready)
            take();
    }
    pipeline->on_removed(id, "ws");
    take();
    return mb_per_s(got, BenchClock::now() - start);
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    }
    return 0;
}

void idle_terminals(int count) {
    auto manager = make_manager();
    const auto pipeline = connected(*manager);
    pipeline->open();
    std::atomic<int> ready{0};
    manager->add_data_listener([&](const pty::TerminalDataEvent&) { ready.fetch_add(1); });
    const long before = resident_kib();
    const int threads_before = thread_count();
    for (int i = 0; i < count; ++i) {
        if (!open_terminal(*manager, fmt::format("idle-{}", i), {"--idle"}))
            std::exit(1);
    }
    const auto deadline = BenchClock::now() + 20s;
    while (ready.load() < count && BenchClock::now() < deadline) {
        (void)pipeline->read_batch();
    }
    const long after = resident_kib();
    const int threads_after = thread_count();
    fmt::print(
        "idle terminals: {} terminals add {} KiB resident ({:.0f} KiB each) and {} threads; the process "
        "held {} KiB before\n",
        count, after - before, static_cast<double>(after - before) / count, threads_after - threads_before,
        before);
    manager->kill_all_terminals();
    manager->when_terminations_settle();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `figure` and `baseline` back to back `runs` times; the medians of both and of their ratios.
struct Paired {
    double figure;
    double baseline;
    double ratio;
};

template <typename Figure, typename Baseline>
Paired paired(int runs, Figure figure, Baseline baseline) {
    std::vector<double> figures;
    std::vector<double> baselines;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        baselines.push_back(baseline());
        figures.push_back(figure());
        ratios.push_back(figures.back() / baselines.back());
    }
    return {median(figures), median(baselines), median(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return run_child(std::atoll(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0)
        return run_idle();
    long long mib = 128;
    int runs = 5;
    std::string only;
    std::string row;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--row") == 0 && i + 1 < argc) {
            row = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            mib = std::atoll(argv[i]);
        }
    }
    // Whole lines only, so that no run ends inside a character.
    const long long bytes =
        (mib << 20) / static_cast<long long>(kLine.size()) * static_cast<long long>(kLine.size());

    if (!row.empty()) {
        for (int run = 0; run < runs; ++run) {
            double figure = 0;
            if (row == "bare") {
                figure = bare_run(bytes);
            } else if (row == "events" || row == "frames") {
                figure = pipeline_run(bytes, row == "frames");
            } else if (row == "memory-pipeline" || row == "memory-manager") {
                figure = memory_run(bytes * 4, row == "memory-manager");
            } else {
                fmt::print(stderr, "unknown row {}\n", row);
                return 2;
            }
            fmt::print("{} {:.1f} MB/s\n", row, figure);
        }
        return 0;
    }

    fmt::print("terminal hot path on the shipped pipeline, {} MiB per run, medians of {} paired runs\n", mib,
               runs);
    if (only.empty() || only == "pty") {
        const auto bare = [&] { return bare_run(bytes); };
        const Paired events = paired(
            runs, [&] { return pipeline_run(bytes, false); }, bare);
        const Paired frames = paired(
            runs, [&] { return pipeline_run(bytes, true); }, bare);
        fmt::print("pty, bare read of the master:                    {:7.1f} MB/s (baseline)\n",
                   median({events.baseline, frames.baseline}));
        fmt::print(
            "pty -> manager -> pipeline -> reader:            {:7.1f} MB/s ({:.2f} of the baseline, "
            "{:.1f})\n",
            events.figure, events.ratio, events.baseline);
        fmt::print(
            "  the same, the reader writing the page's frames:{:7.1f} MB/s ({:.2f} of the baseline, "
            "{:.1f})\n",
            frames.figure, frames.ratio, frames.baseline);
    }
    if (only.empty() || only == "memory") {
        const Paired memory = paired(
            runs, [&] { return memory_run(bytes * 4, true); }, [&] { return memory_run(bytes * 4, false); });
        fmt::print("in memory, pipeline -> reader:                   {:7.0f} MB/s (baseline)\n",
                   memory.baseline);
        fmt::print("in memory, manager -> pipeline -> reader:        {:7.0f} MB/s ({:.2f} of the baseline)\n",
                   memory.figure, memory.ratio);
    }
    if (only.empty() || only == "idle")
        idle_terminals(50);
    return 0;
}
