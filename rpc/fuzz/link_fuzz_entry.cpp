// Fuzz entry for what the link reads from the core, through the reader the program uses: the bytes are
// cut into reads of a size the first byte picks, read through the link's frame buffer and routed to a
// live link, whose handlers answer requests, whose calls wait for responses and whose broadcast takes
// events. Whatever comes in, the link must end with a reason that names no part of the boot token, eight
// characters or more, settle every call exactly once with a text, and write only frames that read back as
// messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "scripted_stream.h"
#include "travik/rpc/frame_reader.h"
#include "travik/rpc/message.h"
#include "travik/rpc/peer.h"

namespace {

using namespace travik::rpc;

// Small enough that oversized prefixes are common, large enough for real messages.
constexpr std::uint32_t kFuzzFrameLimit = 64 * 1024;
// The corpus holds runs of it, so the fuzzer can put the token where it does not belong.
const std::string kToken = "5e1d0c9b8a7f6e5d4c3b2a1908f7e6d5c4b3a29180f7e6d5c4b3a2918076f5e4";
constexpr int kWaitingCalls = 4;

[[noreturn]] void fail() {
    std::abort();
}

void check_no_token(const std::string& text) {
    for (std::size_t i = 0; i + SecretRedactor::kShortestRun <= kToken.size(); ++i) {
        if (text.find(kToken.substr(i, SecretRedactor::kShortestRun)) != std::string::npos)
            fail();
    }
}

Handlers fuzz_handlers() {
    Handlers handlers;
    handlers.register_handler(
        "echo", [](Json params, PeerHandle) -> asio::awaitable<HandlerOutcome> { co_return params; });
    handlers.register_handler("refuse", [](Json, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        co_return RpcErrorBody{"refused", "the fuzz handler refuses"};
    });
    handlers.register_handler("throw", [](Json, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        throw std::runtime_error("the fuzz handler throws");
        co_return nullptr;
    });
    handlers.register_handler("big", [](Json, PeerHandle) -> asio::awaitable<HandlerOutcome> {
        co_return Json(std::string(kFuzzFrameLimit, 'x'));
    });
    return handlers;
}

// Stands in for the writer: every frame the link writes must read back as a request or a response.
asio::awaitable<void> drain_outgoing(std::shared_ptr<PeerShared> link) {
    for (;;) {
        auto [ec, frame] =
            co_await link->outgoing().async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        auto message = decode_message(frame.bytes);
        if (!message || frame.bytes.size() > kFuzzFrameLimit)
            fail();
        if (!std::holds_alternative<Response>(message.value()) &&
            !std::holds_alternative<Request>(message.value()))
            fail();
    }
}

asio::awaitable<void> read_and_close(travik::rpc::testing::ScriptedStream& stream,
                                     std::shared_ptr<PeerShared> link) {
    auto reading = read_frames(stream, *link);
    std::string reason = co_await std::move(reading);
    if (reason.empty())
        fail();
    link->close(reason);
    check_no_token(*link->closed_reason());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = (data[0] % 16) + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    asio::io_context io;

    LinkSettings settings;
    settings.max_frame_bytes = kFuzzFrameLimit;
    settings.inbound_limit = 3;  // so that "busy" answers happen
    settings.outgoing_queue_capacity = 4;
    auto created = PeerShared::create(io.get_executor(), settings, fuzz_handlers(), SecretRedactor(kToken));
    if (!created)
        fail();
    std::shared_ptr<PeerShared> link = created.value();
    // A subscriber, so that events are kept (up to the broadcast's capacity) as the program's would be.
    auto events = link->subscribe_events();

    // Calls with the ids 1 to 4 wait for answers; each must end exactly once, with a text when it fails.
    auto settled = std::make_shared<int>(0);
    for (int i = 0; i < kWaitingCalls; ++i) {
        std::string method = "fuzz.call";
        Json params = i;
        auto started = link->start_call(method, params, [settled](CallResult result) {
            ++*settled;
            if (!result && (result.error().text().empty()))
                fail();
            if (!result)
                check_no_token(result.error().text());
        });
        if (started != PeerShared::StartCall::Started)
            fail();
    }

    travik::rpc::testing::ScriptedStream stream(io.get_executor(), bytes, chunk);
    // Named coroutines rather than lambdas: GCC 12 emits duplicate symbols for a coroutine lambda inside
    // an extern "C" function.
    asio::co_spawn(io, drain_outgoing(link), asio::detached);
    asio::co_spawn(io, read_and_close(stream, link), asio::detached);
    io.run();
    if (*settled != kWaitingCalls)
        fail();
    return 0;
}
