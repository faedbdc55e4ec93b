/*
 * Works out the environment and search PATH that child programs get. It runs the user's login
 * shell once with a probe command and parses the NUL-separated environment dump printed between
 * two markers. If that fails, it falls back to the process environment. PATH joins the login-shell
 * PATH, then the process PATH, then known per-user and system install folders that exist, keeping
 * the first occurrence of each entry. Every outside effect (spawning the shell, listing and
 * testing folders, reading the account's shell) goes through LoginShellEnvironmentDependencies, so
 * from_system wires the real ones and tests can substitute their own.
 */
#include "travik/platform/login_shell_environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "login_shell_capture.h"
#include "travik/base/process.h"
#include "travik/base/system_error.h"
#include "travik/base/utf8.h"

namespace travik::platform {
namespace {

namespace fs = std::filesystem;

// Builds NAME=value strings for the child's environment, in the snapshot's iteration order.
std::vector<std::string> environment_entries(const EnvironmentSnapshot& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// Accepts a letter or underscore followed by letters, digits or underscores. For example, "PATH_2"
// passes, while "2PATH" and "A-B" do not. This rejects dump pieces that are not real variable
// assignments.
bool is_variable_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !letter(name.front()))
        return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// stat follows symlinks, so a link to a folder counts as a folder.
bool directory_exists(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends folder/<version>/<below> for every version folder in `folder`, newest first.
void add_version_folders(std::vector<std::string>& out, const fs::path& folder, const fs::path& below,
                         const SubdirectoryListing& list_subdirectories) {
    // A folder that cannot be listed (missing or unreadable) simply adds nothing.
    auto entries = list_subdirectories(folder);
    if (!entries)
        return;
    for (const auto& version : subdirectory_names_by_recency(std::move(*entries)))
        out.push_back(path_to_string(folder / version / below));
}

}  // namespace

// Text used in the environment note line. A value outside the three cases also reads as
// "fallback".
std::string_view name(EnvironmentSource source) {
    switch (source) {
        case EnvironmentSource::LoginShell:
            return "login-shell";
        case EnvironmentSource::Fallback:
            return "fallback";
        case EnvironmentSource::ProcessEnvironment:
            return "process-environment";
    }
    return "fallback";
}

std::string path_to_string(const fs::path& path) {
    return decode_utf8_lossy(path.native());
}

// Splits on ':' and drops empty pieces, so "/a::/b:" gives ["/a", "/b"]. The piece after the last
// colon is always handled before the loop ends.
std::vector<std::string> split_path_value(std::string_view path_value) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const auto colon = path_value.find(':', start);
        const auto piece = path_value.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!piece.empty())
            entries.emplace_back(piece);
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return entries;
}

// Looks the name up and trims white space. An absent or blank value yields nullopt; otherwise the
// trimmed text is returned.
std::optional<std::string> non_empty(const EnvironmentSnapshot& environment, std::string_view name) {
    const auto value = variable(environment, name);
    if (!value)
        return std::nullopt;
    const auto trimmed = trim_white_space(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> non_empty_variable(const EnvironmentSnapshot& process_environment,
                                              const EnvironmentSnapshot* login_environment,
                                              std::string_view name) {
    // The login environment decides whenever it defines the name at all, so an empty login value
    // hides a process value. With no login environment, or when it lacks the name, the process
    // environment decides. Unlike non_empty, nothing is trimmed.
    const EnvironmentSnapshot& deciding = login_environment != nullptr && login_environment->count(name) != 0
                                              ? *login_environment
                                              : process_environment;
    const auto value = variable(deciding, name);
    if (!value || value->empty())
        return std::nullopt;
    return std::string(*value);
}

std::string account_shell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // getpwuid_r answers ERANGE while the buffer is too small. The buffer starts at the system's
    // suggested size (or 16384 bytes) and doubles until the call succeeds or the buffer reaches 1
    // MiB; any other outcome without an entry gives an empty string.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_shell == nullptr)
        return {};
    return decode_utf8_lossy(found->pw_shell);
}

// Order of choice: a non-blank SHELL from the snapshot, then the account's shell, then /bin/sh.
std::string login_shell_program(const EnvironmentSnapshot& snapshot, std::string_view account) {
    if (auto shell = non_empty(snapshot, "SHELL"))
        return *shell;
    const auto trimmed = trim_white_space(account);
    if (!trimmed.empty())
        return std::string(trimmed);
    return "/bin/sh";
}

LoginShellProbe login_shell_probe(const EnvironmentSnapshot& snapshot, std::string_view account) {
    // The shell prints the marker, the environment as NUL-terminated entries, then the marker
    // again. This lets parse_environment_dump ignore whatever the start-up files print around the
    // dump.
    const std::string command =
        fmt::format("printf '%s' '{0}'; env -0; printf '%s' '{0}'", kLoginShellMarker);
    // -i and -l make the shell both interactive and a login shell so that both kinds of start-up
    // files run. The shell gets the snapshot itself as its environment.
    return {
        login_shell_program(snapshot, account), {"-i", "-l", "-c", command}, snapshot, kLoginShellTimeout};
}

Result<std::string> capture_login_shell_output_from_spawn(const LoginShellProbe& probe) {
    auto capture = detail::OutputCapture::open();
    if (!capture.ok())
        return make_error("failed to spawn login shell: {}", capture.error().text());
    // The reader starts first: should the spawn fail, closing the write end lets it finish at once.
    if (auto reading = (*capture)->start_reader(); !reading.ok())
        return make_error("failed to spawn login shell: {}", reading.error().message);

    // A session of its own: an interactive shell with job control would otherwise take over the terminal
    // this process may have been started from.
    auto started = start_process({.program = probe.shell,
                                  .search_path = true,
                                  .arguments = probe.arguments,
                                  .environment = environment_entries(probe.environment),
                                  .standard_input = ChildStream::null(),
                                  .standard_output = ChildStream::descriptor((*capture)->write_end()),
                                  .standard_error = ChildStream::null(),
                                  .group = ChildGroup::OwnSession});
    (*capture)->close_write_end();
    // The write end was closed in this process just above, whatever the outcome. After that, only
    // the shell and anything it leaves running hold it, so the reader sees the end of output once
    // they close it.
    if (!started.ok())
        return make_error("failed to spawn login shell: {}", started.error().text());
    // Blocks until the shell exits and its output ends or stays quiet, killing the shell after
    // probe.timeout. A non-zero exit becomes an error.
    return detail::await_login_shell(started->pid, **capture, probe.timeout);
}

std::optional<EnvironmentSnapshot> parse_environment_dump(std::string_view output) {
    const auto first = output.find(kLoginShellMarker);
    const auto last = output.rfind(kLoginShellMarker);
    // The first and last marker occurrences bound the dump, so a single occurrence means there is
    // no dump.
    if (first == std::string_view::npos || last == first)
        return std::nullopt;
    const auto dump_start = first + kLoginShellMarker.size();
    // Guards against the two occurrences overlapping, where the last starts inside the first.
    if (last < dump_start)
        return std::nullopt;
    std::string_view dump = output.substr(dump_start, last - dump_start);

    EnvironmentSnapshot variables;
    std::size_t start = 0;
    // Pieces are split on NUL, and the piece after the final NUL is still examined. A piece counts
    // only with a valid, non-empty name before its first '='. A later duplicate replaces an
    // earlier one, so "A=1\0B\0A=2\0" yields only A=2.
    while (start <= dump.size()) {
        const auto nul = dump.find('\0', start);
        const auto piece =
            dump.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos && equals != 0 && is_variable_name(piece.substr(0, equals)))
            variables.insert_or_assign(std::string(piece.substr(0, equals)),
                                       std::string(piece.substr(equals + 1)));
        if (nul == std::string_view::npos)
            break;
        start = nul + 1;
    }
    // A dump with no usable variable counts as a failed probe, so the caller falls back to the
    // process environment.
    if (variables.empty())
        return std::nullopt;
    return variables;
}

Result<std::vector<SubdirectoryEntry>> list_subdirectories_from_disk(const fs::path& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return Error{system_error_text(errno)};
    std::vector<SubdirectoryEntry> entries;
    const int folder_fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Entries reported as anything other than a directory are skipped without a stat.
        // DT_UNKNOWN, from file systems that do not report a type, falls through to fstatat.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat info;
        // AT_SYMLINK_NOFOLLOW makes the stat describe a link itself, so a symlink to a folder is
        // not listed.
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        std::uint64_t modified = 0;
        // Modification time in milliseconds, with times before the epoch left at 0. For example,
        // 12 s and 345678901 ns give 12345.
        if (info.st_mtim.tv_sec >= 0)
            modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                       static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
        entries.push_back({modified, decode_utf8_lossy(name)});
    }
    ::closedir(directory);
    return entries;
}

std::vector<std::string> subdirectory_names_by_recency(std::vector<SubdirectoryEntry> entries) {
    // Newest first. stable_sort keeps the listing order among equal times, so a given listing
    // always gives the same order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.modified_ms > b.modified_ms; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries)
        names.push_back(std::move(entry.name));
    return names;
}

// The order of this list is the order in which folders join PATH after the login and process
// entries. Nothing is tested for existence here; resolve_environment filters the list with
// is_directory.
std::vector<std::string> known_install_directories(const std::string& home_text,
                                                   const EnvironmentSnapshot& process_environment,
                                                   const EnvironmentSnapshot* login_environment,
                                                   const SubdirectoryListing& list_subdirectories) {
    const fs::path home(home_text);
    auto variable_value = [&](std::string_view name) {
        return non_empty_variable(process_environment, login_environment, name);
    };
    std::vector<std::string> out;
    for (const char* below : {".local/bin"})
        out.push_back(path_to_string(home / below));
    // Folders of other systems stay in the list; the directory test drops those that are not here.
    for (const char* folder : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/home/linuxbrew/.linuxbrew/bin",
                               "/home/linuxbrew/.linuxbrew/sbin", "/usr/local/bin"})
        out.emplace_back(folder);
    for (const char* below :
         {".bun/bin", ".deno/bin", ".cargo/bin", ".npm-global/bin", ".yarn/bin", ".opencode/bin",
          ".volta/bin", "n/bin", ".kimi-code/bin", ".grok/bin", ".claude/local", ".asdf/shims"})
        out.push_back(path_to_string(home / below));

    // A set NVM_BIN (taken from the login environment when that defines it) is used as is. Only
    // without it are the installed versions under ~/.nvm enumerated.
    if (auto nvm_bin = variable_value("NVM_BIN")) {
        out.push_back(*nvm_bin);
    } else {
        add_version_folders(out, home / ".nvm/versions/node", "bin", list_subdirectories);
    }

    // An active FNM_MULTISHELL_PATH wins, then FNM_DIR's node-versions, then the default data
    // folders of both systems.
    if (auto multishell = variable_value("FNM_MULTISHELL_PATH")) {
        out.push_back(path_to_string(fs::path(*multishell) / "bin"));
    } else if (auto fnm_dir = variable_value("FNM_DIR")) {
        add_version_folders(out, fs::path(*fnm_dir) / "node-versions", "installation/bin",
                            list_subdirectories);
    } else {
        // fnm keeps its versions in the user's data folder: XDG_DATA_HOME (when it is an absolute path) or
        // ~/.local/share here, "Library/Application Support" on macOS.
        const auto data_home = variable_value("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored; for example, "data" falls back to ~/.local/share.
        const fs::path linux_data =
            data_home && fs::path(*data_home).is_absolute() ? fs::path(*data_home) : home / ".local/share";
        for (const fs::path& fnm : {linux_data / "fnm", home / "Library/Application Support/fnm"})
            add_version_folders(out, fnm / "node-versions", "installation/bin", list_subdirectories);
    }

    // Installed versions under ~/.asdf are added whatever the variables say.
    add_version_folders(out, home / ".asdf/installs/nodejs", "bin", list_subdirectories);
    return out;
}

LoginShellEnvironmentDependencies LoginShellEnvironmentDependencies::from_system(
    EnvironmentSnapshot environment, std::string home) {
    // The account shell is read once here, when the dependencies are built, not at resolve time.
    return {std::move(home),  std::move(environment),        platform::account_shell(),
            directory_exists, list_subdirectories_from_disk, capture_login_shell_output_from_spawn};
}

LoginShellEnvironment resolve_environment(const EnvironmentSnapshot& snapshot, const std::string& home) {
    return resolve_environment(LoginShellEnvironmentDependencies::from_system(snapshot, home));
}

LoginShellEnvironment resolve_environment(const LoginShellEnvironmentDependencies& dependencies) {
    std::optional<EnvironmentSnapshot> login;
    // A failed capture or an unparsable dump leaves login empty. The result then uses the process
    // environment and is marked Fallback.
    if (auto output =
            dependencies.capture(login_shell_probe(dependencies.environment, dependencies.account_shell)))
        login = parse_environment_dump(*output);

    std::vector<std::string> candidates;
    if (login) {
        if (auto path = variable(*login, "PATH"))
            candidates = split_path_value(*path);
    }
    if (auto path = variable(dependencies.environment, "PATH")) {
        for (auto& entry : split_path_value(*path))
            candidates.push_back(std::move(entry));
    }
    // Only known folders that exist are added, while login and process PATH entries are kept
    // whether or not they exist.
    for (auto& folder :
         known_install_directories(dependencies.home, dependencies.environment, login ? &*login : nullptr,
                                   dependencies.list_subdirectories)) {
        if (dependencies.is_directory(fs::path(folder)))
            candidates.push_back(std::move(folder));
    }

    LoginShellEnvironment result;
    // The set holds views into the strings in candidates, which are not changed again before the
    // function returns. The first occurrence of each entry wins, so login-shell order takes
    // precedence.
    std::set<std::string_view> seen;
    for (auto& entry : candidates) {
        if (seen.insert(entry).second)
            result.searched_directories.push_back(entry);
    }
    // Joined with ':' and no leading colon; for example, ["/a", "/b"] gives "/a:/b".
    for (const auto& entry : result.searched_directories) {
        if (!result.path_value.empty())
            result.path_value += ':';
        result.path_value += entry;
    }
    result.source = login ? EnvironmentSource::LoginShell : EnvironmentSource::Fallback;
    result.environment = login ? std::move(*login) : dependencies.environment;
    // The resolved PATH replaces whatever PATH the chosen environment held.
    result.environment.insert_or_assign("PATH", result.path_value);
    return result;
}

std::vector<std::pair<std::string, std::string>> child_environment_pairs(
    const LoginShellEnvironment& environment) {
    EnvironmentSnapshot copy = environment.environment;
    // PATH is set again from path_value, so an edited environment.environment still gets
    // path_value. The pairs come out in the snapshot's iteration order.
    copy.insert_or_assign("PATH", environment.path_value);
    return {copy.begin(), copy.end()};
}

std::string environment_note_line(const LoginShellEnvironment& environment) {
    // For example, "[environment] source=login-shell directories=12".
    return fmt::format("[environment] source={} directories={}", name(environment.source),
                       environment.searched_directories.size());
}

}  // namespace travik::platform
