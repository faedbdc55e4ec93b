// The folder dialog behind "dialog.pickDirectory": the desktop's folder chooser, attached to the work
// window "main" when it exists, optionally opened on a starting folder. The request waits, without a time
// limit, until the user chooses or cancels.
//
// Thread safety: `pick_directory` may be called from any thread and returns at once; `done` is called
// exactly once, on the window host's dialog thread (or on whichever thread drops the request when the
// dialog could not be shown).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "travik/base/result.h"
#include "travik/webshell/application.h"

namespace travik::dialogs {

// The chosen folder's path (valid UTF-8), none when the user cancelled, or an error text.
using FolderPick = Result<std::optional<std::string>>;

// Shows the folder chooser and calls `done` with the outcome. Errors: "the picked folder has no filesystem
// path: ..." for a location that is not a local folder, and "the folder dialog closed without an answer"
// when the window host dropped the request without answering it.
void pick_directory(const webshell::AppHandle& app, std::optional<std::string> starting_folder,
                    std::function<void(FolderPick)> done);

}  // namespace travik::dialogs
