// The folder picker behind "dialog.pickDirectory": the desktop's folder chooser, attached to the work
// window "main" when it exists, optionally opened on a starting folder. The request waits, without a time
// limit, until the user chooses or cancels.
//
// Thread safety: `pick_directory` may be called from any thread and returns at once; `done` is called
// exactly once, on the window host's dialog thread (or on whichever thread drops the request when the
// dialog could not be shown). The other functions are pure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "travik/base/result.h"
#include "travik/webshell/application.h"

namespace travik::tray {

// The chosen folder's path (valid UTF-8), none when the user cancelled, or an error text.
using FolderPick = Result<std::optional<std::string>>;

// The starting folder of the params: the string under "startingDirectoryPath" of an object, unchanged
// (even when empty); none for anything else. Reading never fails.
std::optional<std::string> starting_directory_of(const nlohmann::json& params);

// Shows the folder chooser and calls `done` with the outcome. Errors: "the picked folder has no filesystem
// path: ..." for a location that is not a local folder, and "the folder dialog closed without an answer"
// when the window host dropped the request without answering it.
void pick_directory(const webshell::AppHandle& app, std::optional<std::string> starting_folder,
                    std::function<void(FolderPick)> done);

// The method's answer: the path as a JSON string, null for a cancel; an error becomes the message of the
// "handler-failed" error body.
Result<nlohmann::json> pick_directory_answer(const FolderPick& pick);

}  // namespace travik::tray
