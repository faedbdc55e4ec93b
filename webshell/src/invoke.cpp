/*
 * Settles one page call once, however many copies of its responder exist. Every InvokeResponder
 * copy shares one ReplyState. The first resolve, reject or resolve_json_text claims it through an
 * atomic flag, and later calls are ignored. If the last copy is dropped while the call is still
 * unsettled, the state's destructor rejects it. A raw JSON answer goes to the text delivery when
 * one was given; otherwise it is parsed and passed to the value delivery.
 */
#include "travik/webshell/invoke.h"

#include <atomic>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "text.h"
#include "travik/base/diagnostics.h"
#include "travik/base/json_text.h"

namespace travik::webshell {

namespace detail {

class ReplyState {
  public:
    ReplyState(std::string command, InvokeResponder::Delivery deliver,
               InvokeResponder::TextDelivery deliver_text)
        : command_(short_quote(command)),
          deliver_(std::move(deliver)),
          deliver_text_(std::move(deliver_text)) {}

    // Runs once the last responder copy is gone. An unsettled call is rejected here, so the page's
    // promise never stays pending.
    ~ReplyState() {
        if (!settled_.exchange(true))
            hand_over(false, fmt::format("the command {} ended without an answer", command_));
    }

    void settle(bool resolved, nlohmann::json value) {
        if (settled_.exchange(true))
            return;
        hand_over(resolved, std::move(value));
    }

    void settle_text(std::string json_text) {
        // Without a text delivery the text is parsed, and text that fails to read resolves as a
        // discarded JSON value; it is not turned into a rejection.
        if (!deliver_text_) {
            auto value = travik::json_text::read(json_text);
            settle(true,
                   value.ok() ? std::move(value->value) : nlohmann::json(nlohmann::json::value_t::discarded));
            return;
        }
        if (settled_.exchange(true))
            return;
        try {
            deliver_text_(std::move(json_text));
        } catch (const std::exception& e) {
            travik::warn("[shell] the answer to {} could not be delivered: {}", command_, e.what());
        } catch (...) {
            travik::warn("[shell] the answer to {} could not be delivered", command_);
        }
        // Both deliveries are dropped once used, which releases whatever they capture without
        // waiting for the state itself to end.
        deliver_ = nullptr;
        deliver_text_ = nullptr;
    }

    bool settled() const noexcept { return settled_.load(); }

  private:
    // Declared noexcept because it also runs from the destructor; a throwing delivery is only
    // logged.
    void hand_over(bool resolved, nlohmann::json value) noexcept {
        if (!deliver_)
            return;
        try {
            deliver_(resolved, std::move(value));
        } catch (const std::exception& e) {
            travik::warn("[shell] the answer to {} could not be delivered: {}", command_, e.what());
        } catch (...) {
            travik::warn("[shell] the answer to {} could not be delivered", command_);
        }
        deliver_ = nullptr;
    }

    std::string command_;
    InvokeResponder::Delivery deliver_;
    InvokeResponder::TextDelivery deliver_text_;
    std::atomic<bool> settled_{false};
};

}  // namespace detail

InvokeResponder::InvokeResponder(std::string command, Delivery deliver, TextDelivery deliver_text)
    : state_(std::make_shared<detail::ReplyState>(std::move(command), std::move(deliver),
                                                  std::move(deliver_text))) {}

void InvokeResponder::resolve_json_text(std::string json_text) const {
    state_->settle_text(std::move(json_text));
}

void InvokeResponder::resolve(nlohmann::json value) const {
    state_->settle(true, std::move(value));
}

void InvokeResponder::reject(nlohmann::json value) const {
    state_->settle(false, std::move(value));
}

bool InvokeResponder::settled() const noexcept {
    return state_->settled();
}

}  // namespace travik::webshell
