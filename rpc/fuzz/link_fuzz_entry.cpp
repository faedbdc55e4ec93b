// Fuzz entry for what the link reads from the core: the bytes go through the frame reader (split into
// reads of a size the first byte picks) and every frame through the message decoder. A decoded message
// must encode again, and the encoding must decode to the same kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "scripted_stream.h"
#include "travik/rpc/frame.h"
#include "travik/rpc/message.h"

namespace {

// Small enough that oversized prefixes are common, large enough for real messages.
constexpr std::uint32_t kFuzzFrameLimit = 64 * 1024;

void check_payload(const std::string& payload) {
    auto decoded = travik::rpc::decode_message(payload);
    if (!decoded) {
        if (decoded.error().text.empty())
            std::abort();
        return;
    }
    auto encoded = travik::rpc::encode_message(decoded.value());
    // Strings inside a decoded message are valid UTF-8, so writing it back must succeed.
    if (!encoded)
        std::abort();
    auto again = travik::rpc::decode_message(encoded.value());
    if (!again || again.value().index() != decoded.value().index())
        std::abort();
}

asio::awaitable<void> read_all(travik::rpc::testing::ScriptedStream& stream) {
    for (;;) {
        auto frame = co_await travik::rpc::read_frame(stream, kFuzzFrameLimit);
        if (!frame || !frame.value())
            co_return;
        check_payload(*frame.value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = (data[0] % 16) + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    asio::io_context io;
    travik::rpc::testing::ScriptedStream stream(io.get_executor(), bytes, chunk);
    // A named coroutine rather than a lambda: GCC 12 emits duplicate symbols for a coroutine lambda
    // inside an extern "C" function.
    asio::co_spawn(io, read_all(stream), asio::detached);
    io.run();
    return 0;
}
