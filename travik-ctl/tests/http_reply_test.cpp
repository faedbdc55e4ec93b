/*
 * Checks how a raw HTTP reply is cut down to its body, and how the control request head and
 * transport errors are written. parse_http_reply looks for the first empty line, treats only lines
 * after the status line as headers, and then takes the body by chunked decoding when
 * transfer-encoding says exactly chunked, by a readable content-length otherwise, or up to the end
 * of the data.
 */
#include <gtest/gtest.h>

#include "travik/ctl/http_client.h"

namespace travik::ctl {
namespace {

struct ReplyCase {
    const char* name;
    std::string raw;
    std::string body;
};

// Names the case in test listings.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HttpReply, TakesTheBodyLeniently) {
    EXPECT_EQ(parse_http_reply(GetParam().raw), GetParam().body);
}

const std::string kObject = R"({"ok":true})";  // 11 bytes

// "  +3 " reads as 3, so abcdef yields abc; a length too large to read, or longer than the data,
// takes all that is there, and only the first content-length line counts even when unreadable.
// Chunk sizes are hex with an optional ;extension, an unreadable size ends decoding with what was
// gathered, and a missing final chunk is tolerated. "gzip, chunked" and a header with no blank
// after the colon are not chunked, and a reply with no empty line has no body.
const ReplyCase kReplyCases[] = {
    {"ContentLengthCutsExtraBytes", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + kObject + "garbage",
     kObject},
    {"ContentLengthLongerThanData", "HTTP/1.1 200 OK\r\ncontent-length: 999\r\n\r\n" + kObject, kObject},
    {"ContentLengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n" + kObject + "x",
     kObject + "x"},
    {"ContentLengthNegative", "HTTP/1.1 200 OK\r\ncontent-length: -5\r\n\r\n" + kObject, kObject},
    {"ContentLengthWithPlusAndBlanks", "HTTP/1.1 200 OK\r\ncontent-length:  +3 \r\n\r\nabcdef", "abc"},
    {"ContentLengthOverflowUsesAll", "HTTP/1.1 200 OK\r\ncontent-length: 18446744073709551616\r\n\r\nabc",
     "abc"},
    {"FirstContentLengthLineDecides",
     "HTTP/1.1 200 OK\r\ncontent-length: 2\r\ncontent-length: 4\r\n\r\nabcdef", "ab"},
    {"FirstContentLengthLineUnreadableUsesAll",
     "HTTP/1.1 200 OK\r\ncontent-length: x\r\ncontent-length: 4\r\n\r\nabcdef", "abcdef"},
    {"StatusLineIsNeverAHeader", "content-length: 2\r\n\r\nabcdef", "abcdef"},
    {"NoHeadersReadToClose", "HTTP/1.1 200 OK\r\n\r\n" + kObject, kObject},
    {"ChunkedWithExtension",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb;x=1\r\n" + kObject + "\r\n0\r\n\r\n", kObject},
    {"ChunkedInTwoPieces",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n4\r\n{\"ok\r\n7\r\n\":true}\r\n0\r\n\r\n",
     kObject},
    {"ChunkedWithoutFinalChunk",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nb\r\n" + kObject + "\r\n", kObject},
    {"ChunkedBeatsContentLength",
     "HTTP/1.1 200 OK\r\ncontent-length: 3\r\ntransfer-encoding: chunked\r\n\r\nb\r\n" + kObject +
         "\r\n0\r\n\r\n",
     kObject},
    {"ChunkedSizeBeyondData", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nffffffffffffffff\r\nabc",
     "abc"},
    {"ChunkedSizeUnreadableStops",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\ndef\r\n", "abc"},
    {"ChunkedSizeWithPlusAndBlanks",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n +3 \r\nabc\r\n0\r\n\r\n", "abc"},
    {"ChunkedDataTooShortForALine", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3", ""},
    {"ChunkedHeaderMatchesInAnyCase",
     "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc"},
    {"KelvinSignLowerCasesToK",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chun\xE2\x84\xAA"
     "ed\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
     "abc"},
    {"GzipChunkedIsNotChunked",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\ncontent-length: 1\r\n\r\nabc", "a"},
    {"NoBlankAfterColonIsNotChunked", "HTTP/1.1 200 OK\r\ntransfer-encoding:chunked\r\n\r\n3\r\nabc",
     "3\r\nabc"},
    {"NoEmptyLine", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nab", ""},
    {"ShorterThanFourBytes", "\r\n\r", ""},
    {"OnlyTheEmptyLine", "\r\n\r\n", ""},
    {"InvalidUtf8InTheHead", "HTTP/1.1 200 \xff\r\ncontent-length: 1\r\n\r\nab", "a"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HttpReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RequestHead, IsTheSixLinesAndAnEmptyLine) {
    EXPECT_EQ(control_request_head(4312, 47, "tók"),
              "POST /control HTTP/1.1\r\nhost: 127.0.0.1:4312\r\nconnection: close\r\ncontent-type: "
              "application/json\r\ncontent-length: 47\r\nx-travik-token: tók\r\n\r\n");
}

// A refusal names the address and port, EAGAIN and ETIMEDOUT both read as a timeout, other errno
// values give the system text with "(os error N)", where 104 is ECONNRESET's number on Linux, and
// errno 0 passes the given message through.
TEST(TransportError, NamesRefusalsTimeoutsAndSystemErrors) {
    EXPECT_EQ(describe_transport_error(80, {ECONNREFUSED, {}}), "connect ECONNREFUSED 127.0.0.1:80");
    EXPECT_EQ(describe_transport_error(80, {EAGAIN, {}}), "timed out talking to the travik");
    EXPECT_EQ(describe_transport_error(80, {ETIMEDOUT, {}}), "timed out talking to the travik");
    EXPECT_EQ(describe_transport_error(80, {ECONNRESET, {}}), "Connection reset by peer (os error 104)");
    EXPECT_EQ(describe_transport_error(80, {0, "failed to write whole buffer"}),
              "failed to write whole buffer");
}

}  // namespace
}  // namespace travik::ctl
