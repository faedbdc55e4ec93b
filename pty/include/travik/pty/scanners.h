// What the terminal manager reads from an agent's output without the agent's cooperation: that it is
// ready for input (it switched bracketed paste on) and that it asks for the user's attention (a bell or a
// notification escape sequence). Both scanners keep constant state between chunks, so a sequence split
// across reads is still recognised, and look at each character once.
//
// Also the cleaning of text typed inside a bracketed paste.
//
// Thread safety: plain values, one per terminal, used under the manager's state lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace travik::pty {

// The bracketed-paste enable sequence, which interactive agent programs print once their prompt accepts
// input.
inline constexpr std::string_view kReadinessMarker = "\x1b[?2004h";
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Finds the readiness marker in decoded output, also when it is split across chunks.
class ReadinessScanner {
  public:
    // Feeds the next chunk of decoded text; true when the marker was seen in it (or across the boundary
    // with the previous chunk). After a hit the tail is empty.
    bool feed(std::string_view text);

    // The last characters seen (at most one fewer than the marker holds).
    const std::string& tail() const { return tail_; }

  private:
    std::string tail_;
};

enum class AttentionState : std::uint8_t {
    Ground,
    Escape,
    Osc,
    OscEscape,
    IgnoredString,
    IgnoredStringEscape,
};

// Recognises requests for attention: BEL outside strings, OSC 9 notifications (but not the OSC 9;4
// progress reports) and OSC 777 "notify". Device-control and similar strings (ESC P, X, ^, _) are skipped
// whole. Only 7-bit forms are recognised; C1 controls are ordinary characters.
class AttentionScanner {
  public:
    // Feeds the next chunk of decoded text (valid UTF-8); true when at least one request was seen in it.
    bool feed(std::string_view text);

    AttentionState state() const { return state_; }
    // The first characters of the current OSC payload (at most 12).
    const std::string& payload() const { return payload_; }
    // Characters consumed by the current string sequence.
    std::uint64_t length() const { return length_; }

  private:
    void clear() {
        payload_.clear();
        payload_characters_ = 0;
        length_ = 0;
    }
    bool evaluate_payload();

    AttentionState state_ = AttentionState::Ground;
    std::string payload_;
    std::size_t payload_characters_ = 0;
    std::uint64_t length_ = 0;
};

// `text` without any paste-start or paste-end sequence, including those that only form once an inner one
// is removed, so that text typed inside a bracketed paste can never end the paste early.
std::string strip_bracketed_paste_markers(std::string_view text);

}  // namespace travik::pty
