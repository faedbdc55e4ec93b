/*
 * Holds the resolved capability grant as a constexpr table sorted by command name, and answers
 * whether a page may call a command. grant_table exposes the whole table, find_grant bisects it
 * for one exact name, and may_call layers origin, prefix, window and availability checks on top of
 * find_grant. Compile-time assertions keep the table strictly sorted, which the bisection depends
 * on. Nothing here is mutable, so the functions share no state beyond the table.
 */
#include "travik/config/grants.h"

#include <algorithm>

namespace travik::config {
namespace {

// The resolved grant, kept sorted by name so that lookups can bisect. Every entry covers the three
// windows of `kGrantedWindows` and the application's own pages; none carries a scope.
constexpr GrantEntry kGrantTable[] = {
    {"plugin:app|bundle_type", "core:default"},
    {"plugin:app|framework_version", "core:default"},
    {"plugin:app|identifier", "core:default"},
    {"plugin:app|name", "core:default"},
    {"plugin:app|register_listener", "core:default"},
    {"plugin:app|remove_listener", "core:default"},
    {"plugin:app|supports_multiple_windows", "core:default"},
    {"plugin:app|version", "core:default"},
    {"plugin:dialog|open", "dialog:allow-open"},
    {"plugin:event|emit", "core:default"},
    {"plugin:event|emit_to", "core:default"},
    {"plugin:event|listen", "core:default"},
    {"plugin:event|unlisten", "core:default"},
    {"plugin:image|from_bytes", "core:default"},
    {"plugin:image|from_path", "core:default", Availability::withheld},
    {"plugin:image|new", "core:default"},
    {"plugin:image|rgba", "core:default"},
    {"plugin:image|size", "core:default"},
    {"plugin:menu|append", "core:default"},
    {"plugin:menu|create_default", "core:default"},
    {"plugin:menu|get", "core:default"},
    {"plugin:menu|insert", "core:default"},
    {"plugin:menu|is_checked", "core:default"},
    {"plugin:menu|is_enabled", "core:default"},
    {"plugin:menu|items", "core:default"},
    {"plugin:menu|new", "core:default"},
    {"plugin:menu|popup", "core:default"},
    {"plugin:menu|prepend", "core:default"},
    {"plugin:menu|remove", "core:default"},
    {"plugin:menu|remove_at", "core:default"},
    {"plugin:menu|set_accelerator", "core:default"},
    {"plugin:menu|set_as_app_menu", "core:default"},
    {"plugin:menu|set_as_help_menu_for_nsapp", "core:default"},
    {"plugin:menu|set_as_window_menu", "core:default"},
    {"plugin:menu|set_as_windows_menu_for_nsapp", "core:default"},
    {"plugin:menu|set_checked", "core:default"},
    {"plugin:menu|set_enabled", "core:default"},
    {"plugin:menu|set_icon", "core:default"},
    {"plugin:menu|set_text", "core:default"},
    {"plugin:menu|text", "core:default"},
    {"plugin:path|basename", "core:default"},
    {"plugin:path|dirname", "core:default"},
    {"plugin:path|extname", "core:default"},
    {"plugin:path|is_absolute", "core:default"},
    {"plugin:path|join", "core:default"},
    {"plugin:path|normalize", "core:default"},
    {"plugin:path|resolve", "core:default"},
    {"plugin:path|resolve_directory", "core:default"},
    {"plugin:resources|close", "core:default"},
    {"plugin:tray|get_by_id", "core:default"},
    {"plugin:tray|new", "core:default"},
    {"plugin:tray|remove_by_id", "core:default"},
    {"plugin:tray|set_icon", "core:default"},
    {"plugin:tray|set_icon_as_template", "core:default"},
    {"plugin:tray|set_icon_with_as_template", "core:default"},
    {"plugin:tray|set_menu", "core:default"},
    {"plugin:tray|set_show_menu_on_left_click", "core:default"},
    {"plugin:tray|set_temp_dir_path", "core:default"},
    {"plugin:tray|set_title", "core:default"},
    {"plugin:tray|set_tooltip", "core:default"},
    {"plugin:tray|set_visible", "core:default"},
    {"plugin:webview|get_all_webviews", "core:default"},
    {"plugin:webview|internal_toggle_devtools", "core:default", Availability::development_only},
    {"plugin:webview|webview_position", "core:default"},
    {"plugin:webview|webview_size", "core:default"},
    {"plugin:window|activity_name", "core:default"},
    {"plugin:window|available_monitors", "core:default"},
    {"plugin:window|current_monitor", "core:default"},
    {"plugin:window|cursor_position", "core:default"},
    {"plugin:window|get_all_windows", "core:default"},
    {"plugin:window|hide", "core:window:allow-hide"},
    {"plugin:window|inner_position", "core:default"},
    {"plugin:window|inner_size", "core:default"},
    {"plugin:window|internal_toggle_maximize", "core:default"},
    {"plugin:window|is_always_on_top", "core:default"},
    {"plugin:window|is_closable", "core:default"},
    {"plugin:window|is_decorated", "core:default"},
    {"plugin:window|is_enabled", "core:default"},
    {"plugin:window|is_focused", "core:default"},
    {"plugin:window|is_fullscreen", "core:default"},
    {"plugin:window|is_maximizable", "core:default"},
    {"plugin:window|is_maximized", "core:default"},
    {"plugin:window|is_minimizable", "core:default"},
    {"plugin:window|is_minimized", "core:default"},
    {"plugin:window|is_resizable", "core:default"},
    {"plugin:window|is_visible", "core:default"},
    {"plugin:window|monitor_from_point", "core:default"},
    {"plugin:window|outer_position", "core:default"},
    {"plugin:window|outer_size", "core:default"},
    {"plugin:window|primary_monitor", "core:default"},
    {"plugin:window|scale_factor", "core:default"},
    {"plugin:window|scene_identifier", "core:default"},
    {"plugin:window|start_dragging", "core:window:allow-start-dragging"},
    {"plugin:window|theme", "core:default"},
    {"plugin:window|title", "core:default"},
};

// Strict less-than between neighbours rejects both a misordered pair and a duplicate name, because
// equal names fail a < b.
constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < std::size(kGrantTable); ++i) {
        if (!(kGrantTable[i - 1].command < kGrantTable[i].command))
            return false;
    }
    return true;
}
static_assert(sorted_and_unique(), "the grant table must stay sorted by command name");
// Pins the entry count, so adding or removing a row also means changing this assertion.
static_assert(std::size(kGrantTable) == 95);

// A linear search over the three labels with exact comparison: "Main" or "main-2" does not match.
bool is_granted_window(std::string_view label) noexcept {
    return std::find(kGrantedWindows.begin(), kGrantedWindows.end(), label) != kGrantedWindows.end();
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and may be stored.
std::span<const GrantEntry> grant_table() noexcept {
    return kGrantTable;
}

const GrantEntry* find_grant(std::string_view command) noexcept {
    const auto* end = std::end(kGrantTable);
    // The comparator takes an entry and the bare name, so no GrantEntry has to be built for the
    // key. lower_bound stops at the first entry not less than the name.
    const auto* it =
        std::lower_bound(std::begin(kGrantTable), end, command,
                         [](const GrantEntry& entry, std::string_view name) { return entry.command < name; });
    // The found position may hold a larger name or be the end, so an exact comparison decides. For
    // example, "plugin:menu|pop" lands on "plugin:menu|popup" and returns null.
    return it != end && it->command == command ? it : nullptr;
}

bool may_call(std::string_view window_label, std::string_view command, PageOrigin origin,
              GrantMode mode) noexcept {
    // A page from another origin is refused whatever it calls, even an own command, so this check
    // comes first.
    if (origin != PageOrigin::application)
        return false;
    // Names without the "plugin:" prefix pass for every window label; ("settings", "open_file")
    // from an application page is allowed.
    if (!command.starts_with(kFrameworkCommandPrefix))
        return true;
    // Framework commands need one of the three granted windows: "plugin:window|hide" from
    // "settings" is refused although the table lists it.
    if (!is_granted_window(window_label))
        return false;
    const GrantEntry* entry = find_grant(command);
    // A framework name absent from the table is refused.
    if (entry == nullptr)
        return false;
    // From "main", "plugin:webview|internal_toggle_devtools" gives false in standard mode and true
    // in development mode, while "plugin:image|from_path" gives false in both.
    switch (entry->availability) {
        case Availability::granted:
            return true;
        case Availability::development_only:
            return mode == GrantMode::development;
        case Availability::withheld:
            return false;
    }
    // Reached only when availability holds a value outside the three enumerators; such an entry is
    // refused.
    return false;
}

}  // namespace travik::config
