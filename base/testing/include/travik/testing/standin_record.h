// Reads the record the stand-in core keeps of what it received and did: a JSON-lines file, one object per
// line, appended while the core runs. A test may read it at any moment, so a line still being written (or
// any line that is not JSON) is skipped rather than failing the read; a missing file reads as no entries.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace travik::testing {

// The record's entries in the order written; only those whose "event" is `event` when one is given.
inline std::vector<nlohmann::json> read_record(const std::filesystem::path& path,
                                               std::string_view event = "") {
    std::vector<nlohmann::json> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded())
            continue;
        if (!event.empty()) {
            const auto found = entry.is_object() ? entry.find("event") : entry.end();
            if (found == entry.end() || !found->is_string() || found->get_ref<const std::string&>() != event)
                continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace travik::testing
