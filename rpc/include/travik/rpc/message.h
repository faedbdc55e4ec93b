// Wire messages: each frame carries one JSON object whose "kind" names its kind. The shell writes
// them compactly with "kind" first and the other keys in a fixed order (JSON values inside them with object
// keys ascending); it reads them strictly: one value only (white space may follow), every required key
// present and of its type, no known key twice, nesting at most 128 deep. Unknown keys are ignored. A
// message is read with the shell's one JSON field reader (`travik/base/json_fields.h`), so its error texts
// are that reader's, with the field and the message's shape named after a value that cannot be read
// ("invalid value: integer `-1`, expected u64 (field `id` of struct variant WireMessage::Request)").
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"

namespace travik::rpc {

using Json = nlohmann::json;

// Codes the link itself puts into hello-errors and responses.
namespace codes {
inline constexpr std::string_view kBadToken = "bad-token";
inline constexpr std::string_view kNoCommonVersion = "no-common-version";
inline constexpr std::string_view kProtocolViolation = "protocol-violation";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kMethodNotFound = "method-not-found";
inline constexpr std::string_view kHandlerFailed = "handler-failed";
inline constexpr std::string_view kFrameTooLarge = "frame-too-large";
}  // namespace codes

struct RpcErrorBody {
    std::string code;
    std::string message;
    friend bool operator==(const RpcErrorBody&, const RpcErrorBody&) = default;
};

struct Hello {
    std::vector<std::uint32_t> supported_versions;
    std::string token;
};
struct HelloOk {
    std::uint32_t version = 0;
};
struct HelloError {
    std::string code;
    std::string message;
};
struct Request {
    std::uint64_t id = 0;
    std::string method;
    Json params;
};
struct Response {
    std::uint64_t id = 0;
    bool ok = false;
    std::optional<Json> result;  // absent and JSON null read the same: absent
    std::optional<RpcErrorBody> error;
};
struct Event {
    std::string channel;
    Json payload;
};

// In this order: hello, hello-ok, hello-error, request, response, event.
using WireMessage = std::variant<Hello, HelloOk, HelloError, Request, Response, Event>;

// The JSON writer's or reader's description of what was wrong.
struct MessageError {
    std::string text;
};

// The payload bytes of one frame, or the writer's error (for example a string that is not UTF-8).
Result<std::string, MessageError> encode_message(const WireMessage& message);
Result<WireMessage, MessageError> decode_message(std::string_view payload);

// The kind's name as it appears on the wire.
std::string_view message_kind(const WireMessage& message);

// Builders for the responses the shell writes.
inline Response success_response(std::uint64_t id, Json result) {
    return Response{id, true, std::move(result), std::nullopt};
}
inline Response error_response(std::uint64_t id, RpcErrorBody error) {
    return Response{id, false, std::nullopt, std::move(error)};
}

}  // namespace travik::rpc
