// Shared pieces of the start-up tests: temporary folders, bounded waits, the stand-in core's record, and
// reaping of the process trees the tests end.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace travik::app::testing {

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "travik-app-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Polls until `condition` holds or a generous bound passes; answers the last result.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The entries of a stand-in core record (JSON lines), optionally only those with this "event".
inline std::vector<nlohmann::json> read_record(const std::string& path, const std::string& event = {}) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded())
            continue;
        if (event.empty() || entry.value("event", "") == event)
            out.push_back(std::move(entry));
    }
    return out;
}

// The requests the shell sent to the core with this method, whole.
inline std::vector<nlohmann::json> requests_to_core(const std::string& record, const std::string& method) {
    std::vector<nlohmann::json> out;
    for (const auto& entry : read_record(record, "received")) {
        const auto& message = entry.contains("message") ? entry["message"] : entry;
        if (message.value("kind", "") == "request" && message.value("method", "") == method)
            out.push_back(message);
    }
    return out;
}

// The shell's answers to the core's cue requests of this method.
inline std::vector<nlohmann::json> answers_from_shell(const std::string& record, const std::string& method) {
    std::vector<nlohmann::json> out;
    for (const auto& entry : read_record(record, "answer")) {
        if (entry.value("method", "") == method)
            out.push_back(entry);
    }
    return out;
}

// Orphaned descendants (a core, a terminal's agent, a web process) are re-parented to the test process,
// which reaps them, so that none stays behind as a zombie on a machine whose init does not reap.
inline void become_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

inline std::vector<pid_t> live_children() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
            continue;
        if (parent == self)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

inline void reap_children() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// True once the test process has no child left (every one reaped), within the bound.
inline bool no_children_remain(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return eventually(
        [] {
            reap_children();
            return live_children().empty();
        },
        bound);
}

}  // namespace travik::app::testing
