// The desktop's colour scheme as the quota item follows it, on a virtual display (GTK's settings) and a
// private session bus (the test runs under dbus-run-session) with a stand-in settings portal.
#include "travik/tray/desktop_theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "test_bus_service.h"
#include "test_watcher.h"

namespace travik::tray {
namespace {

using testing_support::FakeSettingsPortal;
using testing_support::spin_until;

class DesktopThemeTest : public ::testing::Test {
  protected:
    // gtk_init_check returns false when GTK cannot initialise, which fails the suite's setup
    // instead of every test.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    // Writes the property on the default GtkSettings; DesktopTheme is expected to notice this
    // change.
    void prefer_dark_in_gtk(bool dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    }
};

// No FakeSettingsPortal is created here, so GTK's preference alone decides the theme.
TEST_F(DesktopThemeTest, WithoutAPortalGtksPreferenceDecidesAndItsChangesAreAnnounced) {
    prefer_dark_in_gtk(false);
    int changes = 0;
    DesktopTheme theme([&] { ++changes; });
    EXPECT_EQ(theme.current(), Theme::Light);

    // The change is checked without spinning, so the GTK notification reaches the callback
    // synchronously.
    prefer_dark_in_gtk(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme.current(), Theme::Dark);
    // Setting the same preference again is no change.
    prefer_dark_in_gtk(true);
    EXPECT_EQ(changes, 1);
}

// In these cases scheme 1 yields Dark, 2 yields Light and 0 leaves the choice to gtk_prefers_dark.
struct PortalCase {
    const char* name;
    std::uint32_t scheme;
    bool gtk_prefers_dark;
    Theme theme;
};

void PrintTo(const PortalCase& c, std::ostream* os) {
    *os << c.name;
}

class PortalAnswers : public DesktopThemeTest, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalAnswers, APreferenceOverridesGtkAndNoPreferenceLeavesItToGtk) {
    prefer_dark_in_gtk(GetParam().gtk_prefers_dark);
    FakeSettingsPortal portal(GetParam().scheme);
    DesktopTheme theme([] {});
    // The portal answers over the bus asynchronously, so the test spins until the portal has been
    // read and the theme matches.
    ASSERT_TRUE(spin_until([&] { return portal.reads() > 0 && theme.current() == GetParam().theme; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalAnswers,
                         ::testing::ValuesIn(std::vector<PortalCase>{
                             {"PrefersDarkOverGtkLight", 1, false, Theme::Dark},
                             {"PrefersLightOverGtkDark", 2, true, Theme::Light},
                             {"NoPreferenceLeavesGtkDark", 0, true, Theme::Dark},
                             {"NoPreferenceLeavesGtkLight", 0, false, Theme::Light},
                         }),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DesktopThemeTest, APortalChangeIsAnnouncedOnce) {
    prefer_dark_in_gtk(false);
    FakeSettingsPortal portal(2);
    int changes = 0;
    DesktopTheme theme([&] { ++changes; });
    // Waiting for the read first ensures that the changes count below is checked after the
    // portal's answer was handled.
    ASSERT_TRUE(spin_until([&] { return portal.reads() > 0; }));
    ASSERT_TRUE(spin_until([&] { return theme.current() == Theme::Light; }));
    // The portal's 2 (light) matches GTK's light preference, so no change may be announced.
    EXPECT_EQ(changes, 0) << "the portal agreed with GTK";

    portal.set_color_scheme(1);
    ASSERT_TRUE(spin_until([&] { return changes == 1; }));
    EXPECT_EQ(theme.current(), Theme::Dark);
    // "No preference" hands the decision back to GTK.
    portal.set_color_scheme(0);
    // With no portal preference, GTK's light setting decides again, which is one more change.
    ASSERT_TRUE(spin_until([&] { return changes == 2; }));
    EXPECT_EQ(theme.current(), Theme::Light);
}

}  // namespace
}  // namespace travik::tray
