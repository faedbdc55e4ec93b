// How the shell describes terminals to the core and to the web UI: the descriptor object with the facts
// the core reported merged in, the usage counters inside it, and a terminal's replay backlog.
//
// Of the keys of `TerminalDescriptorWire`, "id", "name", "role", "cliId", "status", "workstationId",
// "workingDirectory", "ready" and "awaitingHuman" are always written, every other key is left out when it
// holds none ("omittedMcpServers" also when its list is empty). Objects come out with their keys in ascending
// order, as every object the shell writes. Converting these records to JSON cannot fail: every text in them
// is valid UTF-8 (it came from JSON, from lossy decoding, or from the configuration, whose invalid bytes were
// replaced).
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "travik/pty/contract.h"

namespace travik::terminals {

using Json = nlohmann::json;

// The token and cost counters the core reports for one terminal's agent session.
struct TerminalSessionUsageWire {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cached_input_tokens = 0;
    std::uint64_t reasoning_output_tokens = 0;
    std::optional<std::uint64_t> unattributed_tokens;  // written only when present
    std::uint64_t total_tokens = 0;
    std::optional<double> input_cost_usd;  // written as null when absent or not finite
    std::optional<double> output_cost_usd;
    std::optional<double> total_cost_usd;

    Json to_json() const;
    friend bool operator==(const TerminalSessionUsageWire&, const TerminalSessionUsageWire&) = default;
};

// The model and effort a terminal started on the default really runs with, as the core resolved them.
struct TerminalResolvedDefaultRuntimeWire {
    std::optional<std::string> model;
    std::optional<std::string> effort;
    friend bool operator==(const TerminalResolvedDefaultRuntimeWire&,
                           const TerminalResolvedDefaultRuntimeWire&) = default;
};

// A terminal as the core and the web UI receive it: the manager's record and what the core reported about
// the terminal. One encoder writes them all, so a field added to `pty::TerminalDescriptor` is written by
// adding its key to `to_json`.
struct TerminalDescriptorWire {
    pty::TerminalDescriptor descriptor;
    std::optional<TerminalSessionUsageWire> usage;
    TerminalResolvedDefaultRuntimeWire resolved_default;  // "resolvedDefaultModel", "resolvedDefaultEffort"

    Json to_json() const;
    friend bool operator==(const TerminalDescriptorWire&, const TerminalDescriptorWire&) = default;
};

// {"mcpId": ..., "missingSecretIds": [...]}
Json mcp_omission_json(const pty::McpOmission& omission);

// A terminal's replay backlog: its bytes as text (invalid UTF-8 replaced) and the output offset just
// after them.
struct TerminalBacklogWire {
    std::string data;
    std::uint64_t end_offset = 0;

    Json to_json() const;  // {"data": ..., "endOffset": ...}
    friend bool operator==(const TerminalBacklogWire&, const TerminalBacklogWire&) = default;
};

}  // namespace travik::terminals
