// The capability grant: which of the window host's own commands ("plugin:<group>|<command>") a page may
// call. The application's own commands (every name without the "plugin:" prefix) are not governed by it:
// they go to the command handler from any window of the application.
//
// One grant covers exactly the windows "main", "menubar" and "signin", and only pages served from the
// application's own assets. Two entries of the table are held back on purpose:
// - "plugin:image|from_path" would let a page read any file by its path; it is never allowed.
// - "plugin:webview|internal_toggle_devtools" opens the web inspector; it is allowed only in the
//   development kind.
//
// Thread safety: immutable data; any thread may call these functions at any time.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace travik::config {

inline constexpr std::string_view kFrameworkCommandPrefix = "plugin:";

// The windows the grant names, in the grant's order. No wildcard: each matches one label exactly.
inline constexpr std::array<std::string_view, 3> kGrantedWindows = {"main", "menubar", "signin"};

enum class Availability {
    granted,           // allowed for the granted windows
    development_only,  // allowed only in the development kind
    withheld,          // listed, never allowed
};

struct GrantEntry {
    std::string_view command;     // the full name, "plugin:<group>|<command>"
    std::string_view permission;  // the permission that brings it
    Availability availability = Availability::granted;
};

// The entries of the resolved grant, sorted by command name (byte order).
std::span<const GrantEntry> grant_table() noexcept;

// The entry for a full framework command name, or null.
const GrantEntry* find_grant(std::string_view command) noexcept;

// Where the calling page was served from.
enum class PageOrigin {
    application,  // the embedded asset origin
    other,
};

// The environment kind, as far as grants care.
enum class GrantMode {
    standard,     // release and production
    development,  // the development kind: the web inspector may be opened
};

// May a page in window `window_label`, served from `origin`, call `command`?
// - Framework commands: only those in the table, only from the three granted windows, only from the
//   application's own pages, and never the withheld ones.
// - Any other name is an own command: allowed from every window, as long as the page is the
//   application's own.
bool may_call(std::string_view window_label, std::string_view command, PageOrigin origin,
              GrantMode mode) noexcept;

}  // namespace travik::config
