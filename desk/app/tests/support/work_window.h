// The work window as the in-app tests find it on the X display, and what the stand-in core answered to the
// page's commands.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desk_process.h"
#include "x_windows.h"

namespace travik::app::testing {

constexpr int kWorkWidth = 1440;
constexpr int kWorkHeight = 900;
// The frame's geometry as the web UI's stylesheet lays it out.
constexpr int kTitleBarHeight = 46;
constexpr int kSidebarWidth = 240;

inline std::optional<unsigned long> work_window(XDisplay& x) {
    for (const auto& window : x.titled("Oxlen")) {
        if (window.width == kWorkWidth && window.height == kWorkHeight)
            return window.id;
    }
    return std::nullopt;
}

// The stand-in core's answers, by request id, to the requests it received: whether each succeeded.
inline std::map<long, bool> answered_ok(const DeskEnvironment& environment) {
    std::map<long, bool> out;
    for (const auto& entry : environment.record("sent")) {
        if (entry.value("kind", "") == "response" && entry.contains("id"))
            out[entry["id"].get<long>()] = entry.value("ok", false);
    }
    return out;
}

// Whether the work window's page has finished loading, as the window host reports it.
inline bool work_page_loaded(const DeskProcess& desk) {
    for (const auto& line : desk.out_lines("[renderer] Finished travik://")) {
        if (line.ends_with(" in window main"))
            return true;
    }
    return false;
}

}  // namespace travik::app::testing
