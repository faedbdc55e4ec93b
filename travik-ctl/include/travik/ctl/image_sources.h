// "image --list-tools": every source that can draw an image, with its id and state. Inside a travik
// terminal the core is asked; elsewhere the client's own list of local tools is printed.
//
// Thread safety: call from the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "travik/base/result.h"
#include "travik/ctl/cli.h"

namespace travik::ctl {

struct SourceRow {
    std::uint8_t position = 0;
    std::string id;
    std::string name;
    std::string state;
};

// The whole listing without a final line feed. The error is the message the run ends with.
Result<std::string> list_image_sources(const EnvironmentLookup& environment);

// One line per row, the id and name columns as wide as the widest of this list.
std::string format_source_rows(const std::vector<SourceRow>& rows);

}  // namespace travik::ctl
