/*
 * Reply holds a one-shot settle callback. settle passes the outcome to it once and clears it, and
 * later calls only warn. A Reply destroyed or overwritten while unsettled answers with a
 * CommandError. Exceptions thrown by the callback are logged, never propagated.
 */
#include "travik/commands/reply.h"

#include "travik/base/diagnostics.h"

namespace travik::commands {

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        Reply dropped(std::move(*this));  // an unsettled reply being overwritten still answers its call
        settle_ = std::exchange(other.settle_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (settle_)
        settle(false, CommandError{"the command ended without an answer"}.to_json());
}

void Reply::settle(bool ok, nlohmann::json value) {
    if (!settle_) {
        warn("[shell] a command was answered twice; the later answer was dropped");
        return;
    }
    // The callback is cleared before it is called, so a settle reached from inside the callback
    // counts as a second answer.
    const Settle settle = std::exchange(settle_, nullptr);
    try {
        settle(ok, std::move(value));
    } catch (const std::exception& error) {
        warn("[shell] the answer of a command could not be delivered: {}", error.what());
    } catch (...) {
        warn("[shell] the answer of a command could not be delivered");
    }
}

}  // namespace travik::commands
