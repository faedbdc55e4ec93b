// The answer side of one page call, and the error every web UI command fails with.
//
// A `Reply` settles its call exactly once: with a JSON answer (`resolve`), with the error value the page
// receives (`reject`), or with a `CommandError` (`fail`, which the page receives as {"message": text}).
// It is move-only and may be settled from any thread. Destroying a reply that was neither settled nor
// released rejects the call with "the command ended without an answer", so a body that loses its reply
// cannot leave the page waiting for ever.
//
// Thread safety: one reply belongs to one owner at a time; moving it hands it over.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace travik::commands {

// The error of every web UI command: one message text, delivered to the page as {"message": text}.
struct CommandError {
    std::string message;

    nlohmann::json to_json() const { return nlohmann::json{{"message", message}}; }
    friend bool operator==(const CommandError&, const CommandError&) = default;
};

class Reply {
  public:
    // Receives the settlement: `ok` true with the answer, false with the error value.
    using Settle = std::function<void(bool ok, nlohmann::json value)>;
    // Receives an answer that was written as JSON text already.
    using SettleText = std::function<void(std::string json_text)>;

    Reply() = default;
    explicit Reply(Settle settle, SettleText settle_text = nullptr)
        : settle_(std::move(settle)), settle_text_(std::move(settle_text)) {}
    Reply(Reply&& other) noexcept
        : settle_(std::exchange(other.settle_, nullptr)),
          settle_text_(std::exchange(other.settle_text_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(nlohmann::json answer) { settle(true, std::move(answer)); }
    void reject(nlohmann::json error) { settle(false, std::move(error)); }
    void fail(const CommandError& error) { settle(false, error.to_json()); }
    // Resolves with an answer written as JSON text (one JSON value), passed on as it is where the
    // settlement takes text, parsed otherwise.
    void resolve_json_text(std::string json_text);

    // Hands the call back unsettled: the framework answers it (an unknown command name).
    void release() noexcept { settle_ = nullptr; }

    // True until the reply has been settled or released.
    bool pending() const noexcept { return static_cast<bool>(settle_); }

  private:
    void settle(bool ok, nlohmann::json value);

    Settle settle_;
    SettleText settle_text_;
};

}  // namespace travik::commands
