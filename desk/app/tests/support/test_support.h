// Shared pieces of the start-up tests: the shared temporary folders, bounded waits and stand-in record
// reader, the core's requests and the shell's answers in that record, and reaping of the process trees the
// tests end.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "travik/testing/eventually.h"
#include "travik/testing/standin_record.h"
#include "travik/testing/temporary_folder.h"

namespace travik::app::testing {

using travik::testing::read_record;
using travik::testing::TemporaryFolder;

// How long a test waits for one step of the program: a window mapped, a page loaded or answering the
// inspector, a picture drawn, the effect of a key, the program's end. On a quiet machine each takes a second
// or two; on one loaded several times over with other work, starting a web view has been seen to take half
// a minute. The bound is far above both, so that reaching it means the step never came.
inline constexpr std::chrono::milliseconds kStepBound = std::chrono::minutes(2);

// A bounded wait (travik/testing/eventually.h) whose bound is a step's unless the test says otherwise.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = kStepBound) {
    return travik::testing::eventually(condition, bound);
}

// The same wait for an assertion: when it fails, its text names what was awaited and for how long, and what
// `seen` tells of the last look.
inline ::testing::AssertionResult awaited(const std::string& what, const std::function<bool()>& condition,
                                          const std::function<std::string()>& seen = {},
                                          std::chrono::milliseconds bound = kStepBound) {
    if (eventually(condition, bound))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure()
                   << "awaited " << what << " for "
                   << std::chrono::duration_cast<std::chrono::seconds>(bound).count() << " s";
    if (seen)
        failure << "; seen last: " << seen();
    return failure;
}

// A file's whole text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
inline void become_subreaper();

// Every test program that includes this reaps its orphans: the program ends process trees, and this
// machine's init does not collect what they leave.
class ReapingEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { become_subreaper(); }
};
inline const ::testing::Environment* const kReaping =
    ::testing::AddGlobalTestEnvironment(new ReapingEnvironment);

inline void become_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;  // 'Z' for a zombie
};

// Every process the system lists, zombies included.
inline std::vector<ProcessEntry> all_processes() {
    std::vector<ProcessEntry> out;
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
        int parent_pid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent_pid) != 2)
            continue;
        out.push_back({static_cast<pid_t>(std::stoi(name)), static_cast<pid_t>(parent_pid), state});
    }
    return out;
}

// The processes whose parent is `parent`, zombies included.
inline std::vector<ProcessEntry> children_of(pid_t parent) {
    std::vector<ProcessEntry> out;
    for (const auto& process : all_processes()) {
        if (process.parent == parent)
            out.push_back(process);
    }
    return out;
}

inline std::vector<pid_t> live_children() {
    std::vector<pid_t> out;
    for (const auto& child : children_of(::getpid()))
        out.push_back(child.pid);
    return out;
}

// The running (not zombie) children of `parent` that run the program named `program` (the file name of its
// executable, e.g. "WebKitWebProcess").
inline std::vector<pid_t> running_children(pid_t parent, std::string_view program) {
    std::vector<pid_t> out;
    for (const auto& child : children_of(parent)) {
        std::error_code ignored;
        const auto executable =
            std::filesystem::read_symlink("/proc/" + std::to_string(child.pid) + "/exe", ignored);
        if (child.state != 'Z' && executable.filename() == program)
            out.push_back(child.pid);
    }
    return out;
}

inline void reap_children() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// True once the test process has no child left (every one reaped), within the bound.
inline bool no_children_remain(std::chrono::milliseconds bound = kStepBound) {
    return eventually(
        [] {
            reap_children();
            return live_children().empty();
        },
        bound);
}

}  // namespace travik::app::testing
