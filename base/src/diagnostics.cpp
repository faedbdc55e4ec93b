#include "travik/base/diagnostics.h"

#include <cstdio>
#include <string>

namespace travik {
namespace {

// Builds "line\n" and writes it with one call under the stream's own lock, so that lines written from
// several threads, or by other users of the stream, stay whole.
void write_line(std::FILE* stream, std::string_view line, bool flush) noexcept {
    try {
        std::string buffer;
        buffer.reserve(line.size() + 1);
        buffer.append(line);
        buffer.push_back('\n');
        flockfile(stream);
        (void)std::fwrite(buffer.data(), 1, buffer.size(), stream);
        if (flush)
            (void)std::fflush(stream);
        funlockfile(stream);
    } catch (...) {
        // Out of memory for one line: the line is lost, the caller goes on.
    }
}

}  // namespace

void warn(std::string_view line) noexcept {
    write_line(stderr, line, /*flush=*/true);
}

void note(std::string_view line) noexcept {
    write_line(stdout, line, /*flush=*/true);
}

}  // namespace travik
