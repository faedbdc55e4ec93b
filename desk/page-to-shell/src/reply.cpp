/*
 * Reply wraps up to two one-shot callbacks: settle_ takes an ok flag with a JSON value, and
 * settle_text_ takes an answer already written as JSON text. Whichever settling path runs first
 * clears both callbacks, so any later answer is dropped with a warning. A Reply that is destroyed
 * or overwritten while unsettled still rejects its call with a message. Exceptions thrown by a
 * callback are caught and logged, never propagated.
 */
#include "travik/commands/reply.h"

#include "travik/base/diagnostics.h"
#include "travik/base/json_text.h"

namespace travik::commands {

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        Reply dropped(std::move(*this));  // an unsettled reply being overwritten still answers its call
        settle_ = std::exchange(other.settle_, nullptr);
        settle_text_ = std::exchange(other.settle_text_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (settle_)
        settle(false, CommandError{"the command ended without an answer"}.to_json());
}

void Reply::resolve_json_text(std::string json_text) {
    // If either callback is gone, the text goes through settle. settle parses it, turning
    // unreadable text into a discarded JSON value, or warns and drops it when the Reply is already
    // settled.
    if (!settle_text_ || !settle_) {
        auto value = json_text::read(json_text);
        settle(true,
               value.ok() ? std::move(value->value) : nlohmann::json(nlohmann::json::value_t::discarded));
        return;
    }
    // Both callbacks are cleared before the call, so an answer given during or after it is treated
    // as a second answer.
    settle_ = nullptr;
    const SettleText settle_text = std::exchange(settle_text_, nullptr);
    try {
        settle_text(std::move(json_text));
    } catch (const std::exception& error) {
        warn("[shell] the answer of a command could not be delivered: {}", error.what());
    } catch (...) {
        warn("[shell] the answer of a command could not be delivered");
    }
}

void Reply::settle(bool ok, nlohmann::json value) {
    if (!settle_) {
        warn("[shell] a command was answered twice; the later answer was dropped");
        return;
    }
    // Taking the callback out first means a throw inside it still leaves the Reply settled, and
    // the destructor does not reject again.
    const Settle settle = std::exchange(settle_, nullptr);
    settle_text_ = nullptr;
    try {
        settle(ok, std::move(value));
    } catch (const std::exception& error) {
        warn("[shell] the answer of a command could not be delivered: {}", error.what());
    } catch (...) {
        warn("[shell] the answer of a command could not be delivered");
    }
}

}  // namespace travik::commands
