// Frame codec: one message per frame, a 4-byte big-endian payload length followed by the payload. A
// length of 0 is never valid; a payload longer than the caller's limit is refused before anything is
// allocated or written. The codec never looks inside a payload and keeps no state between calls.
//
// Thread safety: each stream end has one user at a time; the functions take no locks. Both functions are
// coroutines usable on any Asio stream (pipes, sockets, test streams).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "travik/base/result.h"

namespace travik::rpc {

inline constexpr std::uint32_t kDefaultMaxFrameBytes = 8 * 1024 * 1024;

struct FrameError {
    enum class Kind { TooLarge, Empty, Truncated, Io };
    Kind kind;
    std::uint64_t len = 0;    // TooLarge: the payload length
    std::uint32_t limit = 0;  // TooLarge: the frame limit
    std::string io_text;      // Io: the system's text, unchanged

    static FrameError too_large(std::uint64_t len, std::uint32_t limit) {
        return {Kind::TooLarge, len, limit, {}};
    }
    static FrameError empty() { return {Kind::Empty, 0, 0, {}}; }
    static FrameError truncated() { return {Kind::Truncated, 0, 0, {}}; }
    static FrameError io(std::string text) { return {Kind::Io, 0, 0, std::move(text)}; }

    std::string text() const;
};

// A payload, or none at the clean end of the stream (it ended between two frames).
using FrameRead = Result<std::optional<std::string>, FrameError>;
using FrameWrite = Result<void, FrameError>;

inline std::array<unsigned char, 4> encode_frame_prefix(std::uint32_t len) {
    return {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
            static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
}

template <typename Stream>
asio::awaitable<FrameRead> read_frame(Stream& stream, std::uint32_t limit) {
    using asio::experimental::as_tuple;
    std::array<unsigned char, 4> prefix{};
    std::size_t have = 0;
    while (have < prefix.size()) {
        auto [ec, n] = co_await stream.async_read_some(
            asio::buffer(prefix.data() + have, prefix.size() - have), as_tuple(asio::use_awaitable));
        have += n;
        if (have == prefix.size())
            break;
        if (ec == asio::error::eof) {
            if (have == 0)
                co_return std::optional<std::string>{};
            co_return FrameError::truncated();
        }
        if (ec)
            co_return FrameError::io(ec.message());
    }
    const std::uint32_t len = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                              (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    if (len == 0)
        co_return FrameError::empty();
    // Checked before any allocation: an announced length never sizes a buffer unless it is allowed.
    if (len > limit)
        co_return FrameError::too_large(len, limit);
    std::string payload(len, '\0');
    auto [ec, n] = co_await asio::async_read(stream, asio::buffer(payload.data(), payload.size()),
                                             as_tuple(asio::use_awaitable));
    if (n == payload.size())
        co_return std::optional<std::string>(std::move(payload));
    if (!ec || ec == asio::error::eof)
        co_return FrameError::truncated();
    co_return FrameError::io(ec.message());
}

// The prefix and the payload go out as one gathered write (two buffers, no copy into a joined one), so a
// frame costs one system call where the pipe takes it whole.
template <typename Stream>
asio::awaitable<FrameWrite> write_frame(Stream& stream, std::string_view payload, std::uint32_t limit) {
    if (payload.empty())
        co_return FrameError::empty();
    if (payload.size() > limit)
        co_return FrameError::too_large(payload.size(), limit);
    const auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(payload.size()));
    std::array<asio::const_buffer, 2> buffers{asio::buffer(prefix),
                                              asio::buffer(payload.data(), payload.size())};
    const std::size_t total = prefix.size() + payload.size();
    auto [ec, n] =
        co_await asio::async_write(stream, buffers, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec)
        co_return FrameError::io(ec.message());
    if (n != total)
        co_return FrameError::io("failed to write whole buffer");
    co_return FrameWrite{};
}

}  // namespace travik::rpc
