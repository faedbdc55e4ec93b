// Writing a small file so that a reader sees the old content, no file, or the whole new content, never a
// part. Internal to the platform library.
//
// The bytes go to ".<name>.<pid>.tmp" in the same folder (a leftover of that name is removed first), created
// exclusively with the given mode, flushed to stable storage and renamed over the final name; the folder is
// flushed too, so that the new name itself survives a power loss. A failed step removes the temporary file.
//
// Thread safety: independent calls; two writers of the same file in one process would share the temporary
// name, so callers write each file from one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace travik::platform::detail {

enum class AtomicWriteStage {
    NoDirectory,      // the path has no parent folder
    CreateDirectory,  // the folder and its parents could not be created (default permissions)
    Create,           // the temporary file could not be created
    Write,            // writing, flushing or closing it failed
    Rename,           // it could not be moved over the final name
};

struct AtomicWriteFailure {
    AtomicWriteStage stage;
    std::string error;  // the system's description
};

std::filesystem::path temporary_name_for(const std::filesystem::path& target);

std::optional<AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                        std::string_view bytes, mode_t mode);

}  // namespace travik::platform::detail
