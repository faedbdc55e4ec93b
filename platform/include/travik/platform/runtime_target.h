// What the shell runs on: where the application lives (its layout and root), which Node runtime starts
// the core, and where the core's script lies.
//
// Layouts: an installed Linux layout (`<prefix>/bin/travik-desk` with its resources in
// `<prefix>/share/travik-desk`) and a macOS bundle (`X.app/Contents/MacOS/...` with `Contents/Resources`)
// are "packaged", with their tool folder "bin" under the root; anything else runs from the source tree, whose
// root is fixed when the program is built, with the tool folder of the build tree it was built in.
//
// The Node runtime is the file "node" beside the executable. A packaged application uses only that one; a
// development run falls back to the first "node" on the login-shell PATH; TRAVIK_SIDECAR_NODE overrides
// both. A runtime is proven by running it with an empty environment and reading its version: major 24 or
// newer. The first candidate that exists decides: a refused runtime is never replaced by another one.
//
// Thread safety: plain functions. `validated_node_runtime` and `resolve_node_runtime` block the caller
// while the probed program runs (at most `kNodeVersionProbeTimeout`).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "travik/platform/environment_snapshot.h"

namespace travik::platform {

// The running executable as the kernel reports it, or the bare name "travik-desk" when it cannot be read.
std::filesystem::path current_executable_path();

// The application root of a packaged layout, or nothing for any other place.
std::optional<std::filesystem::path> resolve_application_layout(const std::filesystem::path& executable);

// The folder that holds the desktop application's source folder, recorded by the build.
const std::filesystem::path& development_root();

// The tool folder of the build tree the program was built in, where that build places travik-ctl; recorded by
// the build, so that several build trees of one source tree never share one.
const std::filesystem::path& development_tool_directory();

struct ApplicationLayout {
    std::filesystem::path root;
    bool packaged = false;
    // The folder put first on every terminal's PATH.
    std::filesystem::path tool_directory;
};

// The packaged root and its "bin" when there is one, else the development root and tool folder.
ApplicationLayout application_layout(const std::filesystem::path& executable);

// The folder under a packaged application root into which the build puts the core's script and web UI.
inline constexpr std::string_view kBuildOutputFolder = "dist";

inline constexpr std::uint32_t kMinimumNodeMajor = 24;

// A runtime that does not answer its version within this time is refused.
inline constexpr std::chrono::seconds kNodeVersionProbeTimeout{15};

enum class NodeRuntimeSource { Override, Bundled, LoginShell };

// "override", "bundled", "login-shell".
std::string_view name(NodeRuntimeSource source);

struct NodeRuntime {
    std::filesystem::path path;  // canonical: absolute, every symbolic link resolved
    NodeRuntimeSource source;
};

struct OverrideIsNotExecutable {
    std::string path;
};
struct BundledRuntimeMissing {
    std::string path;
};
struct NoInterpreterOnPath {};
struct NodeVersionRejected {
    std::string path;
    std::string detail;
};

using NodeRuntimeFailure =
    std::variant<OverrideIsNotExecutable, BundledRuntimeMissing, NoInterpreterOnPath, NodeVersionRejected>;

// The file "node" in the executable's folder ("node" alone when the path has no folder part).
std::filesystem::path bundled_node_runtime_path(const std::filesystem::path& executable);

// The path, links followed, is a regular file with at least one execute bit set. Whether this user may
// execute it is not tested.
bool is_executable_file(const std::filesystem::path& path);

// The first folder of the PATH text (split at ":", empty pieces skipped) holding an executable file of that
// name, as folder / name (not made canonical).
std::optional<std::filesystem::path> find_executable_in_path(std::string_view path_value,
                                                             std::string_view program);

// Runs `path -p process.version` with an empty environment and checks the answer.
std::variant<NodeRuntime, NodeVersionRejected> validated_node_runtime(const std::filesystem::path& path,
                                                                      NodeRuntimeSource source);

std::variant<NodeRuntime, NodeRuntimeFailure> resolve_node_runtime(
    const EnvironmentSnapshot& snapshot, std::string_view login_shell_path_value,
    const std::filesystem::path& bundled_runtime, bool packaged);

// The failure as one line: `NoInterpreterOnPath`, or the variant's name with its fields quoted, for example
// `NodeVersionRejected { path: "/x/node", detail: "..." }`.
std::string debug_form(const NodeRuntimeFailure& failure);

// The text the shell refuses to start with. `source_name` is the login-shell environment's source.
std::string node_runtime_failure_message(const NodeRuntimeFailure& failure, std::size_t searched_directories,
                                         std::string_view source_name);

// "[startup] node runtime source={} path={}" (for standard output).
std::string node_runtime_note_line(const NodeRuntime& runtime);
// "[startup] no node runtime: {}" with the debug form (for standard error).
std::string node_runtime_failure_line(const NodeRuntimeFailure& failure);

// TRAVIK_SIDECAR_ENTRY unchanged when present (not checked); otherwise the core's script in the layout:
// root/dist/sidecar/sidecar.js when packaged, root/standin-core/core.mjs in the source tree.
std::filesystem::path resolve_sidecar_entry(const EnvironmentSnapshot& snapshot,
                                            const ApplicationLayout& layout);

}  // namespace travik::platform
