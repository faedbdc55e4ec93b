/*
 * Tests how resolve_paths picks the profile's data folder, and how the application layout and the
 * startup line are derived. DataDirectoryChoice builds a home and an optional XDG_DATA_HOME inside
 * a temporary folder and blocks folders by putting plain files where they should be. It then
 * checks which of the primary, fallback or unavailable choices comes back, with the matching
 * warning line or refusal text. ApplicationLayoutRule and the ApplicationLayout test map
 * executable paths to a resource root and tool folder. StartupSummary checks the one-line record
 * of those decisions.
 */
#include "travik/platform/data_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::file_mode;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

// IsAFile makes XDG_DATA_HOME a plain file, so creating a folder beneath it fails with ENOTDIR and
// forces the fallback.
enum class DataHome { Absent, Absolute, Relative, IsAFile };
// Which of the three choice alternatives the case expects resolve_paths to return.
enum class Expect { Primary, Fallback, Unavailable };

struct ChoiceCase {
    const char* label;
    DataHome data_home;
    bool fallback_blocked;  // "<home>/.travik-oru" is a plain file
    Expect expect;
    const char* user_data;  // relative to the temporary folder

    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.label; }
};

class DataDirectoryChoice : public ::testing::TestWithParam<ChoiceCase> {
  protected:
    // Fixed umask so the 0700 checks reflect the modes the resolution sets, not the caller's
    // umask.
    void SetUp() override { umask(022); }
    TemporaryFolder dir_;
};

TEST_P(DataDirectoryChoice, PrefersTheDataFolderThenTheHomeFallback) {
    const auto& c = GetParam();
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    // Only the variables placed in this snapshot are given to resolve_paths.
    EnvironmentSnapshot snapshot{{"HOME", home.string()}};
    switch (c.data_home) {
        case DataHome::Absent:
            break;
        case DataHome::Absolute:
            snapshot.emplace("XDG_DATA_HOME", (dir_ / "data").string());
            break;
        case DataHome::Relative:
            // A relative XDG_DATA_HOME is ignored, so the default under home is expected, as in
            // default_data_home.
            snapshot.emplace("XDG_DATA_HOME", "relative/data");
            break;
        case DataHome::IsAFile:
            write_file(dir_ / "data", "not a folder");
            snapshot.emplace("XDG_DATA_HOME", (dir_ / "data").string());
            break;
    }
    if (c.fallback_blocked)
        write_file(home / ".travik-oru", "not a folder");

    // A packaged layout whose root also serves as the resources folder, with its own tool folder.
    const ApplicationLayout layout{"/opt/oxlen/root", true, "/opt/oxlen/root/bin"};
    const auto resolved = resolve_paths(snapshot, "team-a", home, layout, "3.14.2");
    const auto& paths = resolved.paths;
    // For both_blocked the user data path is still the primary one (data/team-a) even though
    // nothing was created there.
    EXPECT_EQ(paths.user_data_directory, dir_ / c.user_data);
    EXPECT_EQ(paths.application_root, "/opt/oxlen/root");
    EXPECT_EQ(paths.resources_directory, "/opt/oxlen/root");
    EXPECT_EQ(paths.tool_directory, "/opt/oxlen/root/bin");
    EXPECT_EQ(paths.version, "3.14.2");

    // The primary folder is the application data folder plus the profile name; the fallback is
    // that name under home/.travik-oru.
    const fs::path primary = paths.application_data_directory / "team-a";
    const fs::path fallback = home / ".travik-oru" / "team-a";
    switch (c.expect) {
        case Expect::Primary: {
            ASSERT_TRUE(std::holds_alternative<PrimaryDataDirectory>(resolved.choice));
            EXPECT_EQ(std::get<PrimaryDataDirectory>(resolved.choice).directory, primary);
            EXPECT_EQ(file_mode(primary), 0700u);
            // The parent created along the way must be private too, not only the profile folder.
            EXPECT_EQ(file_mode(primary.parent_path()), 0700u) << "every folder the shell creates is private";
            EXPECT_FALSE(data_directory_warning_line(resolved.choice));
            EXPECT_FALSE(data_directory_refusal_text(resolved.choice));
            break;
        }
        case Expect::Fallback: {
            ASSERT_TRUE(std::holds_alternative<FallbackDataDirectory>(resolved.choice));
            const auto& choice = std::get<FallbackDataDirectory>(resolved.choice);
            EXPECT_EQ(choice.directory, fallback);
            EXPECT_EQ(choice.primary_directory, primary);
            EXPECT_EQ(file_mode(fallback), 0700u);
            // The warning names both folders and the reason the primary one failed.
            EXPECT_EQ(data_directory_warning_line(resolved.choice),
                      "[storage] " + primary.string() +
                          " could not be created (Not a directory); this session's "
                          "data lives in " +
                          fallback.string() + " instead");
            EXPECT_FALSE(data_directory_refusal_text(resolved.choice));
            break;
        }
        case Expect::Unavailable: {
            ASSERT_TRUE(std::holds_alternative<UnavailableDataDirectory>(resolved.choice));
            // Nothing may be created when no choice is available.
            EXPECT_FALSE(fs::exists(paths.user_data_directory));
            EXPECT_FALSE(data_directory_warning_line(resolved.choice));
            EXPECT_EQ(
                data_directory_refusal_text(resolved.choice),
                "Oxlen has nowhere to keep its data, and its core cannot start without a data "
                "directory.\n\n" +
                    primary.string() + " could not be created: Not a directory\n" + fallback.string() +
                    " could not be created either: Not a directory\n\nFix the permissions on one of those "
                    "directories, or point TRAVIK_USER_DATA_DIR at a profile that lives somewhere writable.");
            break;
        }
    }
}

// both_blocked also writes a file at home/.travik-oru, so the fallback fails the same way and the
// choice is unavailable.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectoryChoice,
    ::testing::ValuesIn(std::vector<ChoiceCase>{
        {"xdg_data_home", DataHome::Absolute, false, Expect::Primary, "data/team-a"},
        {"default_data_home", DataHome::Absent, false, Expect::Primary, "home/.local/share/team-a"},
        {"relative_data_home_ignored", DataHome::Relative, false, Expect::Primary,
         "home/.local/share/team-a"},
        {"primary_blocked", DataHome::IsAFile, false, Expect::Fallback, "home/.travik-oru/team-a"},
        {"both_blocked", DataHome::IsAFile, true, Expect::Unavailable, "data/team-a"},
    }),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// An existing profile folder must keep its 0755 mode; only folders the resolution creates are made
// 0700.
TEST(DataDirectory, ExistingFolderKeepsItsMode) {
    TemporaryFolder dir;
    fs::create_directories(dir / "data/p");
    chmod((dir / "data/p").c_str(), 0755);
    const auto resolved =
        resolve_paths({{"XDG_DATA_HOME", (dir / "data").string()}}, "p", dir / "home", {"/r"}, "1");
    ASSERT_TRUE(std::holds_alternative<PrimaryDataDirectory>(resolved.choice));
    EXPECT_EQ(file_mode(dir / "data/p"), 0755u);
}

// An empty home gives relative folders, so the working folder is moved into the temporary folder
// and restored right after the call.
TEST(DataDirectory, EmptyHomeGivesPathsUnderTheWorkingFolder) {
    TemporaryFolder dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto resolved = resolve_paths({}, "p", home_directory({}), {"/r"}, "1");
    fs::current_path(before);
    // The path stays relative as returned, while the folder itself is created under the working
    // folder.
    EXPECT_EQ(resolved.paths.user_data_directory, ".local/share/p");
    EXPECT_TRUE(fs::is_directory(dir / ".local/share/p"));
}

// HOME is returned unchanged, white space included; without HOME the result is empty.
TEST(DataDirectory, HomeIsTakenUnchanged) {
    EXPECT_EQ(home_directory({}), "");
    EXPECT_EQ(home_directory({{"HOME", " /home/ana "}}), " /home/ana ");
}

struct LayoutCase {
    const char* label;
    const char* executable;         // relative to the temporary folder when it does not begin with "/"
    const char* resources_to_make;  // created first, when given
    // No value means the executable is not in a recognised installed layout.
    std::optional<std::string> root;

    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }
};

class ApplicationLayoutRule : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ApplicationLayoutRule, RecognisesInstalledLayouts) {
    const auto& c = GetParam();
    TemporaryFolder dir;
    if (c.resources_to_make)
        fs::create_directories(dir / c.resources_to_make);
    // Relative executables are placed under the temporary folder; absolute ones are used as given
    // and need not exist.
    const fs::path executable = c.executable[0] == '/' ? fs::path(c.executable) : dir / c.executable;
    const auto root = resolve_application_layout(executable);
    ASSERT_EQ(root.has_value(), c.root.has_value());
    if (root) {
        // Expected roots follow the same rule as the executable path.
        const fs::path expected = (*c.root)[0] == '/' ? fs::path(*c.root) : dir / *c.root;
        EXPECT_EQ(*root, expected);
    }
}

// A bin folder counts as installed only when share/travik-desk exists beside it; a MacOS folder
// needs a Contents parent.
INSTANTIATE_TEST_SUITE_P(Cases, ApplicationLayoutRule,
                         ::testing::ValuesIn(std::vector<LayoutCase>{
                             {"mac_bundle", "/Applications/Oxlen.app/Contents/MacOS/travik-desk", nullptr,
                              "/Applications/Oxlen.app/Contents/Resources"},
                             {"installed_prefix", "usr/bin/travik-desk", "usr/share/travik-desk",
                              "usr/share/travik-desk"},
                             {"bin_without_resources", "home/bin/travik-desk", nullptr, std::nullopt},
                             {"build_tree", "build/desk/travik-desk", nullptr, std::nullopt},
                             {"macos_without_contents", "/x/MacOS/travik-desk", nullptr, std::nullopt},
                             {"bare_name", "/travik-desk", nullptr, std::nullopt},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// A build-tree executable is not packaged: the root is the source tree and the tool folder is the
// build tree's own, absolute, beside its CMakeCache.txt.
TEST(ApplicationLayout, BuildTreeRunsFromTheSourceRootWithTheBuildTreesToolFolder) {
    TemporaryFolder dir;
    const auto layout = application_layout(dir / "build/desk/travik-desk");
    EXPECT_FALSE(layout.packaged);
    EXPECT_EQ(layout.root, development_root());
    EXPECT_TRUE(fs::exists(layout.root / "platform" / "CMakeLists.txt")) << layout.root;
    // The tool folder is this build tree's own, never a folder of the source tree that build trees share.
    EXPECT_EQ(layout.tool_directory, development_tool_directory());
    EXPECT_TRUE(layout.tool_directory.is_absolute()) << layout.tool_directory;
    EXPECT_TRUE(fs::exists(layout.tool_directory.parent_path() / "CMakeCache.txt")) << layout.tool_directory;
    // Tool folders must not sit directly in the source root that several build trees share.
    EXPECT_NE(layout.tool_directory.parent_path(), layout.root);

    // Creating share/travik-desk next to a bin folder turns the same call into a packaged layout
    // whose tool folder is bin under that root.
    fs::create_directories(dir / "share/travik-desk");
    const auto installed = application_layout(dir / "bin/travik-desk");
    EXPECT_TRUE(installed.packaged);
    EXPECT_EQ(installed.root, dir / "share/travik-desk");
    EXPECT_EQ(installed.tool_directory, dir / "share/travik-desk/bin");
}

// The summary names the environment and its source, the profile and its source, the user data
// path, packaged and root, in that order.
TEST(StartupSummary, NamesEveryDecision) {
    const AppEnvironmentResolution environment{
        AppEnvironment::Release, AppEnvironmentSource::Environment, {}};
    const UserDataProfile profile{"team-a", UserDataProfileSource::Environment, {}};
    EXPECT_EQ(startup_summary_line(environment, profile, "/d/team-a", {"/r", true}),
              "[startup] environment=release environmentSource=Environment profile=team-a source=Environment "
              "userData=/d/team-a packaged=true root=/r");
    const AppEnvironmentResolution fallback{
        AppEnvironment::Production, AppEnvironmentSource::ProductionDefault, {}};
    const UserDataProfile default_profile{"travik-oru", UserDataProfileSource::AppEnvironment, {}};
    EXPECT_EQ(startup_summary_line(fallback, default_profile, "/d/travik-oru", {"/src", false}),
              "[startup] environment=production environmentSource=ProductionDefault profile=travik-oru "
              "source=AppEnvironment userData=/d/travik-oru packaged=false root=/src");
}

}  // namespace
}  // namespace travik::platform
