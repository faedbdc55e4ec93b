// Web links that a page hands to the system's browser: how they appear in the log, and that the handler
// the program installs really launches the desktop's default browser with the whole link. The desktop is a
// temporary one: its only browser is a script that writes the link it was given to a file.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "captured_output.h"
#include "travik/renderer/host_adapters.h"
#include "travik/renderer/observability.h"
#include "travik/testing/eventually.h"
#include "travik/testing/temporary_folder.h"

namespace travik::renderer {
namespace {

using testing::CapturedOutput;

TEST(OutsideLink, TheLogLeavesOutItsQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://github.com/aliyun/bailian-cli/issues/190",
         "https://github.com/aliyun/bailian-cli/issues/190"},
        {"https://login.example.com/authorize?client=oxlen&state=s3cr3t",
         "https://login.example.com/authorize?<redacted>"},
        {"https://example.com/callback#access_token=s3cr3t", "https://example.com/callback#<redacted>"},
        {"https://example.com/a#b?c", "https://example.com/a#<redacted>"},
    };
    for (const auto& [url, described] : cases) {
        CapturedOutput out(STDOUT_FILENO);
        report_outside_link(url, std::nullopt);
        EXPECT_EQ(out.finish(), fmt::format("[renderer] the system's browser opened {}\n", described)) << url;
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OutsideLink, TheHandlerOpensTheLinkInTheDesktopsDefaultBrowser) {
    travik::testing::TemporaryFolder desktop("travik-browser");
    const auto root = desktop.path();
    std::filesystem::create_directories(root / "data" / "applications");
    std::filesystem::create_directories(root / "config");
    const std::string opened = (root / "opened.txt").string();
    const std::string script = (root / "browser.sh").string();
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".part' && mv '" << opened << ".part' '"
            << opened << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    {
        std::ofstream out(root / "data" / "applications" / "test-browser.desktop");
        out << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    }
    {
        std::ofstream out(root / "config" / "mimeapps.list");
        out << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
    }
    // GIO reads these the first time it looks for an application, which happens below.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);

    const std::string link = "https://login.example.com/authorize?client=oxlen&state=s3cr3t";
    CapturedOutput out(STDOUT_FILENO);
    external_link_handler()(link);
    // The launch finishes on the main context, which this test turns by hand.
    const bool launched = travik::testing::eventually([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return std::filesystem::exists(opened) && out.peek().find("[renderer]") != std::string::npos;
    });
    const std::string log = out.finish();
    ASSERT_TRUE(launched) << log;
    EXPECT_EQ(read_file(opened), link);
    EXPECT_EQ(log, "[renderer] the system's browser opened https://login.example.com/authorize?<redacted>\n");
}

}  // namespace
}  // namespace travik::renderer
