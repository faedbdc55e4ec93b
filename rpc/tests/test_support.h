// Helpers shared by the link's tests: a runtime to run coroutines on from the test thread, the stand-in
// core's location, the shared temporary folders, waits and stand-in record reader, and a check that no thread
// and no child process outlives a test.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <nlohmann/json.hpp>

#include "travik/rpc/runtime.h"
#include "travik/testing/eventually.h"
#include "travik/testing/lines.h"
#include "travik/testing/standin_record.h"
#include "travik/testing/temporary_folder.h"

namespace travik::rpc::testing {

using travik::testing::eventually;
using travik::testing::read_record;
using travik::testing::TemporaryFolder;

inline std::string node_path() {
    const char* node = std::getenv("TRAVIK_NODE");
    return node ? node : "node";
}

inline std::string standin_core_path() {
    return TRAVIK_STANDIN_CORE_PATH;
}

// Starts a coroutine on the runtime; its result arrives through the future. (Asio's own use_future hands
// results over through the system executor, whose thread pool would outlive every test.)
template <typename T>
std::future<T> start_on(RpcRuntime& runtime, asio::awaitable<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    asio::co_spawn(runtime.task_executor(), std::move(task), [promise](std::exception_ptr error, T value) {
        if (error) {
            promise->set_exception(error);
        } else {
            promise->set_value(std::move(value));
        }
    });
    return future;
}
inline std::future<void> start_on(RpcRuntime& runtime, asio::awaitable<void> task) {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    asio::co_spawn(runtime.task_executor(), std::move(task), [promise](std::exception_ptr error) {
        if (error) {
            promise->set_exception(error);
        } else {
            promise->set_value();
        }
    });
    return future;
}

// Runs a coroutine on the runtime and blocks the (unmarked) test thread until it finishes.
template <typename T>
T run_on(RpcRuntime& runtime, asio::awaitable<T> task) {
    return start_on(runtime, std::move(task)).get();
}
inline void run_on(RpcRuntime& runtime, asio::awaitable<void> task) {
    start_on(runtime, std::move(task)).get();
}

inline std::shared_ptr<RpcRuntime> make_runtime() {
    auto runtime = RpcRuntime::create();
    EXPECT_TRUE(runtime.ok());
    return std::move(runtime).value();
}

inline bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

inline std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (auto* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++n;
        }
        ::closedir(dir);
    }
    return n;
}

using travik::testing::Lines;

// After each test every runtime must be gone: the process is back to the threads it had when the test
// began (one, or two under ThreadSanitizer, which keeps a thread of its own) and has no child.
class NoLeftovers : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { threads_at_start_ = thread_count(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // A joined thread can stay listed for a moment while the kernel finishes its exit.
        EXPECT_TRUE(eventually([&] { return thread_count() == threads_at_start_; }, std::chrono::seconds(10)))
            << "a thread outlived the test: " << thread_count() << " threads, " << threads_at_start_
            << " at start";
        int status = 0;
        pid_t child = ::waitpid(-1, &status, WNOHANG);
        EXPECT_EQ(child, -1) << "a child process outlived the test";
    }
    std::size_t threads_at_start_ = 0;
};

inline void install_leftover_check() {
    // ThreadSanitizer starts its own thread with the first thread the program creates; have it started
    // before any test counts threads.
    std::thread([] {}).join();
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeftovers);
}

}  // namespace travik::rpc::testing
