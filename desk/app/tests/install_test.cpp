// The installed application on the desktop: `cmake --install` into a temporary prefix, with the XDG folders
// pointing there. The desktop then names Oxlen's entry as the handler of oxlen:// links, and a link opened
// the way browsers and GTK programs open one (`gio open`) while Oxlen runs starts a second instance, which
// hands exactly that link to the running profile and logs it redacted.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"

namespace travik::app {
namespace {

namespace fs = std::filesystem;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::TemporaryFolder;

// Runs a command with the environment's variables; its standard output and exit status.
std::pair<int, std::string> run(const DeskEnvironment& environment, const std::string& command) {
    std::string line = "env -i";
    for (const auto& [name, value] : environment.variables())
        line += fmt::format(" '{}={}'", name, value);
    line += " " + command;
    std::string output;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return {-1, {}};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstalledApplication, OpensOxlenLinksThroughTheDesktopEntryIntoTheRunningProfile) {
    TemporaryFolder install;
    const fs::path prefix = install.path() / "prefix";
    const std::string command =
        fmt::format("'{}' --install '{}' --prefix '{}' > '{}' 2>&1", TRAVIK_CMAKE_COMMAND, TRAVIK_BUILD_DIR,
                    prefix.string(), (install.path() / "install.log").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(install.path() / "install.log");

    // The installed layout: the program and its Node runtime, the application root with its tool folder and
    // core, and the desktop entry.
    const fs::path program = prefix / "bin" / "travik-desk";
    for (const fs::path& file :
         {program, prefix / "bin" / "node", prefix / "share/travik-desk/bin/travik-ctl",
          prefix / "share/travik-desk/dist/sidecar/sidecar.js"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    const fs::path entry = prefix / "share/applications/com.travik.oxlen.desktop";
    const std::string desktop = read_file(entry);
    EXPECT_NE(desktop.find("MimeType=x-scheme-handler/oxlen;\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find(fmt::format("Exec=\"{}\" %u\n", program.string())), std::string::npos) << desktop;

    // The desktop's view: XDG folders of this test only, the installed share folder among the data folders.
    DeskEnvironment environment;
    environment.unset("TRAVIK_SIDECAR_NODE");
    environment.unset("TRAVIK_SIDECAR_ENTRY");
    environment.set("XDG_DATA_DIRS", (prefix / "share").string());
    environment.set("XDG_CONFIG_DIRS", (install.path() / "etc-xdg").string());

    const auto [query_status, handler] = run(environment, "xdg-mime query default x-scheme-handler/oxlen");
    EXPECT_EQ(query_status, 0);
    EXPECT_EQ(handler, "com.travik.oxlen.desktop\n");

    // The installed Oxlen runs, with its own Node runtime and core.
    DeskProcess running(environment, {}, program.string());
    ASSERT_TRUE(running.wait_for_out("[auth] the gate is on the main window"))
        << running.out() << running.err();
    EXPECT_NE(running.out().find("packaged=true root=" + (prefix / "share/travik-desk").string()),
              std::string::npos)
        << running.out();

    // A browser's callback: gio starts the handler with the link, which hands it over and leaves.
    const std::string link = "oxlen://callback?code=x";
    DeskProcess opener(environment, {"open", link}, "/usr/bin/gio");
    ASSERT_EQ(opener.wait_exit(), 0) << opener.err();
    const fs::path handoff = environment.profile_folder() / "travik" / "pending-auth-callback";
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(handoff); })) << opener.out() << opener.err();
    EXPECT_EQ(read_file(handoff), link);
    // The second instance's lines arrive on the output it inherited from gio.
    ASSERT_TRUE(opener.wait_for_out("[auth] handed oxlen://callback?<redacted> to the running instance"))
        << opener.out() << opener.err();
    EXPECT_EQ(opener.out().find("code=x"), std::string::npos) << opener.out();
    EXPECT_NE(opener.err().find("profile is already open in another instance"), std::string::npos)
        << opener.err();

    running.signal(SIGTERM);
    ASSERT_EQ(running.wait_exit(), 0) << running.err();
    EXPECT_TRUE(opener.streams_closed());
    testing::expect_clean_end(running);
}

}  // namespace
}  // namespace travik::app
