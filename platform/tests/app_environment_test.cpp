/*
 * Table-driven tests of how environment snapshots set the smoke flags, the app environment, and
 * the user-data profile name. Each row holds a label, the inputs with nullopt meaning unset, and
 * the expected result. The label becomes the test name, so labels must be unique identifiers. For
 * the warning cases the tests rebuild the full warning text and compare it exactly.
 */
#include "travik/platform/app_environment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

#include "travik/platform/user_data_profile.h"

namespace travik::platform {
namespace {

// HOME is always present, so the named variable is the one under test; nullopt leaves it unset,
// which differs from setting it to "".
EnvironmentSnapshot with(std::string_view name, std::optional<std::string> value) {
    EnvironmentSnapshot snapshot{{"HOME", "/home/ana"}};
    if (value)
        snapshot.emplace(std::string(name), *value);
    return snapshot;
}

struct SmokeCase {
    const char* label;
    std::optional<std::string> smoke;
    std::optional<std::string> scope;
    bool smoke_run;
    SmokeScope expected_scope;

    // Lets a failing case show its label instead of raw bytes.
    friend void PrintTo(const SmokeCase& c, std::ostream* os) { *os << c.label; }
};

class SmokeFlags : public testing::TestWithParam<SmokeCase> {};

TEST_P(SmokeFlags, AreReadExactlyWithoutTrimming) {
    const auto& c = GetParam();
    EnvironmentSnapshot snapshot;
    if (c.smoke)
        snapshot.emplace("TRAVIK_SMOKE", *c.smoke);
    if (c.scope)
        snapshot.emplace("TRAVIK_SMOKE_SCOPE", *c.scope);
    EXPECT_EQ(is_smoke_run(snapshot), c.smoke_run);
    EXPECT_EQ(smoke_scope(snapshot), c.expected_scope);
}

// Only an exact "1" enables a smoke run, and the scope must match exactly with no trimming or case
// folding. The scope is read even when smoke is off, as scope_without_smoke shows.
INSTANTIATE_TEST_SUITE_P(Cases, SmokeFlags,
                         testing::ValuesIn(std::vector<SmokeCase>{
                             {"absent", std::nullopt, std::nullopt, false, SmokeScope::Full},
                             {"one", "1", "resources", true, SmokeScope::Resources},
                             {"gate", "1", "gate", true, SmokeScope::Gate},
                             {"true_is_not_one", "true", "Gate", false, SmokeScope::Full},
                             {"zero_one", "01", " gate", false, SmokeScope::Full},
                             {"leading_blank", " 1", "gate ", false, SmokeScope::Full},
                             {"scope_without_smoke", std::nullopt, "gate", false, SmokeScope::Gate},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// override_value is TRAVIK_APP_ENVIRONMENT, identifier is the bundle identifier, and warns says
// whether a warning is expected.
struct KindCase {
    const char* label;
    std::optional<std::string> override_value;
    std::optional<std::string> identifier;
    std::optional<std::string> hint;
    AppEnvironment environment;
    AppEnvironmentSource source;
    bool warns;

    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }
};

class EnvironmentKind : public testing::TestWithParam<KindCase> {};

TEST_P(EnvironmentKind, ComesFromOverrideIdentifierOrDefault) {
    const auto& c = GetParam();
    const auto resolution =
        resolve_environment_kind(with("TRAVIK_APP_ENVIRONMENT", c.override_value), c.identifier, c.hint);
    EXPECT_EQ(resolution.environment, c.environment);
    // Streaming the source's name shows which source was chosen when the check fails.
    EXPECT_EQ(resolution.source, c.source) << name(resolution.source);
    // ASSERT stops the test before the warning is dereferenced when it is absent.
    ASSERT_EQ(resolution.warning.has_value(), c.warns);
    if (c.warns) {
        EXPECT_EQ(*resolution.warning,
                  "TRAVIK_APP_ENVIRONMENT=\"" + *c.override_value +
                      "\" names no environment; using the build's own environment instead. It must be one of "
                      "development, release, production.");
    }
}

// A std::string copy so that suffixes can be appended to it in the table.
const std::string kProduction(kProductionBundleIdentifier);

// Precedence: a valid override wins, matched after trimming but case-sensitively. An invalid one
// warns and falls through to the bundle identifier, then to a non-empty hint (DevelopmentDefault),
// then to ProductionDefault. For example, "Release" is refused, so the ".dev" identifier decides
// Development with a warning. Identifiers are trimmed, and ".beta" counts as unknown.
INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentKind,
                         testing::ValuesIn(std::vector<KindCase>{
                             {"override_release_trimmed", " release\t", kProduction, std::nullopt,
                              AppEnvironment::Release, AppEnvironmentSource::Environment, false},
                             {"override_development", "development", std::nullopt, std::nullopt,
                              AppEnvironment::Development, AppEnvironmentSource::Environment, false},
                             {"override_capital_warns", "Release", kProduction + ".dev", std::nullopt,
                              AppEnvironment::Development, AppEnvironmentSource::BundleIdentifier, true},
                             {"override_empty_warns", "", std::nullopt, std::nullopt,
                              AppEnvironment::Production, AppEnvironmentSource::ProductionDefault, true},
                             {"override_blank_warns", "   ", std::nullopt, "yes", AppEnvironment::Development,
                              AppEnvironmentSource::DevelopmentDefault, true},
                             {"identifier_production", std::nullopt, " " + kProduction + " ", std::nullopt,
                              AppEnvironment::Production, AppEnvironmentSource::BundleIdentifier, false},
                             {"identifier_release", std::nullopt, kProduction + ".release", std::nullopt,
                              AppEnvironment::Release, AppEnvironmentSource::BundleIdentifier, false},
                             {"identifier_dev", std::nullopt, kProduction + ".dev", "yes",
                              AppEnvironment::Development, AppEnvironmentSource::BundleIdentifier, false},
                             {"unknown_identifier_with_hint", std::nullopt, "org.example.other", "yes",
                              AppEnvironment::Development, AppEnvironmentSource::DevelopmentDefault, false},
                             {"empty_hint_is_no_hint", std::nullopt, kProduction + ".beta", "",
                              AppEnvironment::Production, AppEnvironmentSource::ProductionDefault, false},
                             {"nothing", std::nullopt, std::nullopt, std::nullopt, AppEnvironment::Production,
                              AppEnvironmentSource::ProductionDefault, false},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(EnvironmentKind, NamesAndTitles) {
    EXPECT_EQ(name(AppEnvironment::Development), "development");
    EXPECT_EQ(name(AppEnvironment::Release), "release");
    EXPECT_EQ(name(AppEnvironment::Production), "production");
    // Only non-production kinds get a suffix after an em dash.
    EXPECT_EQ(window_title(AppEnvironment::Development), "Oxlen \u2014 Dev");
    EXPECT_EQ(window_title(AppEnvironment::Release), "Oxlen \u2014 Release");
    EXPECT_EQ(window_title(AppEnvironment::Production), "Oxlen");
}

struct ProfileCase {
    const char* label;
    std::optional<std::string> value;
    AppEnvironment environment;
    std::string expected_name;
    UserDataProfileSource source;
    // Present only for cases whose warning is expected, matching the reason text
    // user_data_profile.cpp produces.
    std::optional<std::string> reason;  // the reason inside the warning, when one is expected

    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.label; }
};

class ProfileName : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileName, IsAPlainDirectoryNameOrTheKindsDefault) {
    const auto& c = GetParam();
    const auto profile = resolve_profile(with("TRAVIK_USER_DATA_DIR", c.value), c.environment);
    EXPECT_EQ(profile.name, c.expected_name);
    EXPECT_EQ(profile.source, c.source);
    // ASSERT stops the test before the warning is dereferenced when no warning was produced.
    ASSERT_EQ(profile.warning.has_value(), c.reason.has_value());
    if (c.reason) {
        EXPECT_EQ(*profile.warning,
                  "TRAVIK_USER_DATA_DIR=\"" + *c.value + "\" " + *c.reason +
                      "; using the default profile instead. It must be a single directory name "
                      "matching /^[A-Za-z0-9._-]+$/, never a path.");
    }
}

// Must equal the reason text in user_data_profile.cpp character for character.
const std::string kNotPlain =
    "is not a plain directory name (a path separator, \"..\", a space or a control character)";

// An unset variable gives each kind's default with no warning. Values are trimmed before checking,
// so "  team-a \n" is accepted while " .. " is refused. A blank value trims to empty, and any
// separator, inner space, non-ASCII or control byte is refused as not plain.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileName,
                         testing::ValuesIn(std::vector<ProfileCase>{
                             {"absent_development", std::nullopt, AppEnvironment::Development,
                              "travik-oru-dev", UserDataProfileSource::AppEnvironment, std::nullopt},
                             {"absent_release", std::nullopt, AppEnvironment::Release, "travik-oru-release",
                              UserDataProfileSource::AppEnvironment, std::nullopt},
                             {"absent_production", std::nullopt, AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, std::nullopt},
                             {"trimmed", "  team-a \n", AppEnvironment::Production, "team-a",
                              UserDataProfileSource::Environment, std::nullopt},
                             {"three_dots", "...", AppEnvironment::Production, "...",
                              UserDataProfileSource::Environment, std::nullopt},
                             {"hidden", ".hidden_1", AppEnvironment::Production, ".hidden_1",
                              UserDataProfileSource::Environment, std::nullopt},
                             {"empty", "", AppEnvironment::Release, "travik-oru-release",
                              UserDataProfileSource::AppEnvironment, "is empty"},
                             {"blank", " \t", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, "is empty"},
                             {"dot", ".", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, "is a relative directory reference"},
                             {"dot_dot", " .. ", AppEnvironment::Development, "travik-oru-dev",
                              UserDataProfileSource::AppEnvironment, "is a relative directory reference"},
                             {"path", "work/a", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, kNotPlain},
                             {"absolute", "/tmp/x", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, kNotPlain},
                             {"inner_space", "team a", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, kNotPlain},
                             {"non_ascii", "perfil\u00e9", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, kNotPlain},
                             {"control", "a\x01", AppEnvironment::Production, "travik-oru",
                              UserDataProfileSource::AppEnvironment, kNotPlain},
                         }),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace travik::platform
