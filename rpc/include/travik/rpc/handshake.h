// The generation boot: draw a fresh per-boot token, start the core with it in its environment, wait for
// its hello, check token and protocol version, answer hello-ok or hello-error, and on success build the
// link and start its writer and reader tasks. A failed boot leaves nothing behind: the child has been
// killed and reaped and its pipes are closed.
//
// The token (32 random bytes as 64 lowercase hex digits) lives only in the boot and in the child's
// environment; it is never logged, written or sent back.
//
// Thread safety: a boot runs inside one task and owns its child and pipes until it hands them over.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "travik/rpc/child_process.h"
#include "travik/rpc/config.h"
#include "travik/rpc/frame.h"
#include "travik/rpc/message.h"
#include "travik/rpc/peer.h"

namespace travik::rpc {

inline const std::vector<std::uint32_t> kShellProtocolVersions{1};

struct HandshakeError {
    enum class Kind { Timeout, BadToken, NoCommonVersion, Violation, Frame };
    Kind kind;
    std::vector<std::uint32_t> ours, theirs;  // NoCommonVersion
    std::string violation;                    // Violation
    std::optional<FrameError> frame;          // Frame

    std::string text() const;
};

struct BootError {
    enum class Kind { Spawn, Handshake, Token };
    Kind kind;
    std::string system_text;                  // Spawn, Token
    std::optional<HandshakeError> handshake;  // Handshake

    std::string text() const;
};

// A generation that booted: its child (owned by the supervisor from now on) and its link.
struct Generation {
    std::unique_ptr<ChildProcess> child;
    PeerHandle peer;
};

// 64 lowercase hexadecimal characters from 32 bytes of the system's random source.
Result<std::string> generate_token();

// The first steps of a generation's boot: a fresh token drawn and the core's process started with it in
// its environment. Nothing has been read from or written to the child yet.
Result<StartedCore, BootError> start_core(const SidecarCommand& command, const std::string& token_variable,
                                          asio::any_io_executor executor);

std::optional<std::uint32_t> highest_common_version(const std::vector<std::uint32_t>& ours,
                                                    const std::vector<std::uint32_t>& theirs);

// Equal-length tokens are compared in full, whatever the first difference.
bool tokens_match(std::string_view expected, std::string_view presented);

asio::awaitable<Result<void, HandshakeError>> send_message(asio::posix::stream_descriptor& input,
                                                           const WireMessage& message, std::uint32_t limit);
asio::awaitable<void> refuse(asio::posix::stream_descriptor& input, std::string_view code,
                             std::string_view message, std::uint32_t limit);

// The shell's side of the hello exchange; gives the chosen version.
asio::awaitable<Result<std::uint32_t, HandshakeError>> host_accept(
    asio::posix::stream_descriptor& output, asio::posix::stream_descriptor& input, std::string_view token,
    const std::vector<std::uint32_t>& versions, std::chrono::nanoseconds timeout, std::uint32_t limit);

// Runs on the RPC runtime; the link's tasks are started on `executor`. A core process that start-up
// already started (`started`) is booted instead of a new one.
asio::awaitable<Result<Generation, BootError>> boot_generation(
    const SupervisorConfig& config, asio::any_io_executor executor,
    std::unique_ptr<StartedCore> started = nullptr);

}  // namespace travik::rpc
