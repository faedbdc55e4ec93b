#include "travik/terminal_io/framing.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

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

// Appends the body of a JSON string holding `text` (valid UTF-8), without the quotes.
void append_json_string_body(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* run = begin;
    const char* p = begin;
    while (p < end) {
        // Most bytes need nothing: skip eight at a time while none is below 0x20, a quote, a backslash
        // or the first byte of U+2028/U+2029 (0xE2).
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
            const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
            if ((control | has_zero(word ^ (0x22 * kOnes)) | has_zero(word ^ (0x5C * kOnes)) |
                 has_zero(word ^ (0xE2 * kOnes))) != 0) {
                break;
            }
            p += 8;
        }
        if (p >= end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0xE2) {
            ++p;
            continue;
        }
        if (c == 0xE2) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
            if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
                (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
                out.append(run, p);
                out.append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
                p += 3;
                run = p;
            } else {
                ++p;
            }
            continue;
        }
        out.append(run, p);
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
        ++p;
        run = p;
    }
    out.append(run, end);
}

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    append_json_string_body(out, text);
    out.push_back('"');
}

}  // namespace

std::string frames_json(const std::vector<OutgoingTerminalEvent>& events) {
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
        append_json_string(out, terminal_id_of(event));
        if (const auto& workstation = workstation_of(event)) {
            out.append(",\"workstationId\":");
            append_json_string(out, *workstation);
        }
        fmt::format_to(std::back_inserter(out), ",\"offset\":{}", offset_of(event));
        if (const auto* data = std::get_if<DataEvent>(&event)) {
            out.append(",\"data\":\"");
            // A character may span two chunks, but escaping works byte by byte except for U+2028/9,
            // which the pipeline's chunks never split (each chunk is whole characters).
            data->data.for_each_piece(
                [&out](std::string_view piece) { append_json_string_body(out, piece); });
            out.push_back('"');
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

}  // namespace travik::terminal_io
