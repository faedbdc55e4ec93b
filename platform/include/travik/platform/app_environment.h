// Who this process is: a smoke run or not (and of which scope), and which environment kind it runs as.
//
// The kind comes from `TRAVIK_APP_ENVIRONMENT` when that names a kind, else from the application's bundle
// identifier, else from a development hint, else it is production. A bad override never stops the start: it
// yields a warning and the identifier rule decides.
//
// Thread safety: pure functions over the environment snapshot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "travik/platform/environment_snapshot.h"

namespace travik::platform {

// The application's production bundle identifier. The manifest declares it (or its ".release" or ".dev"
// form, for builds of those kinds); the identifier rule below recognises exactly these three texts.
inline constexpr std::string_view kProductionBundleIdentifier = "com.travik.oxlen";

enum class AppEnvironment { Development, Release, Production };

enum class AppEnvironmentSource { Environment, BundleIdentifier, DevelopmentDefault, ProductionDefault };

enum class SmokeScope { Full, Resources, Gate };

// "development", "release", "production": the names used in log lines and on the wire.
std::string_view name(AppEnvironment environment);
// "Environment", "BundleIdentifier", "DevelopmentDefault", "ProductionDefault".
std::string_view name(AppEnvironmentSource source);
// "Full", "Resources", "Gate".
std::string_view name(SmokeScope scope);

// The product name with the kind's suffix: "Oxlen — Dev", "Oxlen — Release", "Oxlen".
std::string_view window_title(AppEnvironment environment);

struct AppEnvironmentInput {
    std::optional<std::string> override_value;  // the raw value of TRAVIK_APP_ENVIRONMENT
    std::optional<std::string> identifier;      // the bundle identifier from the manifest
    std::optional<std::string> development_hint;
};

struct AppEnvironmentResolution {
    AppEnvironment environment;
    AppEnvironmentSource source;
    std::optional<std::string> warning;  // the caller writes it as "[environment] {}"

    friend bool operator==(const AppEnvironmentResolution&, const AppEnvironmentResolution&) = default;
};

// True exactly when TRAVIK_SMOKE holds the single character "1".
bool is_smoke_run(const EnvironmentSnapshot& snapshot);

// TRAVIK_SMOKE_SCOPE "resources" or "gate" (exact, case-sensitive); anything else is Full.
SmokeScope smoke_scope(const EnvironmentSnapshot& snapshot);

// The override when it names a kind (trimmed, case-sensitive); otherwise the identifier rule, with a
// warning when an override was present but named no kind.
AppEnvironmentResolution resolve_environment_kind(const EnvironmentSnapshot& snapshot,
                                                  std::optional<std::string_view> identifier,
                                                  std::optional<std::string_view> development_hint);

// The identifier rule alone; the override field of the input is not read and no warning is produced.
AppEnvironmentResolution environment_without_override(const AppEnvironmentInput& input);

}  // namespace travik::platform
