// The one way travik-ctl reaches the core: one HTTP/1.1 POST of a JSON body to "/control" on 127.0.0.1,
// one connection per request, read until the server closes it.
//
// The client does not judge the reply ("ok", "error"): it returns the parsed body, or one English error
// text ("could not talk to the travik on port ...: ..." for the transport, "invalid response from the
// travik: ..." for a body that is not one JSON value). It never prints and never ends the process.
//
// Thread safety: each call opens, uses and closes its own socket; calls share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "travik/base/result.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"

namespace travik::ctl {

struct ClientTimeouts {
    // The limit for establishing the connection.
    std::chrono::milliseconds connect{10'000};
    // The limit for each single read or write; the request as a whole has none.
    std::chrono::milliseconds io{10'000};
};

// Sends `body` and returns the reply's JSON value. The socket never raises SIGPIPE.
Result<Json> post_control(const ControlConnection& connection, std::string_view body,
                          const ClientTimeouts& timeouts = {});

// The request head, CR LF line ends and the empty line included.
std::string control_request_head(std::uint16_t port, std::size_t body_length, std::string_view token);

// The body bytes of a raw reply: de-chunked when the head says "transfer-encoding: chunked", cut to
// "content-length" when that reads, else everything after the head. Never fails.
std::string parse_http_reply(std::string_view raw);

// How a socket operation failed: a system error number, or one of the client's own texts.
struct SocketFailure {
    int error_number = 0;
    std::string_view own_text;  // used when error_number is 0
};

// The reason part of a transport error text.
std::string describe_transport_error(std::uint16_t port, const SocketFailure& failure);

}  // namespace travik::ctl
