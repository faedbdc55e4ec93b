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

// Finds the readiness marker in the output, also when it is split across chunks. The marker is ASCII,
// which UTF-8 decoding never changes or joins to other bytes, so the raw output is searched as it is.
class ReadinessScanner {
  public:
    // Feeds the next chunk of output; true when the marker was seen in it (or across the boundary with the
    // previous chunk). After a hit the tail is empty.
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
//
// It reads the raw output and sees the characters its UTF-8 decoding would give (each invalid sequence
// one U+FFFD), without decoding what it does not need: outside sequences only BEL and ESC matter, and
// those ASCII bytes are the same before and after decoding; inside strings, where characters are counted,
// it decodes them one at a time and keeps a character cut by the end of a chunk for the next one.
class AttentionScanner {
  public:
    // Feeds the next chunk of output; true when at least one request was seen in it.
    bool feed(std::string_view bytes);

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
    // One character of a string sequence (`c` is the character when it is ASCII, else NUL); true on a hit.
    bool step_in_string(std::string_view character, char c);

    // A character of a string sequence whose bytes are still arriving.
    char partial_[4] = {};
    std::uint8_t partial_length_ = 0;
    std::uint8_t partial_missing_ = 0;
    std::uint8_t next_low_ = 0;
    std::uint8_t next_high_ = 0;

    AttentionState state_ = AttentionState::Ground;
    std::string payload_;
    std::size_t payload_characters_ = 0;
    std::uint64_t length_ = 0;
};

// `text` without any paste-start or paste-end sequence, including those that only form once an inner one
// is removed, so that text typed inside a bracketed paste can never end the paste early.
std::string strip_bracketed_paste_markers(std::string_view text);

}  // namespace travik::pty
