// Seams of the command dispatcher for tests: command runtimes (a queue run by hand and a real thread pool),
// a scripted core, recorded replies and recorded native seams.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/commands/dispatcher.h"

namespace travik::testing {

using nlohmann::json;

// Generous bound for waiting on events that normally take microseconds.
inline constexpr auto kPatience = std::chrono::seconds(20);

// A command runtime whose tasks run only when the test says so.
class ManualRuntime {
  public:
    // Hands out a callable that only queues the task, so nothing runs until the test calls
    // run_all; the callable captures `this`, so the runtime must outlive every copy given to the
    // dispatcher.
    std::function<void(std::function<void()>)> spawner() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        };
    }
    // Lets a test see that work was spawned but has not yet run.
    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Drains the queue in first-in, first-out order. The emptiness check runs again on each pass,
    // so tasks spawned by a running task also run before it returns.
    void run_all() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs with the lock released, so it may spawn more tasks through the same
            // runtime without deadlocking on mutex_.
            task();
        }
    }

  private:
    // Guards tasks_, because the spawner may be called from any thread while run_all pops.
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// A command runtime of real threads.
class ThreadPoolRuntime {
  public:
    // Workers start at once and block until a task arrives; a count of zero or less starts none.
    explicit ThreadPoolRuntime(int threads) {
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }
    // stopping_ is set under the lock so no worker misses it between its check and its wait.
    // Workers still drain every queued task before returning, so join waits for pending work too.
    ~ThreadPoolRuntime() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }
    std::function<void(std::function<void()>)> spawner() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            // Notifies after the lock is released; one sleeping worker wakes per task.
            wake_.notify_one();
        };
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                // After the wait, an empty queue can only mean stopping_ was set, so the worker
                // exits only once nothing is left to run.
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs outside the lock so other workers can take tasks meanwhile.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Declared last, so every other member is initialised before the constructor body starts
    // threads that read them.
    std::vector<std::thread> workers_;
};

// What a page's call was settled with.
struct Settlement {
    // The flag as passed to the reply's callback, kept beside the value it carried.
    bool ok = false;
    json value;
};

// Collects the settlements of replies it makes, in the order they happen.
class ReplyLog {
  public:
    // Each reply appends its tag and settlement under the lock, then wakes any waiter. The log
    // must outlive every reply it makes.
    commands::Reply make(std::string tag = {}) {
        return commands::Reply([this, tag](bool ok, json value) {
            {
                std::lock_guard lock(mutex_);
                settled_.push_back({tag, Settlement{ok, std::move(value)}});
            }
            changed_.notify_all();
        });
    }
    // Waits until `count` replies have been settled (or the patience runs out).
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns false if 20 seconds pass without `count` settlements; a count of zero, or one
        // already reached, returns true at once.
        return changed_.wait_for(lock, kPatience, [&] { return settled_.size() >= count; });
    }
    // Returns a copy, so callers read it without holding the lock.
    std::vector<std::pair<std::string, Settlement>> all() {
        std::lock_guard lock(mutex_);
        return settled_;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return settled_.size();
    }
    Settlement only() {
        std::lock_guard lock(mutex_);
        // With zero or several settlements, this gives a failed settlement carrying a marker text,
        // so an equality assertion fails and shows why.
        return settled_.size() == 1 ? settled_.front().second
                                    : Settlement{false, "<not settled exactly once>"};
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Settlement>> settled_;
};

// A core that records each call and answers it with the scripted outcome, at once or when told.
class ScriptedCore : public commands::CoreCaller {
  public:
    struct Call {
        std::string method;
        json params;
    };
    using Answer = std::function<Result<json>(const json& params)>;

    // By default every call resolves with {"ok": true} and is answered inside `call` itself.
    explicit ScriptedCore(
        Answer answer =
            [](const json&) {
                return Result<json>(json{{"ok", true}});
            },
        bool deferred = false)
        : answer_(std::move(answer)), deferred_(deferred) {}

    void call(std::string method, json params, std::function<void(Result<json>)> done) override {
        // The scripted answer is computed on the calling thread before anything is recorded, so a
        // deferred call's outcome is fixed at call time, not when `answer` runs.
        Result<json> outcome = answer_(params);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({std::move(method), std::move(params)});
            // Deferred calls keep their callback and outcome in pending_, indexed in call order,
            // and return without settling.
            if (deferred_) {
                pending_.emplace_back(std::move(done), std::move(outcome));
                return;
            }
        }
        // Immediate answers are delivered after the lock is released, so the callback may call
        // back into this core.
        done(std::move(outcome));
    }

    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Answers the deferred call with this index (in call order).
    void answer(std::size_t index) {
        // The outcome is held in an optional so the pair can be built empty before the lock is
        // taken and filled inside it.
        std::pair<std::function<void(Result<json>)>, std::optional<Result<json>>> entry;
        {
            std::lock_guard lock(mutex_);
            // `at` throws std::out_of_range for an index no deferred call has reached.
            entry.first = std::move(pending_.at(index).first);
            entry.second.emplace(std::move(pending_.at(index).second));
        }
        // The callback runs outside the lock, as in `call`.
        entry.first(std::move(*entry.second));
    }

  private:
    Answer answer_;
    bool deferred_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::pair<std::function<void(Result<json>)>, Result<json>>> pending_;
};

// Native seams that record which body ran with which argument and answer {"native": name}.
class RecordingTerminals : public commands::TerminalCommands {
  public:
    struct Call {
        // The name of the seam that ran; argument is null for the two stream seams, which take no
        // payload.
        std::string body;
        json argument;
    };
    void stream_read(commands::Reply reply) override { record("stream_read", nullptr, std::move(reply)); }
    void stream_open(commands::Reply reply) override { record("stream_open", nullptr, std::move(reply)); }
    void resize(json payload, commands::Reply reply) override { record("resize", payload, std::move(reply)); }
    void input(json payload, commands::Reply reply) override { record("input", payload, std::move(reply)); }
    void backlog(json request, commands::Reply reply) override {
        record("backlog", request, std::move(reply));
    }
    void list(json request, commands::Reply reply) override {
        // Throws before recording, so a test can see how the dispatcher treats a seam that throws:
        // no call is recorded and this seam never settles the reply.
        if (throw_on_list)
            throw std::runtime_error("list exploded");
        record("list", request, std::move(reply));
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool throw_on_list = false;

  private:
    // Records under the lock, then resolves the reply with {"native": body} after releasing it.
    void record(std::string body, json argument, commands::Reply reply) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({body, argument});
        }
        reply.resolve(json{{"native", body}});
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// Reuses RecordingTerminals::Call: fit records the height as a JSON number, open_app records null,
// and both resolve with null.
class RecordingPanel : public commands::MenuBarPanelCommands {
  public:
    void fit(double height, commands::Reply reply) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({"fit", height});
        }
        reply.resolve(nullptr);
    }
    void open_app(commands::Reply reply) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({"open_app", nullptr});
        }
        reply.resolve(nullptr);
    }
    std::vector<RecordingTerminals::Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::vector<RecordingTerminals::Call> calls_;
};

}  // namespace travik::testing
