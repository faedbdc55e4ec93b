// Where travik-ctl's texts go: results on standard output, progress, warnings and failures on standard
// error, each line written whole and flushed at once so that the agent sees an announcement before the
// work it announces begins.
//
// Thread safety: the process console may be used from any thread; test consoles are single-threaded.
#pragma once

#include <string_view>

#include "travik/base/result.h"

namespace travik::ctl {

class Console {
  public:
    virtual ~Console() = default;
    // Writes the text and one line feed on standard error.
    virtual void error_line(std::string_view text) = 0;
    // Writes the text and one line feed on standard output and flushes it. The result is the one thing a
    // caller reads, so a write or flush that fails is an error: the system's text ("... (os error N)").
    virtual Result<void> output_line(std::string_view text) = 0;
};

// The process's own standard output and standard error. Errors writing standard error are ignored, as
// there is nowhere left to report them.
Console& process_console();

}  // namespace travik::ctl
