#include "travik/ctl/console.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "travik/base/diagnostics.h"
#include "travik/base/system_error.h"
#include "travik/ctl/http_client.h"

namespace travik::ctl {
namespace {

class ProcessConsole final : public Console {
  public:
    void error_line(std::string_view text) override { travik::warn(text); }

    Result<void> output_line(std::string_view text) override {
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text);
        line.push_back('\n');
        // The line and the flush are checked apart: a full device or a reader that went away shows up
        // only when the bytes leave the buffer.
        std::FILE* out = stdout;
        flockfile(out);
        errno = 0;
        const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        const bool flushed = written && std::fflush(out) == 0;
        const int error_number = errno;
        funlockfile(out);
        if (!flushed)
            return Error{os_error_text(error_number != 0 ? error_number : EIO)};
        return {};
    }
};

}  // namespace

Console& process_console() {
    static ProcessConsole console;
    return console;
}

}  // namespace travik::ctl
