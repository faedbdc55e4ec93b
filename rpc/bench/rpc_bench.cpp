// Link benchmark: the gateway against the stand-in core, next to a baseline measured in the same run: a
// plain blocking loop on the calling thread that speaks to the same stand-in core over its pipes, encoding
// each request and decoding each answer with the link's codec. Both sides have the same core and
// the same JSON and pipe work, so the ratio is the link's own cost: threads, queues and bookkeeping.
//
//   rpc_bench [calls]      (default 20000; the round-trip phase uses a tenth of them)
//
// Prints, for the round trip of one small call at a time (p50) and for calls per second with 64 in
// flight, the gateway's figure, the baseline's, their ratio and the goal. A last row puts the decoding of
// one answer by the link's codec beside the JSON parse of the same bytes alone, so its ratio is what the
// codec's reading of the fields adds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>

#include "travik/base/process.h"
#include "travik/rpc/child_process.h"
#include "travik/rpc/frame.h"
#include "travik/rpc/gateway.h"
#include "travik/rpc/handshake.h"
#include "travik/rpc/message.h"
#include "travik/rpc/supervisor.h"

extern char** environ;

using namespace travik::rpc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInFlight = 64;

struct Figures {
    double p50_us = 0, p99_us = 0, calls_per_second = 0;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// ---- the gateway against the stand-in core ------------------------------------------------------------

Figures measure_gateway(int calls) {
    auto runtime = RpcRuntime::create().value();
    auto gateway = SidecarGateway::create(runtime);
    SupervisorConfig config;
    config.sidecar_command.program = TRAVIK_NODE_PATH;
    config.sidecar_command.arguments = {TRAVIK_STANDIN_CORE_PATH};
    auto supervisor = Supervisor::start(runtime->task_executor(), config);
    gateway->start(supervisor);
    if (!gateway->call_blocking("app.boot", nullptr).ok()) {
        std::fprintf(stderr, "the stand-in core did not boot\n");
        std::exit(1);
    }
    Figures f;
    std::vector<double> latencies;
    for (int i = 0; i < calls / 10; ++i) {
        auto start = Clock::now();
        auto answer = gateway->call_blocking("auth.restore", nullptr);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!answer.ok())
            std::exit(1);
    }
    f.p50_us = percentile(latencies, 0.50);
    f.p99_us = percentile(latencies, 0.99);

    std::atomic<int> remaining{calls};
    std::vector<std::future<void>> workers;
    auto start = Clock::now();
    for (int w = 0; w < kInFlight; ++w) {
        auto done = std::make_shared<std::promise<void>>();
        workers.push_back(done->get_future());
        asio::co_spawn(
            runtime->task_executor(),
            [](std::shared_ptr<SidecarGateway> g, std::atomic<int>& left) -> asio::awaitable<void> {
                while (left.fetch_sub(1) > 0) {
                    auto request = g->call("auth.restore", nullptr);
                    auto answer = co_await std::move(request);
                    if (!answer.ok())
                        std::exit(1);
                }
            }(gateway, remaining),
            [done](std::exception_ptr) { done->set_value(); });
    }
    for (auto& w : workers)
        w.get();
    f.calls_per_second = calls / std::chrono::duration<double>(Clock::now() - start).count();

    std::promise<void> stopped;
    asio::co_spawn(runtime->task_executor(), gateway->stop(),
                   [&](std::exception_ptr) { stopped.set_value(); });
    stopped.get_future().get();
    return f;
}

// ---- the baseline: a blocking loop on the same core -----------------------------------------------------

struct Core {
    pid_t pid;
    int to_node, from_node;
};

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(1);
        done += static_cast<std::size_t>(n);
    }
}

void read_exact(int fd, char* into, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, into + done, len - done);
        if (n <= 0)
            std::exit(1);
        done += static_cast<std::size_t>(n);
    }
}

std::string read_frame_blocking(int fd) {
    unsigned char p[4];
    read_exact(fd, reinterpret_cast<char*>(p), 4);
    std::uint32_t len =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    std::string payload(len, '\0');
    read_exact(fd, payload.data(), len);
    return payload;
}

std::string framed(const WireMessage& message) {
    auto payload = encode_message(message);
    if (!payload)
        std::exit(1);
    auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(payload.value().size()));
    return std::string(prefix.begin(), prefix.end()) + payload.value();
}

// Starts the stand-in core as the supervisor does, and answers its hello.
Core start_core() {
    static const std::string token = generate_token().value();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TRAVIK_RPC_TOKEN="))
            environment.emplace_back(*entry);
    }
    environment.push_back("TRAVIK_RPC_TOKEN=" + token);
    auto started = travik::start_process({.program = TRAVIK_NODE_PATH,
                                          .arguments = {TRAVIK_STANDIN_CORE_PATH},
                                          .environment = std::move(environment),
                                          .standard_input = travik::ChildStream::pipe(),
                                          .standard_output = travik::ChildStream::pipe()});
    if (!started.ok())
        std::exit(1);
    const int to_node = started->standard_input.release();
    const int from_node = started->standard_output.release();
    auto hello = decode_message(read_frame_blocking(from_node));
    if (!hello || !std::holds_alternative<Hello>(hello.value()))
        std::exit(1);
    write_all(to_node, framed(HelloOk{1}));
    return {started->pid, to_node, from_node};
}

// A request encoded as the link encodes it, framed.
std::string request_frame(std::uint64_t id) {
    return framed(Request{id, "auth.restore", nullptr});
}

// Reads one answer and decodes it as the link does.
void read_answer(int fd) {
    auto message = decode_message(read_frame_blocking(fd));
    if (!message || !std::holds_alternative<Response>(message.value()))
        std::exit(1);
}

Figures measure_baseline(int calls) {
    Core core = start_core();
    std::uint64_t next_id = 1;
    // One exchange first, so Node is up before anything is timed.
    write_all(core.to_node, request_frame(next_id++));
    read_answer(core.from_node);

    Figures f;
    std::vector<double> latencies;
    for (int i = 0; i < calls / 10; ++i) {
        auto start = Clock::now();
        write_all(core.to_node, request_frame(next_id++));
        read_answer(core.from_node);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    f.p50_us = percentile(latencies, 0.50);
    f.p99_us = percentile(latencies, 0.99);

    auto start = Clock::now();
    int sent = 0, received = 0;
    for (; sent < kInFlight && sent < calls; ++sent)
        write_all(core.to_node, request_frame(next_id++));
    while (received < calls) {
        read_answer(core.from_node);
        ++received;
        if (sent < calls) {
            write_all(core.to_node, request_frame(next_id++));
            ++sent;
        }
    }
    f.calls_per_second = calls / std::chrono::duration<double>(Clock::now() - start).count();
    close(core.to_node);
    close(core.from_node);
    kill(core.pid, SIGTERM);
    int status = 0;
    waitpid(core.pid, &status, 0);
    return f;
}

// The median time of decoding one typical answer with the link's codec, and of parsing its bytes alone.
struct DecodeFigures {
    double decode_ns = 0, parse_ns = 0;
};

DecodeFigures measure_decode() {
    const std::string payload =
        R"({"kind":"response","id":184467,"ok":true,"result":{"workstations":[{"id":"ws-1","name":"atlas",)"
        R"("status":"active","folderPath":"/home/ana/atlas"}],"total":1}})";
    constexpr int kRounds = 200;
    constexpr int kPerRound = 2000;
    std::vector<double> decode, parse;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            auto message = decode_message(payload);
            sink += message.ok() ? message.value().index() : 1;
        }
        decode.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kPerRound);
        start = Clock::now();
        for (int i = 0; i < kPerRound; ++i)
            sink += nlohmann::json::parse(payload).size();
        parse.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kPerRound);
    }
    if (sink == 0)
        std::exit(1);
    return {percentile(decode, 0.5), percentile(parse, 0.5)};
}

void print_row(const char* road, double link, double baseline, double ratio, const char* goal) {
    std::printf("%-44s %12.1f %12.1f %9.2fx   %s\n", road, link, baseline, ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    signal(SIGPIPE, SIG_IGN);
    Figures baseline = measure_baseline(calls);
    Figures link = measure_gateway(calls);
    std::printf("link benchmark: %d calls with %d in flight, %d one at a time, against the stand-in core\n",
                calls, kInFlight, calls / 10);
    std::printf("%-44s %12s %12s %10s   %s\n", "road", "gateway", "baseline", "ratio", "goal");
    print_row("call round trip, p50, one at a time (us)", link.p50_us, baseline.p50_us,
              link.p50_us / baseline.p50_us, "<= 1.3x");
    print_row("call round trip, p99, one at a time (us)", link.p99_us, baseline.p99_us,
              link.p99_us / baseline.p99_us, "");
    // Calls per second are a rate: the ratio is the baseline's over the gateway's, a cost like the others.
    print_row("calls per second, 64 in flight", link.calls_per_second, baseline.calls_per_second,
              baseline.calls_per_second / link.calls_per_second, "<= 1.0x");
    const DecodeFigures decoding = measure_decode();
    std::printf("%-44s %12s %12s\n", "", "codec", "JSON parse");
    print_row("decode one answer, median (ns)", decoding.decode_ns, decoding.parse_ns,
              decoding.decode_ns / decoding.parse_ns, "");
    return 0;
}
