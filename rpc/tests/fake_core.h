// The core's side of a link over real pipes, driven by the test thread with blocking reads and writes,
// for the cases the stand-in core cannot be told to produce exactly (a precise interleaving of frames).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "travik/rpc/frame.h"
#include "travik/rpc/message.h"
#include "travik/rpc/peer.h"
#include "travik/rpc/runtime.h"

namespace travik::rpc::testing {

// Uses two pipes. The shell's writer task writes into one, which the test reads with blocking
// calls. The test writes into the other, which the shell's reader task reads.
class FakeCore {
  public:
    FakeCore(RpcRuntime& runtime, LinkSettings settings, Handlers handlers = {}) {
        int to_core[2], from_core[2];
        // O_CLOEXEC keeps these ends out of any program the test process execs, so no child holds
        // a write end open and delays an end of stream.
        EXPECT_EQ(::pipe2(to_core, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(from_core, O_CLOEXEC), 0);
        // The test keeps only these two ends. The other two are given to stream_descriptors owned
        // by the spawned tasks.
        core_in_ = to_core[0];
        core_out_ = from_core[1];
        auto shared = PeerShared::create(runtime.task_executor(), settings, std::move(handlers));
        EXPECT_TRUE(shared.ok());
        // The writer and reader tasks share this PeerShared, so peer() and shared() reach the same
        // link those tasks serve.
        shared_ = shared.value();
        asio::co_spawn(
            runtime.task_executor(),
            run_writer(asio::posix::stream_descriptor(runtime.task_executor(), to_core[1]), shared_),
            asio::detached);
        asio::co_spawn(
            runtime.task_executor(),
            run_reader(asio::posix::stream_descriptor(runtime.task_executor(), from_core[0]), shared_),
            asio::detached);
    }
    ~FakeCore() {
        // The link is closed with a reason before the pipe ends are closed.
        shared_->close("the test ended");
        close_output();
        close_input();
    }

    PeerHandle peer() const { return PeerHandle(shared_); }
    PeerShared& shared() const { return *shared_; }

    // Frames any payload, even text the encoder would never produce, so tests can send malformed
    // messages.
    void send_raw(const std::string& payload) {
        std::string frame;
        auto p = encode_frame_prefix(static_cast<std::uint32_t>(payload.size()));
        frame.append(p.begin(), p.end());
        frame += payload;
        write_all(frame);
    }
    void send(const WireMessage& message) { send_raw(encode_message(message).value()); }
    void write_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(core_out_, bytes.data() + done, bytes.size() - done);
            // A write returning zero or an error means the other end is gone. ASSERT only returns
            // from write_all, so the rest of the frame is not sent.
            ASSERT_GT(n, 0) << "the shell stopped reading";
            done += static_cast<std::size_t>(n);
        }
    }

    // The next message the shell wrote; none when its side ended. Waits up to two minutes: writing a frame of
    // several megabytes has taken 15 s under ThreadSanitizer on a loaded machine.
    std::optional<WireMessage> read() {
        unsigned char prefix[4];
        if (!read_exact(prefix, 4))
            return std::nullopt;
        // The prefix is big-endian: the bytes 0,0,1,0 give 256.
        std::uint32_t len = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                            (std::uint32_t{prefix[2]} << 8) | prefix[3];
        std::string payload(len, '\0');
        if (!read_exact(payload.data(), len))
            return std::nullopt;
        // Kept even when decoding fails, so a test can inspect the raw text.
        last_payload_ = payload;
        auto decoded = decode_message(payload);
        EXPECT_TRUE(decoded.ok()) << decoded.error().text;
        if (!decoded)
            return std::nullopt;
        return std::move(decoded).value();
    }
    template <typename T>
    T read_as() {
        auto m = read();
        EXPECT_TRUE(m.has_value()) << "the shell's side ended";
        if (!m)
            return T{};
        EXPECT_TRUE(std::holds_alternative<T>(*m)) << "got a " << message_kind(*m);
        if (!std::holds_alternative<T>(*m))
            return T{};
        return std::get<T>(std::move(*m));
    }
    const std::string& last_payload() const { return last_payload_; }

    // True when the shell has written nothing more that could be read right now.
    bool nothing_readable() {
        // A zero timeout makes the poll return at once. A hang-up also counts as an event, so the
        // result is false once the shell's side has closed.
        pollfd p{core_in_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // Sets the descriptor to -1 after closing, so a second call, such as the one from the
    // destructor, does nothing.
    void close_output() {
        if (core_out_ >= 0)
            ::close(core_out_);
        core_out_ = -1;
    }
    void close_input() {
        if (core_in_ >= 0)
            ::close(core_in_);
        core_in_ = -1;
    }

  private:
    bool read_exact(void* into, std::size_t len) {
        auto* p = static_cast<char*>(into);
        std::size_t done = 0;
        while (done < len) {
            pollfd fd{core_in_, POLLIN, 0};
            // Each wait for more bytes may take up to 120000 ms. A timeout or a poll error records
            // a failure and ends the read.
            if (::poll(&fd, 1, 120000) <= 0) {
                ADD_FAILURE() << "the shell wrote nothing within 120 s (" << done << " of " << len
                              << " bytes of a frame read)";
                return false;
            }
            ssize_t n = ::read(core_in_, p + done, len - done);
            // A result of zero means the shell closed its end; the caller turns that into no
            // message.
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int core_in_ = -1;
    int core_out_ = -1;
    std::shared_ptr<PeerShared> shared_;
    std::string last_payload_;
};

}  // namespace travik::rpc::testing
