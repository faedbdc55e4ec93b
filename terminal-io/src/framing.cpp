/*
 * Builds the frames' JSON array by hand, appending each event's members in a fixed order into one
 * reserved string, with strings escaped by json_text. Data text is escaped piece by piece straight
 * from its shared chunks, so the event's text is never joined into a copy first.
 */
#include "travik/terminal_io/framing.h"

#include <fmt/format.h>

#include "travik/base/json_text.h"

namespace travik::terminal_io {
namespace {

// Maps the variant's index to the frame kind: 0 is data, 1 is exited, and any other index is
// removed.
const char* kind_of(const OutgoingTerminalEvent& event) {
    switch (event.index()) {
        case 0:
            return "data";
        case 1:
            return "exited";
        default:
            return "removed";
    }
}

std::uint64_t offset_of(const OutgoingTerminalEvent& event) {
    return std::visit([](const auto& e) { return e.offset; }, event);
}

const std::optional<std::string>& workstation_of(const OutgoingTerminalEvent& event) {
    return std::visit([](const auto& e) -> const std::optional<std::string>& { return e.workstation_id; },
                      event);
}

}  // namespace

std::string frames_json(const std::vector<OutgoingTerminalEvent>& events) {
    // The estimate allows 96 bytes of members per event plus an eighth of its data for escapes.
    // Example: 8,000 data bytes reserve 96 + 8,000 + 1,000 = 9,096; a larger result only costs a
    // regrowth.
    std::size_t estimate = 2;
    for (const auto& event : events)
        estimate += 96 + data_bytes_of(event) + data_bytes_of(event) / 8;
    std::string out;
    out.reserve(estimate);
    out.push_back('[');
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        if (i > 0)
            out.push_back(',');
        out.append("{\"kind\":\"").append(kind_of(event)).append("\",\"terminalId\":");
        json_text::append_string(out, terminal_id_of(event));
        // The member is written only when the event carries a workstation, so it is absent rather
        // than null.
        if (const auto& workstation = workstation_of(event)) {
            out.append(",\"workstationId\":");
            json_text::append_string(out, *workstation);
        }
        // The offset is an unsigned integer and is written as a bare JSON number.
        fmt::format_to(std::back_inserter(out), ",\"offset\":{}", offset_of(event));
        if (const auto* data = std::get_if<DataEvent>(&event)) {
            out.append(",\"data\":\"");
            // A character may span two chunks, but escaping works byte by byte except for U+2028/9,
            // which the pipeline's chunks never split (each chunk is whole characters).
            data->data.for_each_piece(
                [&out](std::string_view piece) { json_text::append_string_body(out, piece); });
            out.push_back('"');
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

}  // namespace travik::terminal_io
