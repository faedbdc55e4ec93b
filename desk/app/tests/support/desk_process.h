// travik-desk as a child process of the test, started with an environment of the test's choosing (a
// temporary HOME and XDG folders, the stand-in core, the project's Node 24), with its standard output and
// error read into memory as they arrive.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

extern char** environ;

namespace travik::app::testing {

// The suppressions a ThreadSanitizer build hands to the program (reports from uninstrumented system
// libraries); none in other builds.
#ifdef TRAVIK_DESK_TSAN_SUPPRESSIONS
inline constexpr const char* kTsanSuppressions = TRAVIK_DESK_TSAN_SUPPRESSIONS;
#else
inline constexpr const char* kTsanSuppressions = nullptr;
#endif

// One run's folders and environment: a private HOME and XDG folders, the stand-in core with its record.
class DeskEnvironment {
  public:
    DeskEnvironment() : folder_(std::make_unique<TemporaryFolder>()) {
        for (const char* folder : {"home", "data", "cache", "config", "runtime"})
            std::filesystem::create_directories(folder_->path() / folder);
        std::filesystem::permissions(folder_->path() / "runtime", std::filesystem::perms::owner_all);
        variables_ = {
            {"HOME", folder_->file("home")},
            {"XDG_DATA_HOME", folder_->file("data")},
            {"XDG_CACHE_HOME", folder_->file("cache")},
            {"XDG_CONFIG_HOME", folder_->file("config")},
            {"XDG_RUNTIME_DIR", folder_->file("runtime")},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            // A plain POSIX login shell keeps the login-shell probe short.
            {"SHELL", "/bin/sh"},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"},
            {"TRAVIK_SIDECAR_NODE", node()},
            {"TRAVIK_SIDECAR_ENTRY", TRAVIK_STANDIN_CORE_PATH},
            {"TRAVIK_STANDIN_LOG", record_path()},
            {"TRAVIK_STANDIN_ISOLATION_DIR", folder_->path().string()},
        };
        // The display, and the sanitizers' settings of a sanitizer build, so that the program reports the
        // way the test process itself does.
        for (const char* passed :
             {"DISPLAY", "XAUTHORITY", "TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(passed))
                variables_[passed] = value;
        }
        if (kTsanSuppressions != nullptr) {
            std::string& tsan = variables_["TSAN_OPTIONS"];
            tsan += (tsan.empty() ? "" : " ") + std::string("suppressions=") + kTsanSuppressions;
        }
    }

    static std::string node() {
        const char* value = std::getenv("TRAVIK_NODE");
        return value ? value : "node";
    }

    void set(const std::string& name, const std::string& value) { variables_[name] = value; }
    // Hands the program the test's own session bus (a private one, under dbus-run-session), where the
    // test's stand-ins for the desktop's services live. Without it the program has no session bus.
    void use_test_session_bus() {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            variables_["DBUS_SESSION_BUS_ADDRESS"] = address;
    }
    void unset(const std::string& name) { variables_.erase(name); }
    void scenario(const nlohmann::json& scenario) { set("TRAVIK_STANDIN_SCENARIO_JSON", scenario.dump()); }

    const std::map<std::string, std::string>& variables() const { return variables_; }
    const std::filesystem::path& folder() const { return folder_->path(); }
    std::string record_path() const { return folder_->file("core.jsonl"); }
    std::vector<nlohmann::json> record(const std::string& event = {}) const {
        return read_record(record_path(), event);
    }
    // The default production profile's data folder.
    std::filesystem::path profile_folder(const std::string& profile = "travik-oru") const {
        return folder_->path() / "data" / profile;
    }

  private:
    std::unique_ptr<TemporaryFolder> folder_;
    std::map<std::string, std::string> variables_;
};

class DeskProcess {
  public:
    // Starts `program` (travik-desk itself unless told otherwise) with the environment's variables.
    DeskProcess(const DeskEnvironment& environment, std::vector<std::string> arguments = {},
                std::string program = TRAVIK_DESK_PROGRAM) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv_storage = {std::move(program)};
        for (auto& argument : arguments)
            argv_storage.push_back(std::move(argument));
        std::vector<char*> argv;
        for (auto& argument : argv_storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_storage;
        for (const auto& [name, value] : environment.variables())
            env_storage.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : env_storage)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        readers_.emplace_back([this, fd = out[0]] { read_stream(fd, out_, out_closed_); });
        readers_.emplace_back([this, fd = err[0]] { read_stream(fd, err_, err_closed_); });
    }

    ~DeskProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            (void)wait_exit(std::chrono::seconds(10));
        }
        stop_ = true;
        for (auto& reader : readers_)
            reader.join();
    }

    DeskProcess(const DeskProcess&) = delete;
    DeskProcess& operator=(const DeskProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }

    bool wait_for_out(const std::string& text, std::chrono::milliseconds bound = kStepBound) const {
        return eventually([&] { return out().find(text) != std::string::npos; }, bound);
    }
    bool wait_for_err(const std::string& text, std::chrono::milliseconds bound = kStepBound) const {
        return eventually([&] { return err().find(text) != std::string::npos; }, bound);
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit status, or 128 + the signal that ended it; none when it is still running at the bound.
    std::optional<int> wait_exit(std::chrono::milliseconds bound = kStepBound) {
        if (status_)
            return status_;
        eventually(
            [&] {
                int raw = 0;
                const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
                if (done == pid_)
                    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status_.has_value();
            },
            bound);
        return status_;
    }

    // True once nothing holds the program's output streams any more: the program and every descendant
    // that inherited them (the core, web processes) are gone.
    bool streams_closed(std::chrono::milliseconds bound = kStepBound) const {
        return eventually([&] { return out_closed_.load() && err_closed_.load(); }, bound);
    }

    // The first line of a sanitizer's report on standard error, if the program wrote one. The program ends
    // without the C++ run-time's exit handlers, so a sanitizer cannot turn a report into its exit status:
    // the tests read the report instead.
    std::optional<std::string> sanitizer_report() const {
        const std::string text = err();
        for (const char* marker : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                                   "runtime error:", "ERROR: LeakSanitizer"}) {
            if (const auto at = text.find(marker); at != std::string::npos)
                return text.substr(at, text.find('\n', at) - at);
        }
        return std::nullopt;
    }

    // The lines of standard output that begin with `prefix`, in order.
    std::vector<std::string> out_lines(const std::string& prefix) const { return lines_of(out(), prefix); }
    std::vector<std::string> err_lines(const std::string& prefix) const { return lines_of(err(), prefix); }

    static std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

  private:
    void read_stream(int fd, std::string& sink, std::atomic<bool>& closed) {
        char buffer[4096];
        for (;;) {
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 20);
            if (ready > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    sink.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                    break;
            } else if (stop_) {
                break;
            }
        }
        closed = true;
        ::close(fd);
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::atomic<bool> out_closed_{false};
    std::atomic<bool> err_closed_{false};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> readers_;
};

// The triggers of the teardowns the core was asked for, in order.
inline std::vector<std::string> triggers(const DeskEnvironment& environment) {
    std::vector<std::string> out;
    for (const auto& entry : environment.record("shutdown-requested"))
        out.push_back(entry.value("trigger", ""));
    return out;
}

// The program has ended, nothing it started is left, every line it wrote has been read, and no sanitizer
// reported anything on the way.
inline void expect_clean_end(DeskProcess& desk) {
    EXPECT_TRUE(desk.streams_closed());
    EXPECT_TRUE(no_children_remain());
    EXPECT_EQ(desk.sanitizer_report(), std::nullopt) << desk.err();
}

// Ends the program as the desktop session does at logout (SIGTERM): the ordered teardown runs, the program
// exits with 0 and ends cleanly. A wrong exit stops only this function: a test with checks after it wraps the
// call in ASSERT_NO_FATAL_FAILURE.
inline void end_the_program(DeskProcess& desk) {
    desk.signal(SIGTERM);
    ASSERT_EQ(desk.wait_exit(), 0) << desk.err();
    expect_clean_end(desk);
}

}  // namespace travik::app::testing
