// Start-up benchmark: time from process start to the page's first command, for a bare WebKitGTK window and
// for the same page through the window host, measured alternately in the same run and printed side by side.
//
// Run it on a display, e.g. `xvfb-run -a build/webshell/webshell_bench_startup 15`. Each start gets a fresh,
// empty HOME, so both programs start cold in the same way.

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "travik/base/process.h"

extern char** environ;

namespace {

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts `program` with a fresh HOME and answers milliseconds from the spawn to its "first-command" line.
std::optional<double> one_start(const char* program) {
    char pattern[] = "/tmp/travik-bench-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (!home)
        return std::nullopt;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("HOME=", 0) == 0 || variable.rfind("XDG_", 0) == 0)
            continue;
        variables.push_back(std::move(variable));
    }
    variables.push_back(std::string("HOME=") + home);
    variables.push_back("GSETTINGS_BACKEND=memory");
    variables.push_back("NO_AT_BRIDGE=1");
    const long long started = monotonic_ns();
    auto child = travik::start_process({.program = program,
                                        .environment = std::move(variables),
                                        .standard_output = travik::ChildStream::pipe()});
    if (!child.ok())
        return std::nullopt;
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(child->standard_output.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    child->standard_output.reset();
    int status = 0;
    waitpid(child->pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    auto at = text.find("first-command ");
    if (at == std::string::npos)
        return std::nullopt;
    const long long reached = std::atoll(text.c_str() + at + 14);
    return static_cast<double>(reached - started) / 1e6;
}

struct Figures {
    double median = 0, minimum = 0, maximum = 0;
    std::size_t failures = 0;
};

Figures summarise(std::vector<double> samples, std::size_t failures) {
    Figures f;
    f.failures = failures;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    f.median = samples[samples.size() / 2];
    f.minimum = samples.front();
    f.maximum = samples.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<double> bare, host;
    std::size_t bare_failures = 0, host_failures = 0;
    // One warm-up start of each fills the page cache with the libraries, then the two alternate.
    (void)one_start(BARE_PROGRAM);
    (void)one_start(HOST_PROGRAM);
    for (int i = 0; i < runs; ++i) {
        if (auto ms = one_start(BARE_PROGRAM))
            bare.push_back(*ms);
        else
            ++bare_failures;
        if (auto ms = one_start(HOST_PROGRAM))
            host.push_back(*ms);
        else
            ++host_failures;
    }
    const Figures b = summarise(bare, bare_failures);
    const Figures h = summarise(host, host_failures);
    fmt::print("process start to the page's first command, {} starts each (milliseconds)\n", runs);
    fmt::print("{:<28}{:>10}{:>10}{:>10}{:>10}\n", "", "median", "min", "max", "failed");
    fmt::print("{:<28}{:>10.1f}{:>10.1f}{:>10.1f}{:>10}\n", "bare WebKitGTK window", b.median, b.minimum,
               b.maximum, b.failures);
    fmt::print("{:<28}{:>10.1f}{:>10.1f}{:>10.1f}{:>10}\n", "window host", h.median, h.minimum, h.maximum,
               h.failures);
    fmt::print("{:<28}{:>+10.1f}\n", "host minus bare (median)", h.median - b.median);
    return (b.failures == 0 && h.failures == 0) ? 0 : 1;
}
