// The `WindowGateway`: the callbacks through which the window methods reach the window host and the
// native surfaces (the status-area item, update notifications, the folder dialog). The methods never touch
// windows themselves, so they behave the same over any gateway whose callbacks keep these contracts; the
// program builds the real one over its window host (`travik/app/window_gateway.h`), tests build their own.
//
// Threading contract: every callback may be called from any thread, any number of times, and posts native
// work to the main thread itself. `apply_auth_gate` blocks its caller until the window swap is over (a
// little over 2 s at most), so its method runs it on the RPC runtime's blocking pool. `pick_directory`
// returns at once; `done` runs once with the outcome, on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/notifications/update_notifications.h"
#include "travik/tray/quota.h"

namespace travik::shell_methods {

// The chosen folder's path, none when the user cancelled, or an error text.
using FolderPick = Result<std::optional<std::string>>;

struct WindowGateway {
    // Delivers a named event to the pages, or fails with the window host's text.
    std::function<Result<void>(std::string_view event, nlohmann::json payload)> emit;
    std::function<void(bool entitled)> apply_auth_gate;
    std::function<void(tray::MenuBarQuota quota)> apply_quota;
    std::function<void(bool visible)> set_tray_visible;
    std::function<void(notifications::UpdateAnnouncement announcement)> announce_update;
    std::function<void(std::optional<std::string> starting_folder, std::function<void(FolderPick)> done)>
        pick_directory;
};

}  // namespace travik::shell_methods
