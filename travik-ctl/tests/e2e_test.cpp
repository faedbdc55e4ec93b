// End-to-end cases: the built travik-ctl run as an agent runs it, against the stand-in control endpoint.
//
// The cases are data, in tests/e2e/*.json: each file holds an array of cases. A case gives the arguments,
// the environment (on top of a complete terminal environment; null removes a variable), where standard
// output goes ("stdoutTo": "pipe", "full", "brokenPipe" or "closed"; only a pipe is read), the endpoint's
// replies (the endpoint runs only when "replies" is there), files to lay out before the run, and what must
// come out: standard output, standard error, the exit status, the request bodies the endpoint received in
// order, and files that must (or must not) exist afterwards. Every request the endpoint received is also
// checked for its exact head lines.
//
// Texts may use ${PORT} (the endpoint's port, or a port where nothing listens), ${PORT_HEX}, ${TMP} (the
// case's own folder, also its HOME), ${USAGE} (the usage text) and ${TOKEN}. Outputs may be a text or an
// array of lines (each ended by a line feed).
#include <sys/wait.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/endpoint.h"
#include "support/processes.h"
#include "travik/ctl/cli.h"
#include "travik/ctl/json.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::ctl::testing {
namespace {

using travik::testing::read_file;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

constexpr const char* kToken = "tok-e2e";

struct Case {
    std::string file;
    std::string name;
    Json spec;
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file << "/" << c.name;
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TRAVIK_CTL_TEST_DATA "/e2e")) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const Json list = Json::parse(read_file(path.string()));
        for (const Json& spec : list)
            cases.push_back({path.stem().string(), spec.at("name").get<std::string>(), spec});
    }
    return cases;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

class EndToEnd : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { become_child_subreaper(); }
    void TearDown() override {
        int status = 0;
        while (::waitpid(-1, &status, WNOHANG) > 0) {
        }
    }

    std::string expand(const std::string& text) const {
        std::string out = replace_all(text, "${PORT_HEX}", fmt::format("0x{:X}", port_));
        out = replace_all(out, "${PORT}", std::to_string(port_));
        out = replace_all(out, "${TMP}", folder_.path().string());
        out = replace_all(out, "${TOKEN}", kToken);
        return replace_all(out, "${USAGE}", usage_text());
    }

    // A text, or an array of lines each ended by a line feed.
    std::string expected_output(const Json& value) const {
        if (value.is_string())
            return expand(value.get<std::string>());
        std::string out;
        for (const Json& line : value)
            out += expand(line.get<std::string>()) + "\n";
        return out;
    }

    TemporaryFolder folder_;
    int port_ = 0;
};

TEST_P(EndToEnd, Runs) {
    const Json& spec = GetParam().spec;
    std::unique_ptr<StandInEndpoint> endpoint;
    if (spec.contains("replies")) {
        const Json scenario = {{"replies", spec.at("replies")}};
        // The scenario may name files in the case's folder; the port is not known before the endpoint runs.
        endpoint = std::make_unique<StandInEndpoint>(
            replace_all(scenario.dump(), "${TMP}", folder_.path().string()), kToken, folder_.path());
        port_ = endpoint->port();
    } else {
        port_ = unused_port();
    }

    std::map<std::string, std::string> environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", folder_.path()},
        {"TRAVIK_CTL_PORT", std::to_string(port_)},
        {"TRAVIK_CTL_TOKEN", kToken},
        {"TRAVIK_TERMINAL_NAME", "agent-1"},
    };
    const Json overrides = spec.value("env", Json::object());
    for (const auto& [name, value] : overrides.items()) {
        if (value.is_null()) {
            environment.erase(name);
        } else {
            environment[name] = expand(value.get<std::string>());
        }
    }
    const Json hex_overrides = spec.value("envHex", Json::object());
    for (const auto& [name, hex] : hex_overrides.items())
        environment[name] = from_hex(hex.get<std::string>());

    std::vector<std::string> arguments;
    for (const Json& a : spec.at("args"))
        arguments.push_back(a.is_string() ? expand(a.get<std::string>())
                                          : from_hex(a.at("hex").get<std::string>()));

    const Json files = spec.value("files", Json::object());
    for (const auto& [path, content] : files.items()) {
        const std::string full = expand(path);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        write_file(full, expand(content.get<std::string>()));
    }

    const std::map<std::string, OutputSink> sinks = {{"pipe", OutputSink::pipe},
                                                     {"full", OutputSink::full_device},
                                                     {"brokenPipe", OutputSink::broken_pipe},
                                                     {"closed", OutputSink::closed}};
    const RunResult run = run_program(TRAVIK_CTL_BINARY, arguments, environment,
                                      std::chrono::seconds(spec.value("limitSeconds", 60)),
                                      sinks.at(spec.value("stdoutTo", "pipe")));
    ASSERT_FALSE(run.timed_out) << "stdout: " << run.out << "\nstderr: " << run.err;

    if (spec.contains("stdout")) {
        EXPECT_EQ(run.out, expected_output(spec.at("stdout")));
    }
    if (spec.contains("stdoutFile")) {
        EXPECT_EQ(run.out,
                  read_file(TRAVIK_CTL_TEST_DATA "/data/" + spec.at("stdoutFile").get<std::string>()));
    }
    if (spec.contains("stderr")) {
        EXPECT_EQ(run.err, expected_output(spec.at("stderr")));
    }
    EXPECT_EQ(run.status, spec.at("status").get<int>()) << "stderr: " << run.err;

    if (endpoint) {
        const auto requests = endpoint->requests();
        const std::string token =
            environment.count("TRAVIK_CTL_TOKEN") ? environment["TRAVIK_CTL_TOKEN"] : "";
        for (const auto& request : requests) {
            const std::vector<std::string> head = {
                "POST /control HTTP/1.1",
                fmt::format("host: 127.0.0.1:{}", port_),
                "connection: close",
                "content-type: application/json",
                fmt::format("content-length: {}", request.body.size()),
                "x-travik-token: " + token,
            };
            EXPECT_EQ(request.head, head);
        }
        if (spec.contains("requests")) {
            std::vector<std::string> expected;
            for (const Json& body : spec.at("requests"))
                expected.push_back(expand(body.is_string() ? body.get<std::string>() : dump_compact(body)));
            std::vector<std::string> bodies;
            for (const auto& request : requests)
                bodies.push_back(request.body);
            EXPECT_EQ(bodies, expected);
        }
    }

    const Json expected_files = spec.value("expectFiles", Json::object());
    for (const auto& [path, content] : expected_files.items()) {
        const std::string full = expand(path);
        if (content.is_null()) {
            EXPECT_FALSE(std::filesystem::exists(full)) << full;
        } else {
            EXPECT_EQ(read_file(full), expand(content.get<std::string>())) << full;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(load_cases()), [](const auto& test) {
    std::string name = test.param.file + "_" + test.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
});

}  // namespace
}  // namespace travik::ctl::testing
