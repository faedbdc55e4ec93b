#include "travik/tray/folder_picker.h"

#include <memory>
#include <mutex>

namespace travik::tray {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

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

std::optional<std::string> starting_directory_of(const nlohmann::json& params) {
    if (!params.is_object())
        return std::nullopt;
    const auto it = params.find("startingDirectoryPath");
    if (it == params.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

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
            once->answer(std::optional<std::string>(lossy_utf8(**choice)));
        }
    });
}

Result<nlohmann::json> pick_directory_answer(const FolderPick& pick) {
    if (!pick.ok())
        return pick.error();
    if (!pick->has_value())
        return nlohmann::json(nullptr);
    return nlohmann::json(**pick);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    while (at < bytes.size()) {
        const unsigned char lead = byte(at);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;  // nothing above U+10FFFF
        } else {
            out += kReplacement;
            ++at;
            continue;
        }
        // The longest start of a well-formed sequence is replaced as one unit.
        std::size_t valid = 1;
        while (valid < length && at + valid < bytes.size()) {
            const unsigned char next = byte(at + valid);
            const bool fits = valid == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits)
                break;
            ++valid;
        }
        if (valid == length) {
            out.append(bytes.substr(at, length));
        } else {
            out += kReplacement;
        }
        at += valid;
    }
    return out;
}

}  // namespace travik::tray
