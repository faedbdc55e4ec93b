// Figures for the terminal hot path, each beside a baseline from the same run:
//   1. MB/s of a child's output through the terminal manager, the output router and the pull stream to a
//      reader, beside a bare read of the same child's pseudo-terminal (the ratio is the figure);
//   2. MB/s of the same path in memory, without the kernel;
//   3. the resident memory and threads that 50 idle terminals add to this process.
// Run it by hand: terminal_io_bench [MiB per run, default 128] [--only pty|memory|idle]. The program
// re-executes itself as the child that writes (--child BYTES) or idles (--idle).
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

#include "pipeline_harness.h"
#include "travik/pty/manager.h"
#include "travik/terminal_io/framing.h"
#include "travik/terminal_io/pull.h"
#include "travik/terminal_io/router.h"

namespace {

using namespace std::chrono_literals;
using travik::terminal_io::testing_support::PipelineHarness;
namespace pty = travik::pty;
namespace tio = travik::terminal_io;
using BenchClock = std::chrono::steady_clock;

// Typical agent output: mostly ASCII with some multi-byte characters and colour sequences.
const std::string kLine =
    "\x1b[32m✓\x1b[0m compiled src/terminal/output_router.cpp — 0 warnings, 12 tests passed\r\n";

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
    if (got != bytes)
        fmt::print(stderr, "bare read got {} of {} bytes\n", got, bytes);
    return mb_per_s(got, elapsed);
}

class FixedPlanner final : public pty::LaunchPlanner {
  public:
    pty::PtyLaunchPlan build_launch(const pty::PtyLaunchRequest&) override { return {}; }
    std::string default_binary(const std::string&) override { return self_path(); }
    std::vector<pty::EnvPair> clean_environment(const std::string&) override { return {}; }
    bool requires_isolated_skills_directory(const std::string&) override { return false; }
    bool requires_isolated_mcp_directory(const std::string&, bool) override { return false; }
    travik::Result<void> ensure_folder_trusted(const std::string&, const std::string&) override { return {}; }
    travik::Result<std::string> ensure_isolated_skills_directory() override { return std::string(); }
    travik::Result<std::string> ensure_isolated_mcp_directory() override { return std::string(); }
};

std::shared_ptr<pty::PtyManager> make_manager() {
    pty::PtyManagerOptions options;
    options.bin_directory = "/nonexistent";
    options.default_working_directory = "/";
    options.base_environment = std::vector<pty::EnvPair>{{"PATH", "/usr/bin:/bin"}, {"HOME", "/"}};
    options.spawner = std::make_shared<pty::RealPtySpawner>();
    options.signaller = std::make_shared<pty::RealProcessGroupSignaller>();
    options.launch_planner = std::make_shared<FixedPlanner>();
    return pty::PtyManager::create(std::move(options));
}

struct PipelineFigures {
    double events_mb_s;
    double frames_mb_s;
};

// The child's output through the manager, the router and the pull stream to a reader that takes the
// events (and, in the second figure, also writes them as the web UI's JSON frames).
double pipeline_run(long long bytes, bool with_frames) {
    auto manager = make_manager();
    PipelineHarness pipeline(*manager);
    pipeline.stream().open();
    pty::TerminalSpawnRequest request;
    request.name = "bench";
    request.cli_id = "bench";
    request.workstation_id = "ws";
    request.extra_launch_args = {"--child", std::to_string(bytes)};
    request.columns = 120;
    request.rows = 40;
    const auto start = BenchClock::now();
    auto spawned = manager->spawn(request);
    if (!spawned) {
        fmt::print(stderr, "spawn failed: {}\n", spawned.error().message);
        std::exit(1);
    }
    long long got = 0;
    std::size_t framed = 0;
    bool removed = false;
    while (!removed) {
        const auto events = pipeline.stream().read_batch();
        if (with_frames && !events.empty())
            framed += tio::frames_json(events).size();
        for (const auto& event : events) {
            got += static_cast<long long>(tio::data_bytes_of(event));
            removed = removed || std::holds_alternative<tio::RemovedEvent>(event);
        }
    }
    const auto elapsed = BenchClock::now() - start;
    manager->when_terminations_settle();
    if (got != bytes)
        fmt::print(stderr, "pipeline got {} of {} bytes\n", got, bytes);
    (void)framed;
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

// The same path in memory: 16 KiB reads handed to the manager (decoding, scanning, events), the router,
// the pull stream and a reader, with no kernel in between.
double memory_run(long long bytes, bool through_manager) {
    std::string chunk;
    while (chunk.size() < 16384)
        chunk += kLine;
    chunk.resize(16384);
    const long long chunks = bytes / static_cast<long long>(chunk.size());

    std::shared_ptr<pty::PtyManager> manager;
    std::shared_ptr<CapturingSpawner> spawner;
    tio::TerminalOutputRouter router;
    tio::TerminalPullStream stream;
    stream.open();
    router.register_terminal("terminal-1", "ws");
    long long got = 0;
    const auto consume = [&](std::vector<tio::OutgoingTerminalEvent> events) {
        std::optional<tio::BacklogSnapshot> snapshot;
        if (!events.empty())
            snapshot = router.backlog_snapshot("terminal-1");
        for (auto& event : events)
            stream.push_with_backlog(std::move(event), snapshot);
        if (stream.lock_state()->queued_bytes >= stream.settings().ready_bytes) {
            for (const auto& event : stream.read_batch())
                got += static_cast<long long>(tio::data_bytes_of(event));
        }
    };
    if (through_manager) {
        pty::PtyManagerOptions options;
        spawner = std::make_shared<CapturingSpawner>();
        options.spawner = spawner;
        options.signaller = std::make_shared<pty::RealProcessGroupSignaller>();
        options.launch_planner = std::make_shared<FixedPlanner>();
        options.base_environment = std::vector<pty::EnvPair>{};
        manager = pty::PtyManager::create(std::move(options));
        manager->add_data_listener([&](const pty::TerminalDataEvent& event) {
            consume(router.on_data("terminal-1", event.data, tio::Clock::now()));
        });
        pty::TerminalSpawnRequest request;
        request.name = "memory";
        (void)manager->spawn(request);
    }
    const auto start = BenchClock::now();
    for (long long i = 0; i < chunks; ++i) {
        if (through_manager) {
            spawner->events->on_data(chunk);
        } else {
            consume(router.on_data("terminal-1", chunk, tio::Clock::now()));
        }
    }
    consume(router.on_removed("terminal-1"));
    for (const auto& event : stream.read_batch())
        got += static_cast<long long>(tio::data_bytes_of(event));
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
    PipelineHarness pipeline(*manager);
    pipeline.stream().open();
    std::atomic<int> ready{0};
    manager->add_data_listener([&](const pty::TerminalDataEvent&) { ready.fetch_add(1); });
    const long before = resident_kib();
    const int threads_before = thread_count();
    for (int i = 0; i < count; ++i) {
        pty::TerminalSpawnRequest request;
        request.name = fmt::format("idle-{}", i);
        request.cli_id = "bench";
        request.workstation_id = "ws";
        request.extra_launch_args = {"--idle"};
        if (!manager->spawn(request))
            std::exit(1);
    }
    const auto deadline = BenchClock::now() + 20s;
    while (ready.load() < count && BenchClock::now() < deadline) {
        (void)pipeline.stream().read_batch();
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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return run_child(std::atoll(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0)
        return run_idle();
    long long mib = 128;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            mib = std::atoll(argv[i]);
        }
    }
    // Whole lines only, so that no run ends inside a character.
    const long long bytes =
        (mib << 20) / static_cast<long long>(kLine.size()) * static_cast<long long>(kLine.size());

    fmt::print("terminal hot path, {} MiB per run, best of 3 runs each\n", mib);
    double bare = 0;
    if (only.empty() || only == "pty") {
        double events = 0;
        double frames = 0;
        for (int run = 0; run < 3; ++run) {
            bare = std::max(bare, bare_run(bytes));
            events = std::max(events, pipeline_run(bytes, false));
            frames = std::max(frames, pipeline_run(bytes, true));
        }
        fmt::print("pty, bare read of the master:                      {:6.1f} MB/s (baseline)\n", bare);
        fmt::print(
            "pty -> manager -> router -> pull stream -> reader: {:6.1f} MB/s ({:.2f} of the baseline)\n",
            events, events / bare);
        fmt::print(
            "  the same, reader also writing JSON frames:       {:6.1f} MB/s ({:.2f} of the baseline)\n",
            frames, frames / bare);
    }
    if (only.empty() || only == "memory") {
        double router_only = 0;
        double with_manager = 0;
        for (int run = 0; run < 3; ++run) {
            router_only = std::max(router_only, memory_run(bytes * 4, false));
            with_manager = std::max(with_manager, memory_run(bytes * 4, true));
        }
        fmt::print("in memory, router -> pull stream -> reader:        {:6.0f} MB/s (baseline)\n",
                   router_only);
        fmt::print(
            "in memory, manager -> router -> pull -> reader:    {:6.0f} MB/s ({:.2f} of the baseline)\n",
            with_manager, with_manager / router_only);
        if (bare > 0)
            fmt::print("  the bare pty read above moves {:.3f} of the in-memory rate\n", bare / router_only);
    }
    if (only.empty() || only == "idle")
        idle_terminals(50);
    return 0;
}
