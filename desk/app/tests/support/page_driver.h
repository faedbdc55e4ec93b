// The page of the program's work window, driven from a test the way Playwright drives a browser: the
// program runs with WebKit's remote inspector on a loopback port (WEBKIT_INSPECTOR_HTTP_SERVER), and a small
// Node script (page_driver.mjs) evaluates script in the page and answers the values. Real input (clicks and
// keys) goes through the X server with xdotool; this reads the page and presses its buttons.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

extern char** environ;

namespace travik::app::testing {

// A loopback TCP port the system had free a moment ago.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Runs a program found on PATH with the test's environment and waits for it; its exit status, or -1.
inline int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> storage = arguments;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PageDriver {
  public:
    // Starts the driver for the inspector at 127.0.0.1:`port`; `node` runs it.
    PageDriver(const std::string& node, const std::string& script, int port) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> storage = {node, script, "127.0.0.1:" + std::to_string(port)};
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(in[1]);
            ::close(out[0]);
            return;
        }
        input_ = in[1];
        reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
    }

    ~PageDriver() {
        if (input_ >= 0)
            ::close(input_);
        if (pid_ > 0) {
            if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; },
                            std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (reader_.joinable())
            reader_.join();
    }

    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // True once the driver found the page of the work window.
    bool ready(std::chrono::milliseconds bound = kStepBound) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, bound, [&] { return ready_; });
    }

    // The page's value of `expression` (a promise is awaited), or none on a failure (see `last_error`).
    std::optional<nlohmann::json> evaluate(const std::string& expression,
                                           std::chrono::milliseconds bound = kStepBound) {
        const long id = ++next_id_;
        const std::string line = nlohmann::json{{"id", id}, {"expression", expression}}.dump() + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            last_error_ = "the page driver has ended";
            return std::nullopt;
        }
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> answer;
        arrived_.wait_for(lock, bound, [&] {
            for (auto it = answers_.begin(); it != answers_.end(); ++it) {
                if (it->value("id", 0L) == id) {
                    answer = *it;
                    answers_.erase(it);
                    return true;
                }
            }
            return false;
        });
        if (!answer) {
            last_error_ = "no answer within the bound: " + expression.substr(0, 160);
            return std::nullopt;
        }
        if (answer->contains("error")) {
            last_error_ = (*answer)["error"].get<std::string>();
            return std::nullopt;
        }
        return (*answer)["value"];
    }

    // True once `expression` evaluates to true in the page, within the bound; otherwise `last_error` says
    // what the page answered last. The expression is asked again as soon as an answer comes; an answer that
    // never comes (the page reloaded while it was asked) is given up on after a while, and asked again.
    bool wait_until(const std::string& expression, std::chrono::milliseconds bound = kStepBound) {
        constexpr std::chrono::milliseconds kAnswerBound = std::chrono::seconds(30);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string seen = "nothing";
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const auto value =
                evaluate(expression, std::clamp(left, std::chrono::milliseconds(100), kAnswerBound));
            if (value && value->is_boolean() && value->get<bool>())
                return true;
            seen = value ? value->dump() : last_error_;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        last_error_ = "awaited " + expression.substr(0, 240) + " for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
                      " s; the page answered last: " + seen.substr(0, 400);
        return false;
    }

    const std::string& last_error() const { return last_error_; }

  private:
    void read_lines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            if (n <= 0)
                continue;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const auto message = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                std::lock_guard lock(mutex_);
                if (message.is_object() && message.value("ready", false))
                    ready_ = true;
                else if (message.is_object())
                    answers_.push_back(message);
                arrived_.notify_all();
            }
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    long next_id_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<nlohmann::json> answers_;
    bool ready_ = false;
    std::string last_error_;
};

}  // namespace travik::app::testing
