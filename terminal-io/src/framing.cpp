#include "travik/terminal_io/framing.h"

#include <fmt/format.h>

#include "travik/pty/utf8_stream.h"

namespace travik::terminal_io {
namespace {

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

// Appends `text` (valid UTF-8) as a JSON string.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace

nlohmann::json frame_of(const OutgoingTerminalEvent& event) {
    nlohmann::json frame;
    frame["kind"] = kind_of(event);
    frame["terminalId"] = terminal_id_of(event);
    if (const auto& workstation = workstation_of(event))
        frame["workstationId"] = *workstation;
    frame["offset"] = offset_of(event);
    if (const auto* data = std::get_if<DataEvent>(&event))
        frame["data"] = pty::decode_utf8_lossy(data->data);
    return frame;
}

std::string frames_json(const std::vector<OutgoingTerminalEvent>& events) {
    std::size_t estimate = 2;
    for (const auto& event : events)
        estimate += 96 + data_bytes_of(event) + data_bytes_of(event) / 8;
    std::string out;
    out.reserve(estimate);
    out.push_back('[');
    std::string checked;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        if (i > 0)
            out.push_back(',');
        out.append("{\"kind\":\"").append(kind_of(event)).append("\",\"terminalId\":");
        append_json_string(out, terminal_id_of(event));
        if (const auto& workstation = workstation_of(event)) {
            out.append(",\"workstationId\":");
            append_json_string(out, *workstation);
        }
        fmt::format_to(std::back_inserter(out), ",\"offset\":{}", offset_of(event));
        if (const auto* data = std::get_if<DataEvent>(&event)) {
            out.append(",\"data\":");
            checked.clear();
            pty::append_utf8_lossy(checked, data->data);
            append_json_string(out, checked);
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

}  // namespace travik::terminal_io
