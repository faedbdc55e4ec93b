// The frame codec and the wire messages: framing cases read through a stream that splits its bytes as
// asked, byte-exact encodings, and the strict decoder's errors with their texts.
#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "scripted_stream.h"
#include "travik/rpc/frame.h"
#include "travik/rpc/message.h"

// Records the largest allocation made while tracking is on, to show that an oversized length prefix
// never sizes a buffer.
namespace {
// Turned on only around the call being measured, so allocations made by gtest or while building
// the stream are not counted.
std::atomic<bool> tracking{false};
// The largest size requested through operator new while tracking is on; the test sets it to zero
// just before turning tracking on.
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that and warns at each inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // Relaxed order is enough because the flag is set, read and cleared on the one thread that
    // also runs the io_context in run().
    if (tracking.load(std::memory_order_relaxed)) {
        std::size_t seen = largest_allocation.load();
        // Only ever raises the stored maximum: a failed compare_exchange_weak reloads seen, and
        // the loop ends once the swap succeeds or seen is already at least size. For example, with
        // seen 100 a request of 300 stores 300, while a request of 50 leaves 100.
        while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
        }
    }
    // A zero-byte request asks malloc for one byte, because operator new must return a usable
    // non-null pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    // A replaced operator new has to report exhaustion by throwing bad_alloc, not by returning
    // null.
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so deletes must hand it back through
// free.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form is replaced as well, so whichever delete the compiler picks also ends in free.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace travik::rpc {
namespace {

using testing::ScriptedStream;

// Returns the four-byte length prefix as a string, so cases can join it to payload text. As the
// FiveBytes case shows, a length of 5 comes out as the bytes 0,0,0,5.
std::string prefix(std::uint32_t len) {
    auto p = encode_frame_prefix(len);
    return std::string(p.begin(), p.end());
}

// Runs the coroutine to its end on the calling thread.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
    // Filled by the completion handler, so T need not have a default constructor.
    std::optional<T> result;
    // A coroutine that ends by throwing has its exception rethrown from the handler, so it leaves
    // io.run() into the test.
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
        if (error)
            std::rethrow_exception(error);
        result.emplace(std::move(value));
    });
    // An io_context that has run out of work stays stopped until restarted. Tests call run()
    // several times on one context, e.g. once per frame in FrameRead.
    io.restart();
    io.run();
    return std::move(*result);
}

// ---- reading ----------------------------------------------------------------------------------------

struct ReadCase {
    // gtest prints the parameter through this name (via operator<<), and the generator at the end
    // of each instantiation uses it as the test name.
    std::string name;
    friend std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }
    // bytes is the whole content of the stream, chunk is how many bytes each read hands over, and
    // limit is passed to read_frame as its maximum.
    std::string bytes;
    std::size_t chunk;
    std::uint32_t limit;
    // Expected: payloads in order, then either the clean end (empty text) or an error text.
    std::vector<std::string> payloads;
    std::string error;
};

class FrameRead : public ::testing::TestWithParam<ReadCase> {};

// Reads exactly as many frames as payloads lists, in order. One more read must then give either
// the clean end (ok with no value) or the expected error text.
TEST_P(FrameRead, ReadsFramesAndEndsAsExpected) {
    const ReadCase& c = GetParam();
    asio::io_context io;
    ScriptedStream stream(io.get_executor(), c.bytes, c.chunk);
    for (const std::string& expected : c.payloads) {
        // Each read is a fresh coroutine on the same stream, so the stream's position carries over
        // and frames follow one another.
        auto frame = run(io, read_frame(stream, c.limit));
        ASSERT_TRUE(frame.ok()) << frame.error().text();
        ASSERT_TRUE(frame.value().has_value());
        EXPECT_EQ(*frame.value(), expected);
    }
    // This read is the one that must show how the stream ends.
    auto last = run(io, read_frame(stream, c.limit));
    if (c.error.empty()) {
        ASSERT_TRUE(last.ok()) << last.error().text();
        EXPECT_FALSE(last.value().has_value()) << "expected the clean end";
    } else {
        ASSERT_FALSE(last.ok());
        EXPECT_EQ(last.error().text(), c.error);
    }
}

// The same text is used whether input stops after 2 or 3 of the 4 prefix bytes, after 6 of 10
// payload bytes, or after the first frame and 1 byte of the next prefix.
const std::string kTruncated = "stream ended in the middle of a frame";

// Chunk sizes vary how the bytes are split. OneBytePerRead and WholeStreamInOneRead must give the
// same two frames, and a chunk of 7 splits a 16-byte payload across reads. The two over-limit
// cases at the default limit send only a prefix, so the error has to come before any payload read;
// the texts show the default limit is 8388608.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRead,
    ::testing::ValuesIn(std::vector<ReadCase>{
        {"EmptyStreamIsCleanEnd", "", 1, 16, {}, ""},
        {"TwoPrefixBytesThenEnd", std::string("\0\0", 2), 1, 16, {}, kTruncated},
        {"ThreePrefixBytesThenEnd", std::string("\0\0\0", 3), 4, 16, {}, kTruncated},
        {"ZeroLengthIsEmpty", prefix(0), 4, 16, {}, "empty frames are not part of the protocol"},
        {"PayloadCutShort", prefix(10) + "abcdef", 64, 16, {}, kTruncated},
        {"OneBytePerRead", prefix(5) + "hello" + prefix(3) + "abc", 1, 16, {"hello", "abc"}, ""},
        {"WholeStreamInOneRead", prefix(5) + "hello" + prefix(3) + "abc", 4096, 16, {"hello", "abc"}, ""},
        {"ExactlyTheLimit", prefix(16) + std::string(16, 'x'), 7, 16, {std::string(16, 'x')}, ""},
        {"OneOverTheLimit",
         prefix(17) + std::string(17, 'x'),
         7,
         16,
         {},
         "frame of 17 bytes exceeds the 16-byte limit"},
        {"OverTheDefaultLimit",
         prefix(8388609),
         4,
         kDefaultMaxFrameBytes,
         {},
         "frame of 8388609 bytes exceeds the 8388608-byte limit"},
        {"LargestPrefix",
         prefix(0xFFFFFFFFu),
         1,
         kDefaultMaxFrameBytes,
         {},
         "frame of 4294967295 bytes exceeds the 8388608-byte limit"},
        {"EndAfterFirstFrameAndPartOfSecondPrefix",
         prefix(2) + "ok" + std::string("\0", 1),
         1,
         16,
         {"ok"},
         kTruncated},
    }),
    [](const auto& p) { return p.param.name; });

// The limit is inclusive even at full size: a payload of exactly kDefaultMaxFrameBytes, handed
// over in 1 MiB chunks (1 << 20), comes back whole.
TEST(FrameReadLimits, DefaultLimitFrameIsReadWhole) {
    asio::io_context io;
    std::string payload(kDefaultMaxFrameBytes, 'p');
    ScriptedStream stream(io.get_executor(), prefix(kDefaultMaxFrameBytes) + payload, 1 << 20);
    auto frame = run(io, read_frame(stream, kDefaultMaxFrameBytes));
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame.value()->size(), payload.size());
}

// The prefix announces 0xFFFFFFF0 bytes, far over the limit. The read must stop after the 4 prefix
// bytes, leaving all 64 payload bytes unread, and every allocation must stay under 4096 bytes.
TEST(FrameReadLimits, OversizedPrefixAllocatesNothingAndLeavesThePayloadUnread) {
    asio::io_context io;
    ScriptedStream stream(io.get_executor(), prefix(0xFFFFFFF0u) + std::string(64, 'z'), 1);
    // Reset before tracking starts, so only what read_frame allocates is counted.
    largest_allocation = 0;
    tracking = true;
    auto frame = run(io, read_frame(stream, kDefaultMaxFrameBytes));
    // Turned off before the assertions, whose messages allocate too.
    tracking = false;
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().kind, FrameError::Kind::TooLarge);
    EXPECT_EQ(stream.consumed(), 4u);
    EXPECT_LT(largest_allocation.load(), 4096u) << "the announced length sized an allocation";
}

// The stream holds a prefix of 8 but only 3 payload bytes, then fails with connection_reset. The
// error must be of kind Io and carry the system's text, not the truncation text.
TEST(FrameReadLimits, ReadErrorKeepsTheSystemText) {
    asio::io_context io;
    ScriptedStream stream(io.get_executor(), prefix(8) + "abc", 64, asio::error::connection_reset);
    auto frame = run(io, read_frame(stream, 16));
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().kind, FrameError::Kind::Io);
    EXPECT_EQ(frame.error().text(), asio::error_code(asio::error::connection_reset).message());
}

// ---- writing ----------------------------------------------------------------------------------------

struct WriteCase {
    // As in ReadCase. written is the exact byte string the stream must have received, and an empty
    // error means the write must succeed.
    std::string name;
    friend std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }
    std::string payload;
    std::uint32_t limit;
    std::string written;
    std::string error;
};

// The stream takes at most 3 bytes per write, so the 9-byte FiveBytes frame needs three writes.
// The written bytes are compared in every case, so a refused payload must leave the stream
// untouched.
void expect_written(const WriteCase& c) {
    asio::io_context io;
    ScriptedStream stream(io.get_executor(), "", 3);  // partial writes of 3 bytes
    auto result = run(io, write_frame(stream, c.payload, c.limit));
    EXPECT_EQ(stream.written(), c.written);
    if (c.error.empty()) {
        EXPECT_TRUE(result.ok()) << result.error().text();
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.error);
    }
}

class FrameWriteCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FrameWriteCases, WritesPrefixAndPayloadOrNothing) {
    expect_written(GetParam());
}

// An empty payload is refused before anything is written, so its expected written text is empty.
INSTANTIATE_TEST_SUITE_P(Cases, FrameWriteCases,
                         ::testing::ValuesIn(std::vector<WriteCase>{
                             {"FiveBytes", "hello", 16, std::string("\0\0\0\5hello", 9), ""},
                             {"Empty", "", 16, "", "empty frames are not part of the protocol"},
                             {"ExactlyTheLimit", std::string(16, 'q'), 16, prefix(16) + std::string(16, 'q'),
                              ""},
                         }),
                         [](const auto& p) { return p.param.name; });

// Its 8 MiB payload is built when the test runs: a row of the table above would be built, and copied, each
// time the program starts, for every test it runs.
TEST(FrameWrite, APayloadOverTheDefaultLimitWritesNothing) {
    // 8388609 is one byte over the default limit, so nothing may be written.
    expect_written({"OverTheDefaultLimit", std::string(8388609, 'q'), kDefaultMaxFrameBytes, "",
                    "frame of 8388609 bytes exceeds the 8388608-byte limit"});
}

// Every write fails with broken_pipe. The error must be of kind Io and keep the system's text.
TEST(FrameWriteErrors, WriteErrorKeepsTheSystemText) {
    asio::io_context io;
    ScriptedStream stream(io.get_executor(), "");
    stream.fail_writes_with(asio::error::broken_pipe);
    auto result = run(io, write_frame(stream, "payload", 16));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, FrameError::Kind::Io);
    EXPECT_EQ(result.error().text(), asio::error_code(asio::error::broken_pipe).message());
}

// ---- encoding ---------------------------------------------------------------------------------------

struct EncodeCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& out, const EncodeCase& c) { return out << c.name; }
    // The message to encode, and the exact JSON text it must produce.
    WireMessage message;
    std::string bytes;
};

class Encoding : public ::testing::TestWithParam<EncodeCase> {};

// After the byte comparison, the same bytes go through the strict decoder, which must accept them
// as the same kind.
TEST_P(Encoding, IsByteExact) {
    auto encoded = encode_message(GetParam().message);
    ASSERT_TRUE(encoded.ok()) << encoded.error().text;
    EXPECT_EQ(encoded.value(), GetParam().bytes);
    // What the shell writes, it can read.
    auto decoded = decode_message(encoded.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    EXPECT_EQ(message_kind(decoded.value()), message_kind(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encoding,
    ::testing::ValuesIn(std::vector<EncodeCase>{
        {"HelloOk", HelloOk{1}, R"({"kind":"hello-ok","version":1})"},
        {"HelloErrorBadToken", HelloError{"bad-token", "boot token mismatch"},
         R"({"kind":"hello-error","code":"bad-token","message":"boot token mismatch"})"},
        {"Hello", Hello{{1, 4294967295u}, "ab"},
         R"({"kind":"hello","supportedVersions":[1,4294967295],"token":"ab"})"},
        {"RequestWithSortedParams", Request{7, "app.boot", Json::parse(R"({"b":1,"a":[true,null,1.5]})")},
         R"({"kind":"request","id":7,"method":"app.boot","params":{"a":[true,null,1.5],"b":1}})"},
        {"RequestLargestId", Request{18446744073709551615ull, "x", nullptr},
         R"({"kind":"request","id":18446744073709551615,"method":"x","params":null})"},
        {"SuccessWithNull", success_response(3, nullptr),
         R"({"kind":"response","id":3,"ok":true,"result":null})"},
        {"Failure", error_response(3, RpcErrorBody{"busy", "full"}),
         R"({"kind":"response","id":3,"ok":false,"error":{"code":"busy","message":"full"}})"},
        {"EventWithEscapes", Event{"terminal.status", Json::parse("{\"x\":\"\\u00e9\\n\\\"\"}")},
         "{\"kind\":\"event\",\"channel\":\"terminal.status\",\"payload\":{\"x\":\"\xc3\xa9\\n\\\"\"}}"},
    }),
    [](const auto& p) { return p.param.name; });

// A method name ending in the byte 0xff is not valid UTF-8, so encoding fails on the writer's
// side. Only part of the error text is checked.
TEST(EncodingErrors, InvalidUtf8IsTheWritersError) {
    auto encoded = encode_message(Request{1, std::string("bad\xff", 4), nullptr});
    ASSERT_FALSE(encoded.ok());
    EXPECT_THAT(encoded.error().text, ::testing::HasSubstr("invalid UTF-8 byte"));
}

// ---- decoding ---------------------------------------------------------------------------------------

struct DecodeCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.name; }
    // The JSON text as the decoder receives it, without a frame prefix.
    std::string payload;
    // Either the expected error text, or the kind the message must read as.
    std::string error;
    std::string kind;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// If a payload that should fail is accepted, the failure message shows the kind it was read as.
TEST_P(Decoding, AcceptsOrRejectsWithTheReadersText) {
    const DecodeCase& c = GetParam();
    auto decoded = decode_message(c.payload);
    if (!c.error.empty()) {
        ASSERT_FALSE(decoded.ok()) << "decoded as " << message_kind(decoded.value());
        EXPECT_EQ(decoded.error().text, c.error);
    } else {
        ASSERT_TRUE(decoded.ok()) << decoded.error().text;
        EXPECT_EQ(message_kind(decoded.value()), c.kind);
    }
}

// Builds depth nested empty arrays; for example, nested(2) is "[[]]". Used as an event payload,
// 127 levels must be accepted and 128 rejected with the recursion limit.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Unknown keys are accepted, even when repeated, but a known key given twice, kind included, is
// rejected. A request needs params even if it is null, while a response may omit result and error.
// A trailing line feed passes, but a second object is trailing characters at column 32, one past
// the first object's 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::ValuesIn(std::vector<DecodeCase>{
        {"EventNullPayloadExtraKey", R"({"kind":"event","channel":"c","payload":null,"extra":[1]})", "",
         "event"},
        {"ResponseMinimal", R"({"kind":"response","id":1,"ok":true})", "", "response"},
        {"RequestNullParams", R"({"kind":"request","id":1,"method":"m","params":null})", "", "request"},
        {"TrailingLineFeed", "{\"kind\":\"hello-ok\",\"version\":1}\n", "", "hello-ok"},
        {"UnknownKeyTwice", R"({"kind":"hello-ok","x":1,"x":2,"version":1})", "", "hello-ok"},
        {"DepthAtTheLimit", R"({"kind":"event","channel":"c","payload":)" + nested(127) + "}", "", "event"},
        {"RequestWithoutParams", R"({"kind":"request","id":1,"method":"m"})", "missing field `params`", ""},
        {"HelloWithoutVersions", R"({"kind":"hello","token":"t"})", "missing field `supportedVersions`", ""},
        {"MissingKind", R"({"id":1})", "missing field `kind`", ""},
        {"MisspeltKind", R"({"kind":"helo"})",
         "unknown variant `helo`, expected one of `hello`, `hello-ok`, `hello-error`, `request`, `response`, "
         "`event`",
         ""},
        {"SecondObject", R"({"kind":"hello-ok","version":1}{"kind":"hello-ok","version":1})",
         "trailing characters at line 1 column 32", ""},
        {"NegativeId", R"({"kind":"request","id":-1,"method":"m","params":1})",
         "invalid value: integer `-1`, expected u64 (field `id` of struct variant WireMessage::Request)", ""},
        {"FractionalId", R"({"kind":"request","id":1.5,"method":"m","params":1})",
         "invalid type: floating point `1.5`, expected u64 (field `id` of struct variant "
         "WireMessage::Request)",
         ""},
        {"VersionTooBig", R"({"kind":"hello-ok","version":4294967296})",
         "invalid value: integer `4294967296`, expected u32 (field `version` of struct variant "
         "WireMessage::HelloOk)",
         ""},
        {"VersionListElement", R"({"kind":"hello","supportedVersions":[1,"2"],"token":"t"})",
         "invalid type: string \"2\", expected u32 (field `supportedVersions` of struct variant "
         "WireMessage::Hello)",
         ""},
        {"OkNotBoolean", R"({"kind":"response","id":1,"ok":1})",
         "invalid type: integer `1`, expected a boolean (field `ok` of struct variant WireMessage::Response)",
         ""},
        {"DuplicateId", R"({"kind":"response","id":1,"id":2,"ok":true})", "duplicate field `id`", ""},
        {"DuplicateKind", R"({"kind":"event","kind":"event","channel":"c","payload":1})",
         "duplicate field `kind`", ""},
        {"NotAnObject", R"([1,2])", "invalid type: sequence, expected internally tagged enum WireMessage",
         ""},
        {"ErrorBodyNotObject", R"({"kind":"response","id":1,"ok":false,"error":"x"})",
         "invalid type: string \"x\", expected struct RpcErrorBody", ""},
        {"ErrorBodyWithoutMessage", R"({"kind":"response","id":1,"ok":false,"error":{"code":"c"}})",
         "missing field `message`", ""},
        {"ErrorBodyDuplicateCode",
         R"({"kind":"response","id":1,"ok":false,"error":{"code":"c","code":"d","message":"m"}})",
         "duplicate field `code`", ""},
        {"TooDeep", R"({"kind":"event","channel":"c","payload":)" + nested(128) + "}",
         "recursion limit exceeded", ""},
        // Present keys are read in byte order before absent ones are reported, as every record of the
        // shell is read.
        {"WrongTypeBeforeMissing", R"({"kind":"request","method":5,"params":1})",
         "invalid type: integer `5`, expected a string (field `method` of struct variant "
         "WireMessage::Request)",
         ""},
        {"ErrorKeyReadBeforeId", R"({"kind":"response","id":-1,"ok":false,"error":{"code":1}})",
         "invalid type: integer `1`, expected a string (field `code` of struct RpcErrorBody)", ""},
        {"KindNotText", R"({"kind":1})",
         "invalid type: integer `1`, expected variant identifier (internally tagged enum WireMessage)", ""},
        // Found values are described as everywhere else in the shell: numbers in plain decimal notation,
        // texts escaped.
        {"IdWithExponent", R"({"kind":"request","id":1e21,"method":"m","params":1})",
         "invalid type: floating point `1000000000000000000000.0`, expected u64 (field `id` of struct "
         "variant WireMessage::Request)",
         ""},
        {"OkControlCharacter", R"({"kind":"response","id":1,"ok":"\u0001"})",
         "invalid type: string \"\\u{1}\", expected a boolean (field `ok` of struct variant "
         "WireMessage::Response)",
         ""},
    }),
    [](const auto& p) { return p.param.name; });

// Both result and error are kept as given, whatever ok says; decoding does not check them against
// each other.
TEST(DecodingDetails, ResponseKeepsBothResultAndError) {
    auto decoded = decode_message(
        R"({"kind":"response","id":9,"ok":true,"result":5,"error":{"code":"c","message":"m"}})");
    ASSERT_TRUE(decoded.ok());
    const auto& r = std::get<Response>(decoded.value());
    EXPECT_EQ(r.result, Json(5));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, "c");
}

// An explicit null reads the same as an absent key, so neither result nor error has a value.
TEST(DecodingDetails, NullResultReadsAsAbsent) {
    auto decoded = decode_message(R"({"kind":"response","id":1,"ok":true,"result":null,"error":null})");
    ASSERT_TRUE(decoded.ok());
    const auto& r = std::get<Response>(decoded.value());
    EXPECT_FALSE(r.result.has_value());
    EXPECT_FALSE(r.error.has_value());
}

// Covers text that is not JSON, a string holding the byte 0xff, an object cut off after a key, and
// an empty payload. Each must fail with a non-empty text.
TEST(DecodingDetails, SyntaxErrorsAndBrokenUtf8AreRejected) {
    for (std::string payload :
         {std::string("not json"), std::string("{\"kind\":\"event\",\"channel\":\"\xff\"}"),
          std::string("{\"kind\":"), std::string("")}) {
        auto decoded = decode_message(payload);
        EXPECT_FALSE(decoded.ok()) << payload;
        // The error is read only when decoding failed, so a wrongly accepted payload is reported
        // by the check above instead.
        if (!decoded.ok()) {
            EXPECT_FALSE(decoded.error().text.empty());
        }
    }
}

}  // namespace
}  // namespace travik::rpc
