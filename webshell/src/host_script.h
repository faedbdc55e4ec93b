// The script the host injects at document start into the top frame of its windows: it defines
// `window.__TRAVIK_HOST__` (webshell/host-api/travik-host.d.ts) and the page's side of events from native
// code.
#pragma once

#include <string>
#include <string_view>

namespace travik::webshell::detail {

// The name of the script-message channel pages post their calls on.
inline constexpr std::string_view kInvokeChannel = "travikInvoke";
// The page function the host calls to deliver an event: `__TRAVIK_HOST_EVENTS__(name, payload)`.
inline constexpr std::string_view kEventDispatcher = "__TRAVIK_HOST_EVENTS__";

// The script for one window: its label, the secret its calls must carry, and the asset origin outside
// which it installs nothing.
std::string host_script(std::string_view window_label, std::string_view token, std::string_view asset_origin);

// The script that hands one event to the page's listeners; name and payload are JSON literals.
std::string event_script(std::string_view event_literal, std::string_view payload_literal);

}  // namespace travik::webshell::detail
