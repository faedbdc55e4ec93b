#include "travik/ctl/console.h"

#include "travik/base/diagnostics.h"

namespace travik::ctl {
namespace {

class ProcessConsole final : public Console {
  public:
    void error_line(std::string_view text) override { travik::warn(text); }
    void output_line(std::string_view text) override { travik::note(text); }
};

}  // namespace

Console& process_console() {
    static ProcessConsole console;
    return console;
}

}  // namespace travik::ctl
