// Whole-file reads and writes for tests, byte for byte (no newline translation).
//
// read_file answers an empty text when the file is missing or unreadable, so a test can poll for a file
// that another process has yet to write. write_file creates the missing folders on the way, replaces what
// was there, and throws std::runtime_error when it cannot write: a test's set-up that silently failed
// would make the test check the wrong thing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace travik::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Writes the file as above and then gives it exactly `mode` (permission bits), whatever the umask.
inline void write_file(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    write_file(path, content);
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set the mode of " + path.string());
}

}  // namespace travik::testing
