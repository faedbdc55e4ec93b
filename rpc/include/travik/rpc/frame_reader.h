// The link's reader: the frames of one link read through one buffer and routed to the link, a request to
// the serving side, a response to its call, an event to the broadcast. A single read takes in every frame
// the core has written so far, so a burst of answers costs one system call instead of two per frame.
// The announced length is checked before the buffer grows for it, as the frame codec does.
//
// `read_frames` works on any Asio stream: the link's reader task runs it on the core's standard output;
// the fuzz target runs it on a scripted stream.
//
// Thread safety: one `read_frames` per stream at a time, inside one task.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>

#include "travik/rpc/frame.h"
#include "travik/rpc/peer.h"

namespace travik::rpc {

class FrameBuffer {
  public:
    explicit FrameBuffer(std::uint32_t limit) : limit_(limit), data_(kChunk) {}

    // The next whole frame's payload, if the buffer holds one; an error for a length that is not allowed.
    Result<std::optional<std::string_view>, FrameError> next() {
        const std::size_t have = end_ - begin_;
        if (have < 4)
            return std::optional<std::string_view>{};
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + begin_);
        const std::uint32_t len = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                  (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
        if (len == 0)
            return FrameError::empty();
        if (len > limit_)
            return FrameError::too_large(len, limit_);
        if (have < 4 + std::size_t{len}) {
            wanted_ = 4 + std::size_t{len};
            return std::optional<std::string_view>{};
        }
        std::string_view payload(data_.data() + begin_ + 4, len);
        begin_ += 4 + std::size_t{len};
        return std::optional<std::string_view>(payload);
    }

    // Reads what the stream has (at least one byte); gives the error, or eof at the end of the stream.
    template <typename Stream>
    asio::awaitable<asio::error_code> fill(Stream& stream) {
        // Keep the unread bytes at the front, and make room for the whole frame being read.
        if (begin_ > 0) {
            std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        const std::size_t need = std::max(wanted_, end_ + kChunk / 4);
        if (data_.size() < need) {
            data_.resize(std::max(need, std::min<std::size_t>(data_.size() * 2, 4 + std::size_t{limit_})));
        } else if (data_.size() > 4 * kChunk && need <= kChunk) {
            // A large frame's room is given back once it has been routed.
            data_.resize(kChunk);
            data_.shrink_to_fit();
        }
        wanted_ = 0;
        if (auto ready = read_ready(stream))
            co_return *ready;
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(data_.data() + end_, data_.size() - end_),
                                                       asio::experimental::as_tuple(asio::use_awaitable));
        end_ += n;
        co_return n > 0 ? asio::error_code{} : ec;
    }

    bool empty() const { return begin_ == end_; }

  private:
    // Takes what the core has already written, without waiting: a busy link then reads without a round
    // through the runtime's reactor. Gives none when nothing is there yet (or when the descriptor could
    // block: the reader task makes it non-blocking); otherwise what `fill` gives.
    std::optional<asio::error_code> read_ready(asio::posix::stream_descriptor& stream);
    // Other streams are always waited for.
    template <typename Stream>
    std::optional<asio::error_code> read_ready(Stream&) {
        return std::nullopt;
    }

    static constexpr std::size_t kChunk = 64 * 1024;
    std::uint32_t limit_;
    std::vector<char> data_;
    std::size_t begin_ = 0, end_ = 0, wanted_ = 0;
};

// Routes one frame's payload to the link; gives the reason the link must close, or none to go on.
std::optional<std::string> route_frame(std::string_view payload, PeerShared& shared);

// Routes frames until the stream ends, a frame is wrong or the link closes; gives the close reason.
template <typename Stream>
asio::awaitable<std::string> read_frames(Stream& stream, PeerShared& shared) {
    FrameBuffer buffer(shared.settings().max_frame_bytes);
    // The frames routed from one read are a batch: what they lead to leaves together (`PeerShared::cork`).
    bool corked = false;
    struct Uncork {
        PeerShared& shared;
        bool& corked;
        ~Uncork() {
            if (corked)
                shared.uncork();
        }
    } uncork_on_end{shared, corked};
    for (;;) {
        auto next = buffer.next();
        if (!next)
            co_return next.error().kind == FrameError::Kind::TooLarge
                ? fmt::format("incoming frame of {} bytes exceeds the {}-byte limit", next.error().len,
                              next.error().limit)
                : fmt::format("frame read failed: {}", next.error().text());
        if (!next.value()) {
            if (corked) {
                corked = false;
                shared.uncork();
            }
            auto ec = co_await buffer.fill(stream);
            if (ec == asio::error::eof) {
                if (buffer.empty())
                    co_return "peer closed the stream";
                co_return fmt::format("frame read failed: {}", FrameError::truncated().text());
            }
            if (ec)
                co_return fmt::format("frame read failed: {}", ec.message());
            continue;
        }
        if (!corked) {
            corked = true;
            shared.cork();
        }
        if (auto reason = route_frame(*next.value(), shared))
            co_return std::move(*reason);
    }
}

}  // namespace travik::rpc
