// A stream for codec tests that hands out its bytes in reads of a chosen size (down to one byte per
// read), ends cleanly or with an error, and records what is written to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>

namespace travik::rpc::testing {

// Only one read is served at a time in order; position_ moves forward and never back, so a stream
// can be read through once.
class ScriptedStream {
  public:
    using executor_type = asio::any_io_executor;

    // The default chunk of 1 << 20 (1048576) bytes lets ordinary reads take everything that fits;
    // a chunk of 1 forces the reader to handle one byte per completion.
    ScriptedStream(asio::any_io_executor executor, std::string data, std::size_t chunk = 1 << 20,
                   std::optional<asio::error_code> end_error = std::nullopt)
        : executor_(std::move(executor)), data_(std::move(data)), chunk_(chunk), end_error_(end_error) {}

    executor_type get_executor() const { return executor_; }
    std::size_t consumed() const { return position_; }
    // Every call counts, including the final zero-byte read that reports the end.
    std::size_t reads() const { return reads_; }
    const std::string& written() const { return written_; }
    // There is no way to clear it: every later write completes with this error and zero bytes.
    void fail_writes_with(asio::error_code error) { write_error_ = error; }

    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        // The completion is posted to the executor and never run inside the initiating call, so
        // callers meet real asynchronous ordering.
        return asio::async_initiate<Token, void(asio::error_code, std::size_t)>(
            [this, buffers](auto handler) {
                ++reads_;
                // The size is the smallest of three limits: with chunk 1, 5 bytes left and a
                // 4096-byte buffer, n is 1.
                std::size_t n = std::min({chunk_, data_.size() - position_, asio::buffer_size(buffers)});
                asio::buffer_copy(buffers, asio::buffer(data_.data() + position_, n));
                position_ += n;
                asio::error_code ec;
                // Once all data is used, every read keeps reporting the chosen end error, or eof
                // when none was given, with 0 bytes.
                if (n == 0)
                    ec = end_error_.value_or(asio::error::eof);
                asio::post(executor_, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
            },
            token);
    }

    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(asio::error_code, std::size_t)>(
            [this, buffers](auto handler) {
                asio::error_code ec = write_error_.value_or(asio::error_code{});
                std::size_t n = 0;
                if (!ec) {
                    // A write takes at most chunk bytes, so a writer must loop over partial
                    // writes, as asio::async_write does.
                    n = std::min(chunk_, asio::buffer_size(buffers));
                    std::string piece(n, '\0');
                    asio::buffer_copy(asio::buffer(piece), buffers, n);
                    written_ += piece;
                }
                asio::post(executor_, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
            },
            token);
    }

  private:
    asio::any_io_executor executor_;
    std::string data_;
    std::size_t chunk_;
    std::optional<asio::error_code> end_error_;
    std::optional<asio::error_code> write_error_;
    // The index of the next unread byte in data_, and also the count of bytes consumed.
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
    std::string written_;
};

}  // namespace travik::rpc::testing
