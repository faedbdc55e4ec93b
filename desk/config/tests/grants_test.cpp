/*
 * Tests the grant table and may_call. It checks the table's size, ordering and per-group counts
 * and which entries carry their own permissions. A parameter matrix then covers window, command,
 * origin and mode cases, and a sweep checks every table entry against each granted window. The
 * matrix pins down exact matching, the commands held back, and that commands without the "plugin:"
 * prefix are allowed for any window of the application's own origin.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "travik/config/grants.h"

namespace travik::config {
namespace {

TEST(GrantTable, HoldsNinetyFiveSortedCommandsByGroup) {
    const auto table = grant_table();
    ASSERT_EQ(table.size(), 95u);
    std::map<std::string, int> per_group;
    // Each entry must sort strictly after the one before, so a duplicate also fails, and
    // find_grant must return the address of the entry itself rather than of a copy.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(table[i - 1].command, table[i].command);
        }
        const std::string_view command = table[i].command;
        ASSERT_TRUE(command.starts_with("plugin:")) << command;
        const auto bar = command.find('|');
        ASSERT_NE(bar, std::string_view::npos) << command;
        // The group is the text between the seven-character "plugin:" prefix and the bar, so
        // "plugin:window|hide" counts for "window".
        ++per_group[std::string(command.substr(7, bar - 7))];
        EXPECT_EQ(find_grant(command), &table[i]);
    }
    // The group counts add up to 95 (8+1+4+5+22+8+1+12+4+30), matching the size asserted above.
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                     {"dialog", 1},
                                                     {"event", 4},
                                                     {"image", 5},
                                                     {"menu", 22},
                                                     {"path", 8},
                                                     {"resources", 1},
                                                     {"tray", 12},
                                                     {"webview", 4},
                                                     {"window", 30}}));
}

TEST(GrantTable, ThreeCommandsComeFromTheirOwnPermissionsTheRestFromTheDefaultSet) {
    std::map<std::string_view, std::string_view> own;
    for (const auto& entry : grant_table()) {
        // Collects every entry whose permission is not "core:default"; comparing the whole map
        // also checks that exactly these three commands, and no others, have their own permission.
        if (entry.permission != "core:default")
            own[entry.command] = entry.permission;
    }
    EXPECT_EQ(own, (std::map<std::string_view, std::string_view>{
                       {"plugin:dialog|open", "dialog:allow-open"},
                       {"plugin:window|hide", "core:window:allow-hide"},
                       {"plugin:window|start_dragging", "core:window:allow-start-dragging"},
                   }));
}

struct GrantCase {
    std::string window;
    std::string command;
    PageOrigin origin;
    GrantMode mode;
    bool allowed;
};

// Gives each parameter a readable name in gtest output; standard mode adds nothing to the name.
void PrintTo(const GrantCase& c, std::ostream* os) {
    *os << c.window << " " << c.command
        << (c.origin == PageOrigin::application ? " own-page" : " other-origin")
        << (c.mode == GrantMode::development ? " development" : "");
}

class GrantMatrix : public ::testing::TestWithParam<GrantCase> {};

TEST_P(GrantMatrix, DecidesWhetherTheWindowMayCall) {
    const GrantCase& c = GetParam();
    EXPECT_EQ(may_call(c.window, c.command, c.origin, c.mode), c.allowed);
}

// These short names keep each case row on a single line.
constexpr auto kOwn = PageOrigin::application;
constexpr auto kStd = GrantMode::standard;

// Rows that differ only in window label, letter case, a trailing space or origin show that labels
// and commands are matched exactly, and that "splash", "other" and the empty label are refused
// even granted commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrantMatrix,
    ::testing::ValuesIn(std::vector<GrantCase>{
        // Hiding, dragging and the double-click maximise are the only window changes a page may make.
        {"menubar", "plugin:window|hide", kOwn, kStd, true},
        {"main", "plugin:window|hide", kOwn, kStd, true},
        {"signin", "plugin:window|hide", kOwn, kStd, true},
        {"main", "plugin:window|start_dragging", kOwn, kStd, true},
        {"main", "plugin:window|internal_toggle_maximize", kOwn, kStd, true},
        {"main", "plugin:window|close", kOwn, kStd, false},
        {"menubar", "plugin:window|show", kOwn, kStd, false},
        {"signin", "plugin:window|set_size", kOwn, kStd, false},
        {"main", "plugin:window|set_position", kOwn, kStd, false},
        {"main", "plugin:window|destroy", kOwn, kStd, false},
        {"main", "plugin:window|scale_factor", kOwn, kStd, true},
        // Only the open dialog of the dialog group.
        {"main", "plugin:dialog|open", kOwn, kStd, true},
        {"main", "plugin:dialog|message", kOwn, kStd, false},
        {"main", "plugin:dialog|save", kOwn, kStd, false},
        {"main", "plugin:dialog|ask", kOwn, kStd, false},
        // Events from the granted windows only.
        {"main", "plugin:event|listen", kOwn, kStd, true},
        {"signin", "plugin:event|unlisten", kOwn, kStd, true},
        {"splash", "plugin:event|listen", kOwn, kStd, false},
        {"other", "plugin:event|listen", kOwn, kStd, false},
        {"Main", "plugin:event|listen", kOwn, kStd, false},
        {"", "plugin:event|listen", kOwn, kStd, false},
        // Exact names only.
        {"main", "plugin:event|Listen", kOwn, kStd, false},
        {"main", "plugin:event|listen ", kOwn, kStd, false},
        {"main", "plugin:event", kOwn, kStd, false},
        {"main", "plugin:", kOwn, kStd, false},
        // Pages of another origin get no framework command and no own command.
        {"main", "plugin:event|listen", PageOrigin::other, kStd, false},
        {"main", "workstation_list", PageOrigin::other, kStd, false},
        // Own commands are not governed by the grant: every window of the application may call them.
        {"main", "workstation_list", kOwn, kStd, true},
        {"menubar", "workstation_list", kOwn, kStd, true},
        {"signin", "workstation_list", kOwn, kStd, true},
        {"main", "no_such_command", kOwn, kStd, true},
        // Held back: reading an image by path never; the web inspector in the development kind only.
        {"main", "plugin:image|from_path", kOwn, kStd, false},
        {"main", "plugin:image|from_path", kOwn, GrantMode::development, false},
        {"main", "plugin:image|from_bytes", kOwn, kStd, true},
        {"main", "plugin:webview|internal_toggle_devtools", kOwn, kStd, false},
        {"main", "plugin:webview|internal_toggle_devtools", kOwn, GrantMode::development, true},
        {"splash", "plugin:webview|internal_toggle_devtools", kOwn, GrantMode::development, false},
    }));

// In standard mode, each entry must be allowed in every window of kGrantedWindows exactly when its
// availability is granted, and otherwise refused.
TEST(GrantMatrix, EveryTableEntryIsAllowedInEachGrantedWindowUnlessHeldBack) {
    for (const auto& entry : grant_table()) {
        for (const auto window : kGrantedWindows) {
            const bool expected = entry.availability == Availability::granted;
            EXPECT_EQ(may_call(window, entry.command, PageOrigin::application, GrantMode::standard), expected)
                << window << " " << entry.command;
        }
        // Development mode lets internal_toggle_devtools through for "main", yet "splash" must
        // still be refused every entry of the table.
        EXPECT_FALSE(may_call("splash", entry.command, PageOrigin::application, GrantMode::development))
            << entry.command;
    }
}

}  // namespace
}  // namespace travik::config
