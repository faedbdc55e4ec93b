/*
 * Sends one JSON body as an HTTP POST to the control endpoint on the loopback address and reads
 * the reply. exchange opens a non-blocking TCP socket and connects under a time limit. It then
 * switches the socket to blocking with send and receive timeouts, writes the request head and
 * body, and reads until the server closes. Each of these steps records either an errno or a fixed
 * text in a SocketFailure passed by reference. post_control turns that failure into a message
 * through describe_transport_error, or extracts the body with parse_http_reply and parses it as
 * JSON.
 */
#include "travik/ctl/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "travik/base/system_error.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// Used when send returns 0; carried as own_text with error number 0.
constexpr std::string_view kFailedToWriteWholeBuffer = "failed to write whole buffer";
// Used when poll reports a hang-up or error but SO_ERROR holds nothing.
constexpr std::string_view kNoErrorAfterHangUp = "no error set after POLLHUP";

// Owns one descriptor and closes it when destroyed, so each early return in exchange releases the
// socket. Copying is deleted so that the descriptor is closed once.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The empty text marks a failure that describe_transport_error explains through its error number.
SocketFailure system_failure(int error_number) {
    return SocketFailure{error_number, {}};
}

// Connects without blocking, then waits for the socket to become writable for what is left of the limit.
Result<void> connect_with_limit(const Socket& socket, std::uint16_t port, std::chrono::milliseconds limit,
                                SocketFailure& failure) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback the connect can finish at once, and then no wait is needed.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return {};
    if (errno != EINPROGRESS) {
        failure = system_failure(errno);
        return Error{};
    }
    // The limit is measured from here, so time spent on earlier EINTR turns counts against it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = system_failure(ETIMEDOUT);
            return Error{};
        }
        pollfd entry{socket.fd(), POLLOUT, 0};
        // Waits at least 1 ms, because a zero timeout would make poll return at once and spin.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(1, left.count())));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            failure = system_failure(errno);
            return Error{};
        }
        if (ready == 0)
            continue;  // the next turn sees the limit passed
        // Failure shows up as an error or hang-up event. SO_ERROR gives the actual cause, for
        // example ECONNREFUSED when nothing listens on the port.
        if (entry.revents & (POLLERR | POLLHUP)) {
            int pending = 0;
            socklen_t size = sizeof pending;
            if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
                failure = system_failure(errno);
            } else if (pending != 0) {
                failure = system_failure(pending);
            } else {
                failure = SocketFailure{0, kNoErrorAfterHangUp};
            }
            return Error{};
        }
        return {};
    }
}

// Clears O_NONBLOCK so that send and recv block, each bounded by io. For example, 2500 ms becomes
// 2 s and 500000 µs. A receive that runs past the limit fails with EAGAIN or EWOULDBLOCK, which
// describe_transport_error reports as a timeout.
Result<void> set_blocking_with_timeouts(const Socket& socket, std::chrono::milliseconds io,
                                        SocketFailure& failure) {
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = system_failure(errno);
        return Error{};
    }
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(io.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((io.count() % 1000) * 1000);
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        failure = system_failure(errno);
        return Error{};
    }
    return {};
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a closed peer give EPIPE
// instead of a signal.
Result<void> write_all(const Socket& socket, std::string_view data, SocketFailure& failure) {
    while (!data.empty()) {
        const ssize_t n = ::send(socket.fd(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = system_failure(errno);
            return Error{};
        }
        if (n == 0) {
            failure = SocketFailure{0, kFailedToWriteWholeBuffer};
            return Error{};
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Reads until the server closes the connection, which the "connection: close" request header asks
// for. The reply is never cut short by its own length here; parse_http_reply does that later.
Result<std::string> read_to_end(const Socket& socket, SocketFailure& failure) {
    std::string received;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = system_failure(errno);
            return Error{};
        }
        if (n == 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

// The order matters: connect without blocking, switch to blocking with timeouts, send the head,
// send the body, then read. Any failing step leaves its cause in failure, and the Socket closes
// the descriptor on the way out.
Result<std::string> exchange(const ControlConnection& connection, std::string_view body,
                             const ClientTimeouts& timeouts, SocketFailure& failure) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        failure = system_failure(errno);
        return Error{};
    }
    const Socket socket(fd);
    TRAVIK_TRY(connect_with_limit(socket, connection.port, timeouts.connect, failure));
    TRAVIK_TRY(set_blocking_with_timeouts(socket, timeouts.io, failure));
    TRAVIK_TRY(
        write_all(socket, control_request_head(connection.port, body.size(), connection.token), failure));
    TRAVIK_TRY(write_all(socket, body, failure));
    return read_to_end(socket, failure);
}

// An unsigned number of at most 64 bits: one optional "+", then digits of the base only.
std::optional<std::uint64_t> read_unsigned(std::string_view text, int base) {
    // Only bases 10 and 16 are read: hexadecimal letters count only when base is 16. For example,
    // "1F" in base 16 gives 31. Overflow past 64 bits gives nullopt, as does any other character.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= base)
            return std::nullopt;
        if (__builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(d), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Reads chunks of the form "size[;ext]\r\ndata\r\n". For example, "5\r\nhello\r\n0\r\n\r\n" gives
// "hello": the first size line ends at 1, the data runs from 3 to 8, the cursor moves to 10, and
// the size line "0" ends the loop. A chunk longer than the data left takes only what is there.
std::string dechunk(std::string_view data) {
    std::string body;
    if (data.size() < 2)
        return body;
    std::size_t cursor = 0;
    while (true) {
        const std::size_t line_end = data.find("\r\n", cursor);
        if (line_end == std::string_view::npos)
            break;
        const std::string line = decode_utf8_lossy(data.substr(cursor, line_end - cursor));
        const std::string_view size_text = trim_white_space(std::string_view(line).substr(0, line.find(';')));
        const auto size = read_unsigned(size_text, 16);
        // Both a size of zero, which is the last chunk, and an unreadable size end the body.
        if (!size || *size == 0)
            break;
        const std::size_t start = line_end + 2;
        const std::size_t available = data.size() - start;
        const std::size_t end = *size > available ? data.size() : start + static_cast<std::size_t>(*size);
        body.append(data.substr(start, end - start));
        cursor = end + 2;
        // The cursor passes the CRLF after each chunk. Fewer than two bytes left means no further
        // size line can follow.
        if (cursor > data.size() || data.size() - cursor < 2)
            break;
    }
    return body;
}

}  // namespace

// Error number 0 means the step set its own text. For other errors, refused connections and
// timeouts get fixed wording and everything else gets the system's text.
std::string describe_transport_error(std::uint16_t port, const SocketFailure& failure) {
    if (failure.error_number == 0)
        return std::string(failure.own_text);
    switch (failure.error_number) {
        case ECONNREFUSED:
            return fmt::format("connect ECONNREFUSED 127.0.0.1:{}", port);
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            return "timed out talking to the travik";
        default:
            return os_error_text(failure.error_number);
    }
}

// content-length is the body's byte count. The token goes into a header line as it stands, which
// is why read_control_connection turns away tokens with control characters.
std::string control_request_head(std::uint16_t port, std::size_t body_length, std::string_view token) {
    return fmt::format(
        "POST /control HTTP/1.1\r\nhost: 127.0.0.1:{}\r\nconnection: close\r\ncontent-type: "
        "application/json\r\ncontent-length: {}\r\nx-travik-token: {}\r\n\r\n",
        port, body_length, token);
}

// Returns an empty string when there is no complete head. The head is lowered so that header names
// match in any case. A chunked body is decoded. Otherwise the first content-length header that
// follows the status line caps the body, so "content-length: 5" with 9 bytes left gives 5 bytes. A
// missing or unreadable length gives everything after the head.
std::string parse_http_reply(std::string_view raw) {
    if (raw.size() < 4)
        return {};
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos)
        return {};
    const std::string_view data = raw.substr(head_end + 4);
    const std::string head = lower_case_for_matching(decode_utf8_lossy(raw.substr(0, head_end)));

    if (head.find("transfer-encoding: chunked") != std::string::npos)
        return dechunk(data);

    std::string_view lines = head;
    bool status_line = true;
    while (!lines.empty()) {
        const std::size_t newline = lines.find('\n');
        std::string_view line = lines.substr(0, newline);
        lines = newline == std::string_view::npos ? std::string_view() : lines.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (status_line) {
            status_line = false;
            continue;
        }
        constexpr std::string_view kName = "content-length:";
        if (line.substr(0, kName.size()) != kName)
            continue;
        const auto length = read_unsigned(trim_white_space(line.substr(kName.size())), 10);
        if (!length)
            break;
        return std::string(data.substr(0, std::min<std::uint64_t>(*length, data.size())));
    }
    return std::string(data);
}

// A transport failure names the port as the user wrote it in port_text. A body that does not parse
// as JSON is quoted in full in the error.
Result<Json> post_control(const ControlConnection& connection, std::string_view body,
                          const ClientTimeouts& timeouts) {
    SocketFailure failure;
    auto raw = exchange(connection, body, timeouts, failure);
    if (!raw) {
        return make_error("could not talk to the travik on port {}: {}", connection.port_text,
                          describe_transport_error(connection.port, failure));
    }
    // The body is decoded lossily, so bytes that are not UTF-8 still reach the JSON parser and the
    // error text.
    const std::string text = decode_utf8_lossy(parse_http_reply(*raw));
    if (auto value = parse_reply_json(text))
        return std::move(*value);
    return make_error("invalid response from the travik: {}", text);
}

}  // namespace travik::ctl
