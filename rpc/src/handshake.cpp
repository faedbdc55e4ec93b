/*
 * Boots one generation of the core. It draws a random per-boot token, spawns the core with that
 * token in its environment, and runs the host side of the handshake over the child's pipes.
 * host_accept waits under a deadline for a first frame, which must be a hello with the same token
 * and a shared protocol version; it answers HelloOk, or sends a HelloError before failing. On
 * success, boot_generation builds the shared link state and starts the writer and reader tasks; on
 * handshake failure it kills and reaps the child.
 */
#include "travik/rpc/handshake.h"

#include <signal.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/base/system_error.h"

namespace travik::rpc {

using namespace asio::experimental::awaitable_operators;

std::string HandshakeError::text() const {
    switch (kind) {
        case Kind::Timeout:
            return "handshake timed out";
        case Kind::BadToken:
            return "peer presented a token that does not match this boot";
        case Kind::NoCommonVersion:
            return fmt::format("no protocol version in common (ours: [{}], theirs: [{}])",
                               fmt::join(ours, ", "), fmt::join(theirs, ", "));
        case Kind::Violation:
            return fmt::format("handshake protocol violation: {}", violation);
        case Kind::Frame:
            return frame ? frame->text() : std::string("frame error");
    }
    return "unknown handshake error";
}

std::string BootError::text() const {
    switch (kind) {
        case Kind::Spawn:
            return fmt::format("failed to spawn the sidecar: {}", system_text);
        case Kind::Handshake:
            // A Handshake error without its detail prints an empty reason after the colon.
            return fmt::format("handshake failed: {}", handshake ? handshake->text() : "");
        case Kind::Token:
            return fmt::format("failed to draw the per-boot token: {}", system_text);
    }
    return "unknown boot error";
}

namespace {
// Builds a Violation with empty version lists and no frame error.
HandshakeError violation(std::string text) {
    return HandshakeError{HandshakeError::Kind::Violation, {}, {}, std::move(text), std::nullopt};
}
}  // namespace

// Fills 32 bytes from getrandom, looping because a call may return fewer bytes or be interrupted
// by a signal. It then spells each byte as two lowercase hex digits, giving 64 characters; any
// other failure returns the OS error text.
Result<std::string> generate_token() {
    unsigned char bytes[32];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error{os_error_text(errno)};
        }
        have += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(64);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xa7 becomes 'a' then '7'.
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0f]);
    }
    return token;
}

// Compares every pair, so duplicates do no harm. Ours {1,2,3} and theirs {2,3,4} give 3, and an
// empty list on either side gives no value.
std::optional<std::uint32_t> highest_common_version(const std::vector<std::uint32_t>& ours,
                                                    const std::vector<std::uint32_t>& theirs) {
    std::optional<std::uint32_t> best;
    for (auto v : ours) {
        for (auto w : theirs) {
            if (v == w && (!best || v > *best))
                best = v;
        }
    }
    return best;
}

// Unequal lengths fail at once. Otherwise each byte pair is XORed into one accumulator, so the
// loop runs over every byte even after the first difference, and the result is true only when no
// bit differed.
bool tokens_match(std::string_view expected, std::string_view presented) {
    if (expected.size() != presented.size())
        return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference = difference | static_cast<unsigned char>(expected[i] ^ presented[i]);
    }
    return difference == 0;
}

// An encoding failure becomes a Violation, and a write failure keeps its frame error under the
// Frame kind.
asio::awaitable<Result<void, HandshakeError>> send_message(asio::posix::stream_descriptor& input,
                                                           const WireMessage& message, std::uint32_t limit) {
    auto encoded = encode_message(message);
    if (!encoded)
        co_return violation(fmt::format("unencodable message: {}", encoded.error().text));
    auto written = co_await write_frame(input, encoded.value(), limit);
    if (!written) {
        co_return HandshakeError{HandshakeError::Kind::Frame, {}, {}, {}, std::move(written).error()};
    }
    co_return Result<void, HandshakeError>{};
}

// The refusal is best effort: a failure to send it is discarded, since the caller returns its own
// error regardless.
asio::awaitable<void> refuse(asio::posix::stream_descriptor& input, std::string_view code,
                             std::string_view message, std::uint32_t limit) {
    // Messages are built into named locals before any co_await: GCC 12 destroys a temporary that is bound
    // to a reference parameter inside a co_await expression twice.
    const WireMessage refusal = HelloError{std::string(code), std::string(message)};
    (void)co_await send_message(input, refusal, limit);
}

asio::awaitable<Result<std::uint32_t, HandshakeError>> host_accept(
    asio::posix::stream_descriptor& output, asio::posix::stream_descriptor& input, std::string_view token,
    const std::vector<std::uint32_t>& versions, std::chrono::nanoseconds timeout, std::uint32_t limit) {
    asio::steady_timer deadline(co_await asio::this_coro::executor, timeout);
    // The read races the deadline; if the timer fires first, the read is cancelled and the result
    // is Timeout.
    auto first = co_await (read_frame(output, limit) || deadline.async_wait(asio::use_awaitable));
    if (first.index() == 1)
        co_return HandshakeError{HandshakeError::Kind::Timeout};
    FrameRead frame = std::get<0>(std::move(first));
    if (!frame)
        co_return HandshakeError{HandshakeError::Kind::Frame, {}, {}, {}, std::move(frame).error()};
    // A successful read with no frame means the core closed its output before saying anything.
    if (!frame.value())
        co_return violation("stream closed before hello");
    auto message = decode_message(*frame.value());
    if (!message) {
        // The reader's text quotes what it read, which may be the token sent in the wrong place.
        co_return violation(SecretRedactor(std::string(token))
                                .redact(fmt::format("undecodable hello: {}", message.error().text)));
    }
    const auto* hello = std::get_if<Hello>(&message.value());
    // Each refusal is sent to the core before the local error is returned, so the core learns why
    // it is being dropped.
    if (!hello) {
        co_await refuse(input, codes::kProtocolViolation, "first frame must be hello", limit);
        co_return violation("first frame was not hello");
    }
    if (!tokens_match(token, hello->token)) {
        co_await refuse(input, codes::kBadToken, "boot token mismatch", limit);
        co_return HandshakeError{HandshakeError::Kind::BadToken};
    }
    // Our list goes first, but the result is the highest version present in both, whatever the
    // order.
    auto version = highest_common_version(versions, hello->supported_versions);
    if (!version) {
        co_await refuse(input, codes::kNoCommonVersion, "no protocol version in common", limit);
        co_return HandshakeError{HandshakeError::Kind::NoCommonVersion, versions, hello->supported_versions};
    }
    const WireMessage accepted = HelloOk{*version};
    auto sent = co_await send_message(input, accepted, limit);
    // If the acceptance cannot be written, the handshake fails even though every check passed.
    if (!sent)
        co_return std::move(sent).error();
    co_return *version;
}

// The token is drawn before spawning because it goes into the child's environment. It is placed
// ahead of the command's own pairs, and overrides apply in order, so a command pair with the same
// name would replace it.
Result<StartedCore, BootError> start_core(const SidecarCommand& command, const std::string& token_variable,
                                          asio::any_io_executor executor) {
    auto token = generate_token();
    if (!token)
        return BootError{BootError::Kind::Token, token.error().message};

    ChildLaunch launch;
    launch.program = command.program;
    launch.arguments = command.arguments;
    launch.env.emplace_back(token_variable, token.value());
    launch.env.insert(launch.env.end(), command.env_pairs.begin(), command.env_pairs.end());
    launch.working_directory = command.working_directory;
    auto spawned = ChildProcess::spawn(std::move(executor), launch);
    if (!spawned)
        return BootError{BootError::Kind::Spawn, spawned.error().message};
    return StartedCore{std::move(spawned).value(), std::move(token).value()};
}

asio::awaitable<Result<Generation, BootError>> boot_generation(const SupervisorConfig& config,
                                                               asio::any_io_executor executor,
                                                               std::unique_ptr<StartedCore> started) {
    if (!started) {
        auto fresh = start_core(config.sidecar_command, config.token_variable, executor);
        if (!fresh)
            co_return std::move(fresh).error();
        started = std::make_unique<StartedCore>(std::move(fresh).value());
    }
    // Child and token are moved out and the wrapper dropped, so whether the core was passed in or
    // just started, this function owns the child from here on.
    std::unique_ptr<ChildProcess> child = std::move(started->child);
    const std::string token = std::move(started->token);
    started.reset();

    auto accepted =
        co_await host_accept(child->stdout_pipe(), child->stdin_pipe(), token, kShellProtocolVersions,
                             config.handshake_timeout, config.link.max_frame_bytes);
    // A failed handshake kills the child and waits for it, so it is reaped before the error
    // returns.
    if (!accepted) {
        child->signal(SIGKILL);
        (void)co_await child->wait();
        co_return BootError{BootError::Kind::Handshake, {}, std::move(accepted).error()};
    }

    // Hands the link a redactor for this boot's token, as host_accept did for an undecodable
    // hello.
    auto shared = PeerShared::create(executor, config.link, config.handlers, SecretRedactor(token));
    if (!shared) {
        // Only a configuration with a zero capacity gets here; the link cannot exist without room.
        child->signal(SIGKILL);
        (void)co_await child->wait();
        co_return BootError{BootError::Kind::Handshake, {}, violation(shared.error().message)};
    }
    // The pipes move into the writer and reader tasks on the task strand, while the child goes
    // into the Generation beside a handle to the same shared link state.
    asio::co_spawn(task_strand(executor), run_writer(std::move(child->stdin_pipe()), shared.value()),
                   asio::detached);
    asio::co_spawn(task_strand(executor), run_reader(std::move(child->stdout_pipe()), shared.value()),
                   asio::detached);
    co_return Generation{std::move(child), PeerHandle(shared.value())};
}

}  // namespace travik::rpc
