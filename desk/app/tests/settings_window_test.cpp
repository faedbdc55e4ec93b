// The settings inside travik-desk's own window, on a virtual display, driven the way a user drives them: the
// title bar's settings menu opens each section, each section's page asks the stand-in core for its settings
// through the bridge and shows them, a link to a vendor's page opens in the desktop's browser, and choosing
// a theme on the appearance page changes the window's colours at once. A picture of every section is saved
// under the build folder.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desk_process.h"
#include "page_driver.h"
#include "screenshot.h"
#include "work_window.h"
#include "workstation_page.h"
#include "x_input.h"
#include "x_windows.h"

namespace travik::app {
namespace {

using nlohmann::json;
using testing::DeskEnvironment;
using testing::DeskProcess;
using testing::kSidebarWidth;
using testing::kTitleBarHeight;
using testing::kWorkHeight;
using testing::kWorkWidth;
using testing::PageDriver;
using testing::Rgb;
using testing::Screenshot;
using testing::XDisplay;
using testing::XInput;

// The avatar button: the title bar's last control, 30 px wide, 12 px from the window's right edge; the
// settings menu's gear, as wide, 4 px before it.
constexpr int kAvatarX = kWorkWidth - 12 - 15;
constexpr int kAvatarY = kTitleBarHeight / 2;
constexpr int kGearX = kAvatarX - 30 - 4;
constexpr int kGearY = kAvatarY;
// The section list sits at the start of the content area; its open button carries a bar on its start edge.
constexpr int kListLeft = kSidebarWidth;
constexpr int kListRight = kSidebarWidth + 80;

// The title bar's and the sidebar's colours in each theme (their oklch tokens in sRGB).
struct ThemeColours {
    const char* theme;
    Rgb title_bar;
    Rgb sidebar;
};
constexpr ThemeColours kThemes[] = {
    {"dark", {12, 13, 17}, {11, 12, 16}},
    {"light", {233, 235, 239}, {255, 255, 255}},
};
// The accent of each theme, which marks the open section in the list.
constexpr Rgb kAccents[] = {{239, 165, 85}, {190, 114, 0}};

// The theme the window's frame is painted in, or none while it shows something else.
std::optional<std::string> frame_theme(const Screenshot& shot) {
    if (shot.width() != kWorkWidth || shot.height() != kWorkHeight)
        return std::nullopt;
    const auto [title_bar, title_share] =
        shot.dominant(kSidebarWidth + 60, 6, kWorkWidth - 200, kTitleBarHeight - 8);
    const auto [sidebar, sidebar_share] =
        shot.dominant(4, kTitleBarHeight + 12, kSidebarWidth - 12, kWorkHeight - 12);
    for (const auto& theme : kThemes) {
        if (title_bar.near(theme.title_bar, 1) && title_share > 0.8 && sidebar.near(theme.sidebar, 1) &&
            sidebar_share > 0.5)
            return theme.theme;
    }
    return std::nullopt;
}

// Where the open section's marker is: the accent bar on the start edge of its button in the section list
// (its column and the middle of the bar).
std::optional<std::pair<int, int>> open_section_marker(const Screenshot& shot) {
    const auto accent = [&](int x, int y) {
        for (const auto& colour : kAccents) {
            if (shot.at(x, y).near(colour, 14))
                return true;
        }
        return false;
    };
    // The bar is a short unbroken run of accent pixels, as tall as a button less its insets and 2 px wide
    // (an accent button of a page is wider).
    for (int x = kListLeft; x < kListRight; ++x) {
        int run = 0;
        for (int y = kTitleBarHeight; y <= kWorkHeight; ++y) {
            if (y < kWorkHeight && accent(x, y)) {
                ++run;
                continue;
            }
            const int middle = y - 1 - run / 2;
            if (run >= 10 && run <= 40 && accent(x + 1, middle) && !accent(x + 2, middle) &&
                !accent(x - 1, middle))
                return std::pair{x, middle};
            run = 0;
        }
    }
    return std::nullopt;
}

// Whether two pictures differ, looking at every other pixel.
bool differ(const Screenshot& a, const Screenshot& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return true;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            if (a.at(x, y).key() != b.at(x, y).key())
                return true;
        }
    }
    return false;
}

// A picture of the window once it has stayed the same for a while: the page has drawn what it has, and its
// colour transitions (140 ms) have ended.
std::optional<Screenshot> settled_shot(unsigned long window) {
    constexpr auto kQuiet = std::chrono::milliseconds(400);
    std::optional<Screenshot> last;
    auto since = std::chrono::steady_clock::now();
    testing::eventually([&] {
        auto shot = Screenshot::of(window);
        if (!shot)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!last || differ(*last, *shot))
            since = now;
        last = std::move(shot);
        return now - since >= kQuiet;
    });
    return last;
}

// The channels of the page's commands, with whether the core answered each, from the request `since` on.
struct Invokes {
    std::set<std::string> answered;
    std::set<std::string> refused;
    std::size_t count = 0;
};

Invokes invokes_since(const DeskEnvironment& environment, std::size_t since) {
    Invokes out;
    const auto requests = testing::requests_to_core(environment.record_path(), "ipc.invoke");
    const auto answers = testing::answered_ok(environment);
    out.count = requests.size();
    for (std::size_t i = since; i < requests.size(); ++i) {
        const auto found = answers.find(requests[i]["id"].get<long>());
        if (found == answers.end())
            continue;
        (found->second ? out.answered : out.refused)
            .insert(requests[i]["params"]["channel"].get<std::string>());
    }
    return out;
}

struct Section {
    const char* key;
    // The channels the section's page reads when it opens.
    std::vector<std::string> channels;
};

const std::vector<Section> kMenuSections = {
    {"model-leaderboard",
     {"leaderboard:categories", "image:cli-statuses", "cli:validate", "settings:get-allowed-models",
      "development-profile:read-default", "custom-profile-models:read"}},
    {"cli-config",
     {"cli:validate", "cli:get-default", "settings:get-enabled-clis", "settings:get-orchestrator-model",
      "settings:get-autonomous-mode", "settings:get-inherit-user-cli-config", "quota:qwen-console-login"}},
    {"skills", {"skills:list"}},
    {"mcps", {"mcps:list", "mcps:credentials", "mcp-oauth:list-states"}},
    {"media",
     {"openrouter:key-state", "openrouter:list-models", "openrouter:get-selection", "image:cli-statuses"}},
    {"voice", {"voice:get-settings"}},
    {"appearance", {"settings:get-quota-menu-bar-visible"}},
};

void save(const Screenshot& shot, const std::string& name) {
    const auto picture = std::filesystem::path(TRAVIK_SCREENSHOT_DIR) / fmt::format("settings-{}.png", name);
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(shot.save_png(picture));
    std::printf("[settings] %s\n", picture.c_str());
    std::fflush(stdout);
}

// The Qwen section's link to the CLI vendor's issue: its underline is a run of the light theme's accent text
// colour. Answers where to click (just above the underline), once the wheel has scrolled it into view.
std::optional<std::pair<int, int>> issue_link(const Screenshot& shot) {
    constexpr Rgb kLinkLight{151, 78, 0};
    for (int y = kTitleBarHeight; y < shot.height(); ++y) {
        int run = 0;
        for (int x = kSidebarWidth + 240; x < shot.width(); ++x) {
            run = shot.at(x, y).near(kLinkLight, 6) ? run + 1 : 0;
            if (run >= 60)
                return std::pair{x - run / 2, y - 6};
        }
    }
    return std::nullopt;
}

// Follows that link the way a user does and sees it reach the desktop's default browser (a script that
// keeps the link it was given), with no window of the application opened for it.
void follow_issue_link(const DeskEnvironment& environment, const DeskProcess& desk, XDisplay& x,
                       XInput& input, unsigned long window) {
    const auto opened = environment.folder() / "browser-opened.txt";
    // On a loaded machine the page can still move between the shot and the click, so a click that opened
    // nothing is tried again from a new shot (a click that landed opens the browser within seconds).
    for (int click = 0; click < 3 && !std::filesystem::exists(opened); ++click) {
        // The wheel goes down the section first, then back up, for a page that an earlier attempt left
        // scrolled past the link; the pointer then rests on the empty sidebar, so that no link shows its
        // hover colour in the shot.
        std::optional<std::pair<int, int>> link;
        for (int turn = 0; turn < 90 && !link; ++turn) {
            auto shot = settled_shot(window);
            ASSERT_TRUE(shot.has_value());
            ASSERT_EQ(frame_theme(*shot), "light") << "the link's colour is that of the light theme";
            link = issue_link(*shot);
            if (!link) {
                input.scroll(window, kWorkWidth - 300, kWorkHeight / 2, turn < 30 ? 3 : -3);
                input.hover(window, kSidebarWidth / 2, kWorkHeight / 2 + 100);
            }
        }
        ASSERT_TRUE(link.has_value()) << "the Qwen section's link never came into view";
        input.click(window, link->first, link->second);
        testing::eventually([&] { return std::filesystem::exists(opened); });
    }
    ASSERT_TRUE(std::filesystem::exists(opened))
        << "the system's browser was not asked: " << desk.out() << desk.err();
    std::ifstream in(opened);
    const std::string url((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(url, "https://github.com/aliyun/bailian-cli/issues/190");
    EXPECT_TRUE(testing::eventually([&] {
        return desk.out().find(
                   "[renderer] the system's browser opened "
                   "https://github.com/aliyun/bailian-cli/issues/190\n") != std::string::npos;
    })) << desk.out();
    EXPECT_EQ(x.titled("Oxlen — Dev").size(), 1u) << "a window was opened for the link";
}

// The desktop's default browser of the run: a script that writes the link it was given to a file.
void install_test_browser(const DeskEnvironment& environment) {
    const auto folder = environment.folder();
    const auto opened = folder / "browser-opened.txt";
    const auto script = folder / "browser.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part' && mv '" << opened.string()
            << ".part' '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(folder / "data" / "applications");
    {
        std::ofstream out(folder / "data" / "applications" / "test-browser.desktop");
        out << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;\n";
    }
    std::ofstream out(folder / "config" / "mimeapps.list");
    out << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
}

// The page's view of the keyboard focus and the open section, read through the inspector: the test sends a
// key only to a page that shows it is ready for it, and waits for each key's effect before the next.
const std::string kMenu = "document.getElementById('shell-settings-menu')";
const std::string kFocus =
    "(() => { const e = document.activeElement; if (e === null || e === document.body) return 'nothing'; "
    "return (e.getAttribute('role') ?? e.tagName.toLowerCase()) + ' ' + "
    "JSON.stringify(e.textContent.trim()); })()";
const std::string kOpenSection = "document.querySelector('.settings-screen')?.dataset.section";

// A page expression: whether the focus is on the settings menu's item at `index` ("Abrir Configurações" is
// 0).
std::string menu_item_focused(std::size_t index) {
    return fmt::format(
        "[...({}?.querySelectorAll('[role=menuitem]') ?? [])].indexOf(document.activeElement) === {}", kMenu,
        index);
}

std::string section_open(const std::string& key) {
    return fmt::format("{} === 'settings-{}'", kOpenSection, key);
}

TEST(SettingsWindow, TheSettingsMenuOpensEverySectionFilledByTheCoreAndTheThemeChangesTheWindowLive) {
    XDisplay x;
    XInput input;
    ASSERT_TRUE(x.open());
    ASSERT_TRUE(input.open()) << "the X server offers no XTEST extension";
    DeskEnvironment environment;
    install_test_browser(environment);
    const int port = testing::serve_the_inspector(environment);
    ASSERT_GT(port, 0);
    DeskProcess desk(environment);
    PageDriver page(DeskEnvironment::node(), TRAVIK_PAGE_DRIVER_SCRIPT, port);
    ASSERT_TRUE(page.ready()) << "the page driver never found the work window's page: " << desk.out()
                              << desk.err();
    const auto focus = [&] { return page.evaluate(kFocus).value_or(json(page.last_error())).dump(); };

    ASSERT_TRUE(testing::eventually([&] { return testing::work_page_loaded(desk); }))
        << desk.out() << desk.err();
    std::optional<unsigned long> window;
    ASSERT_TRUE(testing::awaited(
        "the work frame on the screen",
        [&] {
            window = testing::development_work_window(x);
            auto shot = window ? Screenshot::of(*window) : std::nullopt;
            return shot && frame_theme(*shot);
        },
        [&] { return window ? "a window without the frame" : "no work window; " + desk.err(); }));

    // The avatar opens the first section, "Sua conta"; its button is marked in the list.
    input.click(*window, kAvatarX, kAvatarY);
    ASSERT_TRUE(page.wait_until(section_open("account"))) << page.last_error();
    std::optional<std::pair<int, int>> marker;
    ASSERT_TRUE(testing::eventually([&] {
        auto shot = Screenshot::of(*window);
        marker = shot ? open_section_marker(*shot) : std::nullopt;
        return marker.has_value();
    })) << "the open section's marker never showed";
    const int first_row = marker->second;
    int row_pitch = 0;

    // The settings menu: a click on the gear opens it, Tab moves onto its first item, "Abrir Configurações",
    // and the sections follow it in the list's order. Each key goes to the menu once it shows the focus where
    // the key before put it: keys travel through the window host to the page asynchronously, and a busy page
    // takes them up late.
    const auto open_menu = [&]() -> ::testing::AssertionResult {
        input.click(*window, kGearX, kGearY);
        if (!page.wait_until(kMenu + " !== null"))
            return ::testing::AssertionFailure()
                   << "the gear did not open the settings menu: " << page.last_error();
        input.press(XK_Tab);
        if (!page.wait_until(menu_item_focused(0)))
            return ::testing::AssertionFailure()
                   << "Tab did not reach \"Abrir Configurações\"; the focus is on " << focus();
        return ::testing::AssertionSuccess();
    };
    for (std::size_t index = 0; index < kMenuSections.size(); ++index) {
        const Section& section = kMenuSections[index];
        SCOPED_TRACE(section.key);
        const std::size_t before = invokes_since(environment, 0).count;
        ASSERT_TRUE(open_menu());
        for (std::size_t step = 1; step <= index + 1; ++step) {
            input.press(XK_Down);
            ASSERT_TRUE(page.wait_until(menu_item_focused(step)))
                << "Down " << step << " did not move the menu's focus there; the focus is on " << focus();
        }
        input.press(XK_Return);
        ASSERT_TRUE(page.wait_until(section_open(section.key))) << page.last_error();

        const int row = static_cast<int>(index) + 1;
        const bool marked = testing::eventually([&] {
            auto shot = Screenshot::of(*window);
            marker = shot ? open_section_marker(*shot) : std::nullopt;
            if (!marker)
                return false;
            if (row == 1)
                return marker->second > first_row + 10;
            return std::abs(marker->second - (first_row + row * row_pitch)) <= 3;
        });
        if (!marked) {
            if (auto shot = Screenshot::of(*window))
                save(*shot, fmt::format("{}-not-marked", section.key));
        }
        ASSERT_TRUE(marked) << section.key
                            << " is open but not marked in the list (the first row's marker at " << first_row
                            << ", now " << (marker ? std::to_string(marker->second) : "none")
                            << "): " << desk.err();
        if (row == 1)
            row_pitch = marker->second - first_row;

        Invokes invokes;
        const bool filled = testing::eventually([&] {
            invokes = invokes_since(environment, before);
            for (const auto& channel : section.channels) {
                if (!invokes.answered.contains(channel) && !invokes.refused.contains(channel))
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(filled) << section.key << " did not read all its settings";
        EXPECT_EQ(invokes.refused, std::set<std::string>{}) << section.key << ": the stand-in refused these";
        // The picture shows the section filled, once the page has taken its answers up.
        EXPECT_TRUE(page.wait_until("document.querySelector('.settings-panel .settings-loading') === null"))
            << page.last_error();
        const auto shot = settled_shot(*window);
        ASSERT_TRUE(shot.has_value());
        save(*shot, section.key);
        if (std::string(section.key) == "cli-config")
            follow_issue_link(environment, desk, x, input, *window);
    }

    // On the appearance page, the keyboard reaches the theme picker from the section list: a click on
    // "Voice" puts the list's starting point there, Tab moves to "Aparência" and Enter opens it, and Tab
    // then reaches the picker's chosen option. Home chooses "Escuro" and ArrowRight "Claro"; the window
    // follows each at once.
    const int voice_row = static_cast<int>(kMenuSections.size()) - 1;
    input.click(*window, marker->first + 60, first_row + voice_row * row_pitch);
    ASSERT_TRUE(page.wait_until(section_open("voice")))
        << "Voice did not open from the section list: " << page.last_error();
    input.press(XK_Tab);
    ASSERT_TRUE(page.wait_until("document.activeElement?.dataset.viewKey === 'settings-appearance'"))
        << "Tab did not reach \"Aparência\" in the section list; the focus is on " << focus();
    const std::size_t before_appearance = invokes_since(environment, 0).count;
    input.press(XK_Return);
    ASSERT_TRUE(page.wait_until(section_open("appearance"))) << page.last_error();
    ASSERT_TRUE(testing::eventually([&] {
        return invokes_since(environment, before_appearance)
            .answered.contains("settings:get-quota-menu-bar-visible");
    })) << "the appearance page did not read its settings";
    input.press(XK_Tab);
    ASSERT_TRUE(page.wait_until("document.activeElement?.dataset.themeOption !== undefined"))
        << "Tab did not reach the theme picker; the focus is on " << focus();
    std::string theme;
    const auto theme_shown = [&] {
        auto shot = Screenshot::of(*window);
        theme = (shot ? frame_theme(*shot) : std::nullopt).value_or("neither theme");
        return theme;
    };
    input.press(XK_Home);
    ASSERT_TRUE(testing::awaited(
        "the window in the dark theme", [&] { return theme_shown() == "dark"; },
        [&] { return theme + ", the focus on " + focus(); }));
    save(*settled_shot(*window), "appearance-dark");
    input.press(XK_Right);
    ASSERT_TRUE(testing::awaited(
        "the window in the light theme", [&] { return theme_shown() == "light"; },
        [&] { return theme + ", the focus on " + focus(); }));
    save(*settled_shot(*window), "appearance-light");

    EXPECT_EQ(desk.err_lines("[renderer-"), std::vector<std::string>{}) << desk.err();
    testing::end_the_program(desk);
}

}  // namespace
}  // namespace travik::app
