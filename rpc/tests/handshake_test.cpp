// The generation boot against the stand-in core (a real Node process): each way a hello can be wrong gives
// its error text, the refusal the core reads, and a child that is killed and reaped.
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "travik/rpc/handshake.h"

namespace travik::rpc {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;
using testing::run_on;

// Builds a config that runs the Node script at standin_core_path. The scenario JSON and a log path
// inside dir are passed through the environment, so the core's records land in dir/core.jsonl,
// which read_record parses later.
SupervisorConfig standin_config(const testing::TemporaryFolder& dir, const std::string& scenario) {
    SupervisorConfig config;
    config.sidecar_command.program = testing::node_path();
    config.sidecar_command.arguments = {testing::standin_core_path()};
    config.sidecar_command.env_pairs = {{"TRAVIK_STANDIN_LOG", dir.file("core.jsonl")},
                                        {"TRAVIK_STANDIN_SCENARIO_JSON", scenario}};
    // Thirty seconds is the default here; the parameterized test lowers it to one second for the
    // Silent case only.
    config.handshake_timeout = 30s;
    return config;
}

// What one boot reports back to the synchronous test body.
struct BootOutcome {
    std::optional<std::string> error;  // the boot error's text, none on success
    // Holds the child's pid on success and stays -1 when the boot fails.
    pid_t pid = -1;
};

// Runs boot_generation to completion on the runtime and blocks until it ends. On success the link
// is closed and the child awaited before returning, so no generation outlives a call to boot.
BootOutcome boot(RpcRuntime& runtime, const SupervisorConfig& config) {
    return run_on(runtime,
                  [](const SupervisorConfig& c, asio::any_io_executor ex) -> asio::awaitable<BootOutcome> {
                      auto booted = co_await boot_generation(c, ex);
                      if (!booted)
                          co_return BootOutcome{booted.error().text(), -1};
                      Generation g = std::move(booted).value();
                      // Read before the close and the wait, so the pid can still be reported after
                      // the child has ended.
                      pid_t pid = g.child->pid();
                      // The link is closed first and the child awaited after it, so the outcome is
                      // returned only once the wait on the child completes.
                      g.peer.shared().close("the test is done");
                      (void)co_await g.child->wait();
                      co_return BootOutcome{std::nullopt, pid};
                  }(config, runtime.executor()));
}

// One way a hello can go, driving both parameterized suites: scenario and error for the boot,
// first_frame and refusal_code for the exchange over pipes.
struct HelloCase {
    std::string name;
    std::string scenario;      // for the boot against the stand-in core
    std::string error;         // the boot error's text; empty: the boot succeeds
    std::string first_frame;   // for the exchange over pipes ("$TOKEN" stands for the expected token)
    std::string refusal_code;  // the hello-error the core then reads; empty: none (or hello-ok)
    friend std::ostream& operator<<(std::ostream& out, const HelloCase& c) { return out << c.name; }
};

class Handshake : public ::testing::TestWithParam<HelloCase> {};

// For every case, boots against the core with its scenario and checks the error text exactly. It
// then checks that each process the core logged as started is gone.
TEST_P(Handshake, BootGivesItsTextAndLeavesNoProcess) {
    const HelloCase& c = GetParam();
    testing::TemporaryFolder dir{"travik-rpc-test"};
    auto runtime = make_runtime();
    auto config = standin_config(dir, c.scenario);
    // Node can take seconds to start on a loaded machine; only the silent core waits for the time-out.
    config.handshake_timeout = c.name == "Silent" ? 1s : 30s;
    BootOutcome outcome = boot(*runtime, config);
    if (c.error.empty()) {
        // Googletest builds the streamed message only when the expectation fails, so the
        // dereference runs only when an error is present.
        EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
    } else {
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(*outcome.error, c.error);
    }
    // A silent core may be killed before Node has written anything; the check that no child outlives the
    // test covers it.
    auto started = testing::read_record(dir.file("core.jsonl"), "started");
    // For Silent the expected count is the actual count, so any number of started records passes;
    // every other case must log exactly one start.
    ASSERT_EQ(started.size(), c.name == "Silent" ? started.size() : 1u);
    for (auto& s : started) {
        EXPECT_FALSE(testing::process_exists(s["pid"].get<pid_t>())) << "the core was left running";
    }
}

// The same first frames over plain pipes, where the test reads what the shell answers (the cases that
// have a first frame to answer).
class HandshakeOverPipes : public ::testing::TestWithParam<HelloCase> {};

// Writes the case's first frame into a pipe and runs host_accept against it as the shell would. It
// then reads every byte the shell wrote back and decodes that answer.
TEST_P(HandshakeOverPipes, TheCoreReadsTheRefusal) {
    const HelloCase& c = GetParam();
    auto runtime = make_runtime();
    // to_core carries the shell's answer and from_core carries the prepared hello; O_CLOEXEC keeps
    // the fds out of any spawned child.
    int to_core[2], from_core[2];
    ASSERT_EQ(::pipe2(to_core, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_core, O_CLOEXEC), 0);
    // This is 64 characters, the length generate_token produces, so WrongToken's "b$TOKEN" becomes
    // 65 characters and ShortToken sends only 3.
    const std::string token(64, 'a');
    std::string frame = c.first_frame;
    if (auto at = frame.find("$TOKEN"); at != std::string::npos)
        frame.replace(at, 6, token);
    auto prefix = encode_frame_prefix(static_cast<std::uint32_t>(frame.size()));
    std::string bytes(prefix.begin(), prefix.end());
    bytes += frame;
    // The whole frame is written before host_accept starts, so it already sits in the pipe buffer
    // when host_accept reads.
    ASSERT_EQ(::write(from_core[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    auto accepted = run_on(*runtime,
                           [](asio::any_io_executor ex, int out_fd, int in_fd,
                              std::string t) -> asio::awaitable<std::optional<std::string>> {
                               // The stream descriptors take ownership of from_core[0] and
                               // to_core[1] and close them when the coroutine ends. Closing the
                               // write end is what lets the read loop below reach end of file.
                               asio::posix::stream_descriptor output(ex, out_fd), input(ex, in_fd);
                               auto exchange = host_accept(output, input, t, kShellProtocolVersions, 30s,
                                                           kDefaultMaxFrameBytes);
                               auto result = co_await std::move(exchange);
                               if (result)
                                   co_return std::nullopt;
                               co_return result.error().text();
                           }(runtime->executor(), from_core[0], to_core[1], token));
    // The coroutine returns text only on failure, so a value is expected exactly when the case
    // names an error.
    EXPECT_EQ(accepted.has_value(), !c.error.empty());

    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Reads until end of file, which comes once the descriptor owning to_core[1] has been
    // destroyed.
    while ((n = ::read(to_core[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(to_core[0]);
    ::close(from_core[1]);
    // Among the pipe cases only NotJson gets here: the shell cannot decode the frame, so it
    // answers nothing.
    if (c.refusal_code.empty() && !c.error.empty()) {
        EXPECT_EQ(answer, "") << "nothing is sent for a frame that could not be read";
        return;
    }
    // Each frame starts with a 4-byte length prefix, so the answer must be longer than that before
    // the payload after it can be decoded.
    ASSERT_GT(answer.size(), 4u);
    auto message = decode_message(answer.substr(4));
    ASSERT_TRUE(message.ok());
    if (c.refusal_code.empty()) {
        // Only GoodHello and VersionsInAnyOrder reach this branch. Both settle on version 1, the
        // only version in the shell's list, as the NoCommonVersion text shows.
        EXPECT_EQ(answer.substr(4), R"({"kind":"hello-ok","version":1})");
    } else {
        ASSERT_TRUE(std::holds_alternative<HelloError>(message.value()));
        EXPECT_EQ(std::get<HelloError>(message.value()).code, c.refusal_code);
    }
}

// Shared starts of the expected error texts; each case appends its own violation detail.
const std::string kViolation = "handshake failed: handshake protocol violation: ";
const std::string kBadToken = "handshake failed: peer presented a token that does not match this boot";

// Sixteen cases; the four with an empty first_frame (EmptyFirstFrame, OutputClosed, CrashAtStart,
// Silent) run only in the boot suite.
const std::vector<HelloCase> kHelloCases{
    {"GoodHello", "{}", "", R"({"kind":"hello","supportedVersions":[1],"token":"$TOKEN"})", ""},
    {"VersionsInAnyOrder", R"({"hello":{"versions":[3,1,2]}})", "",
     R"({"kind":"hello","supportedVersions":[3,1,2],"token":"$TOKEN"})", ""},
    {"WrongToken", R"({"hello":{"tokenMode":"wrong"}})", kBadToken,
     R"({"kind":"hello","supportedVersions":[1],"token":"b$TOKEN"})", "bad-token"},
    {"ShortToken", R"({"hello":{"tokenMode":"short"}})", kBadToken,
     R"({"kind":"hello","supportedVersions":[1],"token":"aaa"})", "bad-token"},
    {"NoCommonVersion", R"({"hello":{"versions":[2,3]}})",
     "handshake failed: no protocol version in common (ours: [1], theirs: [2, 3])",
     R"({"kind":"hello","supportedVersions":[2,3],"token":"$TOKEN"})", "no-common-version"},
    {"NoVersions", R"({"hello":{"versions":[]}})",
     "handshake failed: no protocol version in common (ours: [1], theirs: [])",
     R"({"kind":"hello","supportedVersions":[],"token":"$TOKEN"})", "no-common-version"},
    {"RequestFirst", R"({"hello":{"firstFrame":{"kind":"request","id":1,"method":"m","params":null}}})",
     kViolation + "first frame was not hello", R"({"kind":"request","id":1,"method":"m","params":null})",
     "protocol-violation"},
    {"ResponseFirst", R"({"hello":{"firstFrame":{"kind":"response","id":1,"ok":true}}})",
     kViolation + "first frame was not hello", R"({"kind":"response","id":1,"ok":true})",
     "protocol-violation"},
    {"EventFirst", R"({"hello":{"firstFrame":{"kind":"event","channel":"c","payload":1}}})",
     kViolation + "first frame was not hello", R"({"kind":"event","channel":"c","payload":1})",
     "protocol-violation"},
    {"HelloOkFirst", R"({"hello":{"firstFrame":{"kind":"hello-ok","version":1}}})",
     kViolation + "first frame was not hello", R"({"kind":"hello-ok","version":1})", "protocol-violation"},
    {"HelloErrorFirst", R"({"hello":{"firstFrame":{"kind":"hello-error","code":"c","message":"m"}}})",
     kViolation + "first frame was not hello", R"({"kind":"hello-error","code":"c","message":"m"})",
     "protocol-violation"},
    {"NotJson", R"({"hello":{"rawFirstFrame":"hello?"}})",
     kViolation + "undecodable hello: parse error at line 1, column 1: syntax error while parsing value - "
                  "invalid literal; last read: 'h'",
     "hello?", ""},
    {"EmptyFirstFrame", R"({"hello":{"rawFirstFrame":""}})",
     "handshake failed: empty frames are not part of the protocol", "", ""},
    {"OutputClosed", R"({"hello":{"closeOutput":true}})", kViolation + "stream closed before hello", "", ""},
    {"CrashAtStart", R"({"crash":{"atStart":true,"exitCode":7}})", kViolation + "stream closed before hello",
     "", ""},
    {"Silent", R"({"hello":{"silent":true}})", "handshake failed: handshake timed out", "", ""},
};

// Keeps the cases whose first_frame is non-empty, 12 of the 16.
std::vector<HelloCase> cases_with_a_first_frame() {
    std::vector<HelloCase> out;
    for (const auto& c : kHelloCases) {
        if (!c.first_frame.empty())
            out.push_back(c);
    }
    return out;
}

// The case name becomes the test name, so each name must be unique and a valid googletest
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, Handshake, ::testing::ValuesIn(kHelloCases),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Cases, HandshakeOverPipes, ::testing::ValuesIn(cases_with_a_first_frame()),
                         [](const auto& p) { return p.param.name; });

// Boots twice with the same config and compares what the core logged about each token, which is a
// length and a hash rather than the token itself.
TEST(HandshakeTokens, EachBootDrawsItsOwnTokenAndAPairCanOverrideIt) {
    testing::TemporaryFolder dir{"travik-rpc-test"};
    auto runtime = make_runtime();
    auto config = standin_config(dir, "{}");
    EXPECT_FALSE(boot(*runtime, config).error.has_value());
    EXPECT_FALSE(boot(*runtime, config).error.has_value());
    auto started = testing::read_record(dir.file("core.jsonl"), "started");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]["tokenLength"], 64);
    // Different hashes show that each boot drew a fresh token.
    EXPECT_NE(started[0]["tokenSha256"], started[1]["tokenSha256"]);

    // With this pair added to the child's environment, the boot ends in the token-mismatch error.
    config.sidecar_command.env_pairs.emplace_back("TRAVIK_RPC_TOKEN", "chosen-by-the-config");
    EXPECT_EQ(boot(*runtime, config).error,
              "handshake failed: peer presented a token that does not match this boot");
}

TEST(HandshakeTokens, TokensAreLowercaseHexAndComparedWhole) {
    auto token = generate_token();
    ASSERT_TRUE(token.ok());
    EXPECT_THAT(token.value(), ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_TRUE(tokens_match(token.value(), token.value()));
    // A 63-character prefix must not match, because the comparison covers the whole token.
    EXPECT_FALSE(tokens_match(token.value(), token.value().substr(0, 63)));
    std::string changed = token.value();
    // Setting the last character to '1' or '0' always changes it and keeps the token hex.
    changed[63] = changed[63] == '0' ? '1' : '0';
    EXPECT_FALSE(tokens_match(token.value(), changed));
    // The first list is ours and the second the peer's. Order and duplicates in the peer's list do
    // not matter: {1,2} against {2,2,1} picks 2, the highest value in both.
    EXPECT_EQ(highest_common_version({1}, {3, 1, 2}), 1u);
    EXPECT_EQ(highest_common_version({1, 2}, {2, 2, 1}), 2u);
    // An empty peer list gives no version, matching the NoVersions case.
    EXPECT_FALSE(highest_common_version({1}, {}).has_value());
}

// Points the program at a path in the empty temporary folder, so the spawn fails with ENOENT and
// the OS text is carried into the boot error.
TEST(HandshakeSpawn, AMissingProgramFailsWithTheSystemText) {
    testing::TemporaryFolder dir{"travik-rpc-test"};
    auto runtime = make_runtime();
    auto config = standin_config(dir, "{}");
    config.sidecar_command.program = dir.file("no-such-node");
    EXPECT_EQ(boot(*runtime, config).error,
              "failed to spawn the sidecar: No such file or directory (os error 2)");
}

// Checks that the core saw the configured working directory and that extra arguments reach it; the
// logged argv holds only what follows the script path.
TEST(HandshakeSpawn, TheCoreRunsInItsWorkingDirectoryWithItsArguments) {
    testing::TemporaryFolder dir{"travik-rpc-test"};
    auto runtime = make_runtime();
    auto config = standin_config(dir, "{}");
    config.sidecar_command.arguments.push_back("--extra");
    config.sidecar_command.working_directory = dir.path().string();
    EXPECT_FALSE(boot(*runtime, config).error.has_value());
    auto started = testing::read_record(dir.file("core.jsonl"), "started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["cwd"], dir.path().string());
    EXPECT_EQ(started[0]["argv"], Json::array({"--extra"}));
}

}  // namespace
}  // namespace travik::rpc
