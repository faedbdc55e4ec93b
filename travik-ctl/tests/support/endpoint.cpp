#include "support/endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/processes.h"
#include "travik/testing/files.h"

extern char** environ;

namespace travik::ctl::testing {

using travik::testing::read_file;
using travik::testing::write_file;

StandInEndpoint::StandInEndpoint(const std::string& scenario, const std::string& token,
                                 const std::string& folder) {
    // The Node binary comes only from the environment; without it the constructor throws before
    // writing or spawning anything.
    const char* node = std::getenv("TRAVIK_NODE");
    if (node == nullptr)
        throw std::runtime_error("TRAVIK_NODE is not set");
    const std::string scenario_path = folder + "/scenario.json";
    log_path_ = folder + "/requests.jsonl";
    write_file(scenario_path, scenario);

    int in_pipe[2], out_pipe[2];
    // O_CLOEXEC keeps this process's pipe ends out of the child; only the copies made by dup2 onto
    // descriptors 0 and 1 survive the exec, since dup2 clears the flag.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<std::string> strings{
        node, TRAVIK_CTL_ENDPOINT_SCRIPT, "--token", token, "--scenario", scenario_path, "--log", log_path_};
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, node, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // The write end stays open for the child's whole life, so its standard input does not reach
    // end-of-file until the destructor closes it.
    stdin_fd_ = in_pipe[1];
    if (spawned != 0)
        throw std::runtime_error("could not start the stand-in endpoint");

    // Wait for "listening PORT": a generous bound, since Node may start slowly on a loaded machine.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads in chunks of up to 256 bytes until any newline has arrived; text after the first
    // newline stays in `line` but only its start is checked.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd entry{out_pipe[0], POLLIN, 0};
        // A poll timeout or interruption loops back, and the recomputed time left ends the loop
        // once the 30 seconds are spent.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        // End-of-file, meaning the child closed its output or exited, or a read error stops the
        // wait with whatever text has come so far.
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    if (line.rfind("listening ", 0) != 0)
        throw std::runtime_error("the stand-in endpoint did not start: " + line);
    // The offset of 10 skips "listening "; for "listening 41233\n", atoi stops at the newline and
    // gives 41233.
    port_ = std::atoi(line.c_str() + 10);
}

StandInEndpoint::~StandInEndpoint() {
    if (stdin_fd_ >= 0)
        ::close(stdin_fd_);
    // Retrying waitpid on EINTR makes sure the child is reaped before the object goes, leaving no
    // zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// A "body" that is not a string leaves `body` empty, and the "head" entries are kept in their
// logged order.
std::vector<LoggedRequest> StandInEndpoint::requests() const {
    std::vector<LoggedRequest> requests;
    std::istringstream lines(read_file(log_path_));
    std::string line;
    while (std::getline(lines, line)) {
        const Json entry = Json::parse(line);
        LoggedRequest request;
        for (const auto& h : entry.at("head"))
            request.head.push_back(h.get<std::string>());
        if (entry.at("body").is_string())
            request.body = entry.at("body").get<std::string>();
        requests.push_back(std::move(request));
    }
    return requests;
}

}  // namespace travik::ctl::testing
