// Capturing and removing the folder the core created for a terminal's MCP material. Internal to the
// terminal runtime's spawn flow.
#pragma once

#include <sys/types.h>

#include <string>

namespace travik::terminals {

// The folder the core created for a terminal's MCP material, and the identity it had when the core
// answered it, so that only that very folder is ever removed.
struct IsolatedDirectory {
    std::string path;
    bool identity_known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Records the folder's identity as it is now (right after the core answered its path). A path that is
// not an absolute path, is a symbolic link or is not a folder gets no identity, and will not be removed.
IsolatedDirectory capture_isolated_directory(std::string path);

// Removes the folder with its whole content when it still is the folder captured, reached without
// following a symbolic link; otherwise writes a "[terminals]" warning and leaves it. A folder that is
// already gone is no error.
void remove_isolated_directory(const std::string& terminal_id, const IsolatedDirectory& directory);

}  // namespace travik::terminals
