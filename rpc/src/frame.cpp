/*
 * Turns each frame error kind into a readable message, quoting both sizes for an oversized frame.
 */
#include "travik/rpc/frame.h"

#include <fmt/format.h>

namespace travik::rpc {

std::string FrameError::text() const {
    switch (kind) {
        case Kind::TooLarge:
            return fmt::format("frame of {} bytes exceeds the {}-byte limit", len, limit);
        case Kind::Empty:
            return "empty frames are not part of the protocol";
        case Kind::Truncated:
            return "stream ended in the middle of a frame";
        case Kind::Io:
            return io_text;
    }
    // Reached only for a kind value outside the cases above.
    return "unknown frame error";
}

}  // namespace travik::rpc
