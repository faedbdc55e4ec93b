/*
 * Finds where the application's resources and tools live and which Node interpreter runs its
 * sidecar core, and turns failures into log lines and user-facing messages. The layout is either
 * an installed one, recognised from the executable's folder, or the development tree whose paths
 * the build supplies as macros. The runtime is chosen in a fixed order: an override variable, then
 * the runtime beside the executable, then, for development runs only, the first node on the
 * login-shell PATH. Every choice is run once with "-p process.version" and accepted only when its
 * major version is high enough.
 */
#include "travik/platform/runtime_target.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "child_process.h"
#include "travik/base/quoted.h"
#include "travik/base/system_error.h"
#include "travik/base/utf8.h"
#include "travik/base/wait_status.h"
#include "travik/platform/login_shell_environment.h"

#ifndef TRAVIK_DEVELOPMENT_ROOT
#error "the build must define TRAVIK_DEVELOPMENT_ROOT, the folder that holds the desktop application's source"
#endif
#ifndef TRAVIK_DEVELOPMENT_TOOL_FOLDER
#error "the build must define TRAVIK_DEVELOPMENT_TOOL_FOLDER, the build tree's tool folder"
#endif

namespace travik::platform {
namespace {

namespace fs = std::filesystem;

// stat follows symlinks, so a link to a folder counts as a folder.
bool is_existing_directory(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string text_of(const fs::path& path) {
    return decode_utf8_lossy(path.native());
}

// The major version in "v24.1.0" (text after "v" up to the first "."; an optional "+" is accepted).
std::optional<std::uint32_t> major_version(std::string_view version) {
    // Examples: "v24.1.0", "v+24.1" and "v24" give 24. "24.1.0", "v", "v.1" and "v24a.0" give
    // nothing.
    if (version.empty() || version.front() != 'v')
        return std::nullopt;
    std::string_view major = version.substr(1);
    major = major.substr(0, major.find('.'));
    if (!major.empty() && major.front() == '+')
        major.remove_prefix(1);
    if (major.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    // from_chars must consume the whole text and fit in 32 bits, so an overlong number is
    // rejected.
    const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
    if (error != std::errc() || end != major.data() + major.size())
        return std::nullopt;
    return value;
}

// Combines several lambdas into one visitor for std::visit. The deduction guide below lets
// Overloaded{...} be written without template arguments.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

fs::path current_executable_path() {
    std::error_code error;
    // Reads the Linux /proc link to the running executable. On failure, the bare name is returned;
    // it has no parent folder, so no layout check treats it as installed.
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return "travik-desk";
    return path;
}

std::optional<fs::path> resolve_application_layout(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    const fs::path above = folder.parent_path();
    // A bundle path .../Contents/MacOS/exe maps to .../Contents/Resources without checking that
    // the folder exists.
    if (folder.filename() == "MacOS" && above.filename() == "Contents")
        return above / "Resources";
    // An installed layout is recognised by its resources folder, since a folder named "bin" alone says
    // little: a copy of the program in ~/bin must not count as an installation.
    if (folder.filename() == "bin" && folder.has_parent_path()) {
        // For example, /usr/bin/travik-desk gives /usr/share/travik-desk, but only when that
        // folder exists.
        fs::path resources = above / "share" / "travik-desk";
        if (is_existing_directory(resources))
            return resources;
    }
    return std::nullopt;
}

const fs::path& development_root() {
    static const fs::path root = [] {
        // Appending "desk" and taking the parent drops a trailing separator: "/src/app/" and
        // "/src/app" both give "/src/app". It is computed once, on first use.
        fs::path source = fs::path(TRAVIK_DEVELOPMENT_ROOT) / "desk";
        return source.has_parent_path() ? source.parent_path() : source;
    }();
    return root;
}

const fs::path& development_tool_directory() {
    static const fs::path folder(TRAVIK_DEVELOPMENT_TOOL_FOLDER);
    return folder;
}

ApplicationLayout application_layout(const fs::path& executable) {
    // A recognised layout takes its tools from <root>/bin and is marked packaged. Otherwise, the
    // development root and the build tree's tool folder are used, with packaged false.
    if (auto root = resolve_application_layout(executable)) {
        fs::path tools = *root / "bin";
        return {std::move(*root), true, std::move(tools)};
    }
    return {development_root(), false, development_tool_directory()};
}

std::string_view name(NodeRuntimeSource source) {
    switch (source) {
        case NodeRuntimeSource::Override:
            return "override";
        case NodeRuntimeSource::Bundled:
            return "bundled";
        case NodeRuntimeSource::LoginShell:
            return "login-shell";
    }
    // A value outside the three cases reads as "override".
    return "override";
}

fs::path bundled_node_runtime_path(const fs::path& executable) {
    // The bundled runtime is expected as "node" beside the executable. Without a parent folder, it
    // is the relative path "node".
    if (!executable.has_parent_path())
        return "node";
    return executable.parent_path() / "node";
}

bool is_executable_file(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // A regular file (after following symlinks) with any execute bit set. This does not test
    // whether this user may run it.
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<fs::path> find_executable_in_path(std::string_view path_value, std::string_view program) {
    // PATH order decides, and the first match wins. Empty PATH pieces are dropped by
    // split_path_value rather than standing for the current folder.
    for (const auto& folder : split_path_value(path_value)) {
        fs::path candidate = fs::path(folder) / std::string(program);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::variant<NodeRuntime, NodeVersionRejected> validated_node_runtime(const fs::path& path,
                                                                      NodeRuntimeSource source) {
    char resolved[PATH_MAX];
    // realpath resolves symlinks, so the accepted runtime and its log line name the real file. If
    // resolution fails, the runtime is rejected with the errno text.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return NodeVersionRejected{text_of(path), fmt::format("the executable path could not be resolved: {}",
                                                              system_error_text(errno))};
    }
    const fs::path canonical(resolved);
    const std::string shown = text_of(canonical);

    // No environment at all: settings such as NODE_OPTIONS in the user's environment must not change what
    // the runtime answers.
    auto run = detail::run_and_capture(
        canonical.native(), {"-p", "process.version"}, {},
        std::chrono::duration_cast<std::chrono::milliseconds>(kNodeVersionProbeTimeout));
    // The probe could not be started at all, as opposed to starting and failing.
    if (!run)
        return NodeVersionRejected{shown,
                                   fmt::format("the version probe could not run: {}", run.error().message)};

    // A signal or a non-zero exit rejects the runtime, with the described wait status and the
    // trimmed standard error.
    if (!WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
        return NodeVersionRejected{
            shown, fmt::format("the version probe exited with {}: {}", describe_wait_status(run->wait_status),
                               trim_white_space(decode_utf8_lossy(run->standard_error)))};
    }
    const std::string output = decode_utf8_lossy(run->standard_output);
    const std::string_view version = trim_white_space(output);
    // For example, " v24.1.0\n" trims to "v24.1.0" and gives major 24, which is then compared with
    // kMinimumNodeMajor.
    const auto major = major_version(version);
    if (!major)
        return NodeVersionRejected{shown,
                                   fmt::format("the version probe reported {}", debug_quoted(version))};
    if (*major < kMinimumNodeMajor) {
        return NodeVersionRejected{
            shown, fmt::format("Node {} or newer is required, but the runtime reported {}", kMinimumNodeMajor,
                               version)};
    }
    return NodeRuntime{canonical, source};
}

std::variant<NodeRuntime, NodeRuntimeFailure> resolve_node_runtime(const EnvironmentSnapshot& snapshot,
                                                                   std::string_view login_shell_path_value,
                                                                   const fs::path& bundled_runtime,
                                                                   bool packaged) {
    auto validated = [](const fs::path& path,
                        NodeRuntimeSource source) -> std::variant<NodeRuntime, NodeRuntimeFailure> {
        // Wraps a version rejection as a NodeRuntimeFailure so that every branch below returns the
        // same variant.
        auto result = validated_node_runtime(path, source);
        if (auto* runtime = std::get_if<NodeRuntime>(&result))
            return *runtime;
        return NodeRuntimeFailure{std::get<NodeVersionRejected>(std::move(result))};
    };
    // An override in the snapshot wins even when the bundled runtime exists. If it is not an
    // executable file, it fails outright instead of falling back.
    if (const auto override_path = variable(snapshot, "TRAVIK_SIDECAR_NODE")) {
        const fs::path path{std::string(*override_path)};
        if (!is_executable_file(path))
            return NodeRuntimeFailure{OverrideIsNotExecutable{std::string(*override_path)}};
        return validated(path, NodeRuntimeSource::Override);
    }
    // A present bundled runtime is used in development runs too.
    if (is_executable_file(bundled_runtime))
        return validated(bundled_runtime, NodeRuntimeSource::Bundled);
    // A packaged install never falls back to the PATH, so a missing bundled runtime is a failure.
    if (packaged)
        return NodeRuntimeFailure{BundledRuntimeMissing{text_of(bundled_runtime)}};
    // Only development runs reach the login-shell PATH search.
    if (auto found = find_executable_in_path(login_shell_path_value, "node"))
        return validated(*found, NodeRuntimeSource::LoginShell);
    return NodeRuntimeFailure{NoInterpreterOnPath{}};
}

std::string debug_form(const NodeRuntimeFailure& failure) {
    // Doubled braces are literal in fmt, giving text such as "BundledRuntimeMissing { path: ... }"
    // with the path passed through debug_quoted.
    return std::visit(
        Overloaded{
            [](const OverrideIsNotExecutable& f) {
                return fmt::format("OverrideIsNotExecutable {{ path: {} }}", debug_quoted(f.path));
            },
            [](const BundledRuntimeMissing& f) {
                return fmt::format("BundledRuntimeMissing {{ path: {} }}", debug_quoted(f.path));
            },
            [](const NoInterpreterOnPath&) { return std::string("NoInterpreterOnPath"); },
            [](const NodeVersionRejected& f) {
                return fmt::format("NodeVersionRejected {{ path: {}, detail: {} }}", debug_quoted(f.path),
                                   debug_quoted(f.detail));
            },
        },
        failure);
}

// searched_directories and source_name appear only in the NoInterpreterOnPath text.
std::string node_runtime_failure_message(const NodeRuntimeFailure& failure, std::size_t searched_directories,
                                         std::string_view source_name) {
    constexpr std::string_view kOverrideVariable = "TRAVIK_SIDECAR_NODE";
    if (const auto* f = std::get_if<OverrideIsNotExecutable>(&failure)) {
        return fmt::format(
            "Oxlen cannot start: {} points at {}, which is not an executable file.\n\n"
            "Unset {} to use the runtime this build ships, or point it at a real Node interpreter.",
            kOverrideVariable, f->path, kOverrideVariable);
    }
    if (const auto* f = std::get_if<BundledRuntimeMissing>(&failure)) {
        return fmt::format(
            "Oxlen cannot start: this install is missing the Node runtime it ships.\n\n"
            "Expected it at {}.\n\n"
            "The application bundle is incomplete \u2014 reinstall it. It is not run on the machine's own "
            "Node "
            "on purpose, so that a broken install fails here instead of behaving differently on every "
            "machine.",
            f->path);
    }
    if (std::holds_alternative<NoInterpreterOnPath>(failure)) {
        return fmt::format(
            "Oxlen could not find a `node` interpreter, and its core cannot start without one.\n\n"
            "Searched the login-shell PATH ({} directories, resolved from \"{}\").\n\n"
            "This is a development run, which uses the machine's Node: install Node.js \u2014 or make it "
            "visible to your login shell \u2014 or point {} at an interpreter.",
            searched_directories, source_name, kOverrideVariable);
    }
    // The visitor in debug_form covers exactly four kinds, so after the three checks above only
    // NodeVersionRejected remains.
    const auto& f = std::get<NodeVersionRejected>(failure);
    return fmt::format(
        "Oxlen cannot start: the Node runtime at {} is unsupported.\n\n"
        "{}\n\n"
        "Use Node {} or newer, or reinstall the application if this is its bundled runtime.",
        f.path, f.detail, kMinimumNodeMajor);
}

std::string node_runtime_note_line(const NodeRuntime& runtime) {
    // For example, "[startup] node runtime source=bundled path=" followed by the resolved path.
    return fmt::format("[startup] node runtime source={} path={}", name(runtime.source),
                       text_of(runtime.path));
}

std::string node_runtime_failure_line(const NodeRuntimeFailure& failure) {
    return fmt::format("[startup] no node runtime: {}", debug_form(failure));
}

fs::path resolve_sidecar_entry(const EnvironmentSnapshot& snapshot, const ApplicationLayout& layout) {
    if (const auto entry = variable(snapshot, "TRAVIK_SIDECAR_ENTRY"))
        return fs::path(std::string(*entry));
    if (layout.packaged)
        return layout.root / kBuildOutputFolder / "sidecar" / "sidecar.js";
    return layout.root / "standin-core" / "core.mjs";
}

}  // namespace travik::platform
