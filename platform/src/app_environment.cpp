/*
 * Turns the build's environment kind into the names, titles and flags that boot uses, and decides
 * what that kind is. resolve_environment_kind lets a recognised TRAVIK_APP_ENVIRONMENT value
 * decide first. Otherwise environment_without_override tries the bundle identifier, then a
 * non-empty development hint, and settles on production. An override that names no kind falls back
 * the same way, and the result carries a warning for the caller to report.
 */
#include "travik/platform/app_environment.h"

#include <fmt/format.h>

#include "travik/base/utf8.h"

namespace travik::platform {

// Each name function ends with a return after its switch, so a value outside the enumerators still
// maps to a name; for environments and sources that is the production one.
std::string_view name(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::Development:
            return "development";
        case AppEnvironment::Release:
            return "release";
        case AppEnvironment::Production:
            return "production";
    }
    return "production";
}

std::string_view name(AppEnvironmentSource source) {
    switch (source) {
        case AppEnvironmentSource::Environment:
            return "Environment";
        case AppEnvironmentSource::BundleIdentifier:
            return "BundleIdentifier";
        case AppEnvironmentSource::DevelopmentDefault:
            return "DevelopmentDefault";
        case AppEnvironmentSource::ProductionDefault:
            return "ProductionDefault";
    }
    return "ProductionDefault";
}

std::string_view name(SmokeScope scope) {
    switch (scope) {
        case SmokeScope::Full:
            return "Full";
        case SmokeScope::Resources:
            return "Resources";
        case SmokeScope::Gate:
            return "Gate";
    }
    return "Full";
}

std::string_view window_title(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::Development:
            return "Oxlen \u2014 Dev";
        case AppEnvironment::Release:
            return "Oxlen \u2014 Release";
        case AppEnvironment::Production:
            return "Oxlen";
    }
    return "Oxlen";
}

// Only the exact text "1" counts; "true", " 1" or an unset variable all mean no smoke run.
bool is_smoke_run(const EnvironmentSnapshot& snapshot) {
    return variable(snapshot, "TRAVIK_SMOKE") == "1";
}

// Matching is exact and case-sensitive, so an unset, empty or unknown value such as "Gate" gives
// Full.
SmokeScope smoke_scope(const EnvironmentSnapshot& snapshot) {
    const auto value = variable(snapshot, "TRAVIK_SMOKE_SCOPE");
    if (value == "resources")
        return SmokeScope::Resources;
    if (value == "gate")
        return SmokeScope::Gate;
    return SmokeScope::Full;
}

AppEnvironmentResolution environment_without_override(const AppEnvironmentInput& input) {
    if (input.identifier) {
        // The identifier is trimmed, then compared with the production identifier and its
        // ".release" and ".dev" forms. Any other identifier falls through to the development hint
        // as though none were given.
        const std::string_view identifier = trim_white_space(*input.identifier);
        if (identifier == kProductionBundleIdentifier)
            return {AppEnvironment::Production, AppEnvironmentSource::BundleIdentifier, std::nullopt};
        if (identifier == fmt::format("{}.release", kProductionBundleIdentifier))
            return {AppEnvironment::Release, AppEnvironmentSource::BundleIdentifier, std::nullopt};
        if (identifier == fmt::format("{}.dev", kProductionBundleIdentifier))
            return {AppEnvironment::Development, AppEnvironmentSource::BundleIdentifier, std::nullopt};
    }
    // A hint that is present but empty counts as absent.
    if (input.development_hint && !input.development_hint->empty())
        return {AppEnvironment::Development, AppEnvironmentSource::DevelopmentDefault, std::nullopt};
    return {AppEnvironment::Production, AppEnvironmentSource::ProductionDefault, std::nullopt};
}

AppEnvironmentResolution resolve_environment_kind(const EnvironmentSnapshot& snapshot,
                                                  std::optional<std::string_view> identifier,
                                                  std::optional<std::string_view> development_hint) {
    AppEnvironmentInput input;
    if (identifier)
        input.identifier = std::string(*identifier);
    if (development_hint)
        input.development_hint = std::string(*development_hint);

    const auto raw = variable(snapshot, "TRAVIK_APP_ENVIRONMENT");
    if (!raw)
        return environment_without_override(input);

    // The override is trimmed but compared case-sensitively: " release " gives Release from
    // Environment, while "Release" or an empty value matches nothing and lands in the fallback
    // below.
    const std::string_view wanted = trim_white_space(*raw);
    for (auto kind : {AppEnvironment::Development, AppEnvironment::Release, AppEnvironment::Production}) {
        if (wanted == name(kind))
            return {kind, AppEnvironmentSource::Environment, std::nullopt};
    }
    auto resolution = environment_without_override(input);
    // The warning quotes the value as it was set, untrimmed.
    resolution.warning = fmt::format(
        "TRAVIK_APP_ENVIRONMENT=\"{}\" names no environment; using the build's own environment instead. It "
        "must be one of development, release, production.",
        *raw);
    return resolution;
}

}  // namespace travik::platform
