// The control client against the stand-in endpoint, where a case needs a shorter read limit than the
// program's ten seconds to stay fast.
#include <gtest/gtest.h>

#include "support/endpoint.h"
#include "support/processes.h"
#include "travik/ctl/http_client.h"
#include "travik/testing/temporary_folder.h"

namespace travik::ctl::testing {
namespace {

using travik::testing::TemporaryFolder;

class ControlClient : public ::testing::Test {
  protected:
    // Aims a connection at the endpoint's port, given both as decimal text and as a 16-bit number.
    // The default token "tok" matches the token the endpoints in these cases are built with, and
    // another token makes the endpoint refuse.
    ControlConnection connect_to(const StandInEndpoint& endpoint, std::string token = "tok") {
        return ControlConnection{std::to_string(endpoint.port()), std::move(token), "agent-1",
                                 static_cast<std::uint16_t>(endpoint.port())};
    }
    TemporaryFolder folder_;
};

// "leaveOpen" keeps the connection open after the answer, so the 300 ms read limit expires. The
// client then reports a timeout and drops the answer, although the endpoint did receive the
// request.
TEST_F(ControlClient, ConnectionLeftOpenAfterTheAnswerTimesOutAndDropsTheAnswer) {
    const StandInEndpoint endpoint(R"({"replies":{"note":[{"leaveOpen":true,"json":{"ok":true}}]}})", "tok",
                                   folder_.path());
    const auto reply = post_control(connect_to(endpoint), R"({"command":"note","from":"agent-1","text":"t"})",
                                    ClientTimeouts{std::chrono::seconds(10), std::chrono::milliseconds(300)});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "could not talk to the travik on port " +
                                         std::to_string(endpoint.port()) +
                                         ": timed out talking to the travik");
    // Exactly one request means the client did not retry after the timeout.
    EXPECT_EQ(endpoint.requests().size(), 1u);
}

TEST_F(ControlClient, ReturnsTheReplyWithItsKeysInOrder) {
    const StandInEndpoint endpoint(R"({"replies":{"list":[{"json":{"z":1,"ok":true,"a":[-0,1.5]}}]}})", "tok",
                                   folder_.path());
    const auto reply = post_control(connect_to(endpoint), R"({"command":"list","from":"agent-1"})");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // The keys come back in the order z, ok, a as sent, and -0 is printed as 0.
    EXPECT_EQ(reply->dump(), R"({"z":1,"ok":true,"a":[0,1.5]})");
}

TEST_F(ControlClient, StatusCodeIsNotJudged) {
    const StandInEndpoint endpoint(R"({"replies":{}})", "tok", folder_.path());
    // The token "other" does not match the endpoint's "tok", so the endpoint answers with a
    // refusal body. post_control still returns that body as a success, because it does not judge
    // the status code.
    const auto reply = post_control(connect_to(endpoint, "other"), R"({"command":"list","from":"agent-1"})");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->dump(), R"({"ok":false,"error":"bad token"})");
}

}  // namespace
}  // namespace travik::ctl::testing
