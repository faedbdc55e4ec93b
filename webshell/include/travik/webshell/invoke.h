// One call of a page into native code: the invocation the host hands to the application's command handler,
// and the responder through which the page's promise is settled.
//
// A page calls `window.__TRAVIK_HOST__.invoke(command, args)`. The host answers framework commands
// ("plugin:...") itself and hands every other call to the application's single command handler as an
// `Invocation`. The handler answers through the invocation's `responder`, at once or later, from any thread.
//
// Thread safety: `InvokeResponder` may be copied, moved and settled from any thread; the first settlement
// wins and later ones are ignored. When the last copy goes away unsettled, the page's promise is rejected
// with "the command {name} ended without an answer", so a page never waits forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace travik::webshell {

// The arguments of a call: normally a JSON object of named arguments; raw bytes when the page passed an
// ArrayBuffer or a typed array.
struct InvokeArguments {
    std::variant<nlohmann::json, std::vector<std::uint8_t>> value = nlohmann::json::object();

    bool is_bytes() const noexcept { return value.index() == 1; }
    // The JSON arguments, or nullptr when the call carried bytes.
    const nlohmann::json* json() const noexcept { return std::get_if<0>(&value); }
    const std::vector<std::uint8_t>* bytes() const noexcept { return std::get_if<1>(&value); }
};

namespace detail {
class ReplyState;
}

class InvokeResponder {
  public:
    // Receives the settlement once: `resolved` true with the answer, or false with the rejection value.
    using Delivery = std::function<void(bool resolved, nlohmann::json value)>;

    // Receives an answer that was written as JSON text already.
    using TextDelivery = std::function<void(std::string json_text)>;

    // A responder that hands its settlement to `deliver` (exactly once, on the settling thread, or on the
    // thread that drops the last copy), or an answer written as text to `deliver_text` when given. The host
    // builds these for pages; tests of command handlers may build their own.
    InvokeResponder(std::string command, Delivery deliver, TextDelivery deliver_text = nullptr);

    // Settles the page's promise with `value`.
    void resolve(nlohmann::json value) const;
    // Settles the page's promise with the value written as `json_text` (one JSON value), passed on without
    // being parsed when the host takes text.
    void resolve_json_text(std::string json_text) const;
    // Rejects the page's promise with `value` unchanged: a command's own failure is {"message": text}, a
    // refusal before the command ran is a plain string.
    void reject(nlohmann::json value) const;
    bool settled() const noexcept;

  private:
    std::shared_ptr<detail::ReplyState> state_;
};

struct Invocation {
    std::string window_label;  // the window whose top-frame page called
    std::string command;
    InvokeArguments arguments;
    InvokeResponder responder;
};

}  // namespace travik::webshell
