#include "travik/dialogs/folder_dialog.h"

#include <memory>
#include <mutex>

#include "travik/base/utf8.h"

namespace travik::dialogs {
namespace {

// Calls `done` exactly once: with the dialog's outcome, or, when the window host drops the request
// without answering (the dialog could not be shown, the event loop ended), with the error that says so.
class AnswerOnce {
  public:
    explicit AnswerOnce(std::function<void(FolderPick)> done) : done_(std::move(done)) {}
    ~AnswerOnce() { answer(make_error("the folder dialog closed without an answer")); }

    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;

    void answer(FolderPick pick) {
        std::function<void(FolderPick)> done;
        {
            std::lock_guard lock(mutex_);
            done = std::move(done_);
            done_ = nullptr;
        }
        if (done)
            done(std::move(pick));
    }

  private:
    std::mutex mutex_;
    std::function<void(FolderPick)> done_;
};

}  // namespace

void pick_directory(const webshell::AppHandle& app, std::optional<std::string> starting_folder,
                    std::function<void(FolderPick)> done) {
    webshell::FolderDialog dialog;
    dialog.starting_folder = std::move(starting_folder);
    // Without a work window (the sign-in window is up) the dialog simply has no parent.
    if (auto main = app.window("main"))
        dialog.parent = *main;

    auto once = std::make_shared<AnswerOnce>(std::move(done));
    // When the request cannot be handed over, the host drops the callback, and with it the last reference
    // to `once`, which then answers that the dialog closed without an answer.
    (void)app.pick_folder(std::move(dialog), [once](webshell::FolderChoice choice) {
        if (!choice.ok()) {
            once->answer(make_error("the picked folder has no filesystem path: {}", choice.error().message));
        } else if (!choice->has_value()) {
            once->answer(std::optional<std::string>());
        } else {
            once->answer(std::optional<std::string>(decode_utf8_lossy(**choice)));
        }
    });
}

}  // namespace travik::dialogs
