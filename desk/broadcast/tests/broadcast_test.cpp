/*
 * Tests that check_event_name refuses malformed names, and that emit_or_warn writes a refusal to
 * standard error while delivering valid events through make_emit_callback.
 */
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "travik/broadcast/broadcast.h"

namespace travik::broadcast {
namespace {

using nlohmann::json;

// The window host's side: records what it was asked to deliver; can be told to refuse.
struct RecordingPages {
    // Each accepted event name with its payload, in delivery order.
    std::vector<std::pair<std::string, json>> delivered;
    // When set, the emitter returns this text as an error and records nothing.
    std::optional<std::string> refusal;

    PageEmitter emitter() {
        // Captures this, so the RecordingPages object must outlive every callback made from it.
        return [this](std::string_view event, const json& payload) -> Result<void> {
            if (refusal)
                return Error{*refusal};
            delivered.emplace_back(std::string(event), payload);
            return {};
        };
    }
};

TEST(EventNames, InvalidUtf8IsRefused) {
    const std::string name = "bad\xFFname";
    auto checked = check_event_name(name);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + name);
    // An embedded NUL byte is refused although "a" and "b" alone would pass.
    EXPECT_FALSE(check_event_name(std::string("a\0b", 3)).ok());
    EXPECT_TRUE(check_event_name("terminal:status").ok());
}

TEST(EmitOrWarn, WritesTheRefusalAndNeverFails) {
    RecordingPages pages;
    const EmitCallback emit = make_emit_callback(pages.emitter());
    testing::CapturedOutput errors(STDERR_FILENO);
    emit_or_warn(emit, "terminal:status", json{{"descriptor", {{"id", "terminal-1"}}}});
    // The space fails the name check inside the callback, so the emitter never sees this event;
    // only the first event is delivered and only this one warning is written.
    emit_or_warn(emit, "bad name", 1);
    EXPECT_EQ(
        errors.finish(),
        "[events] the window refused bad name: only alphanumeric, '-', '/', ':', '_' permitted for event "
        "names: bad name\n");
    ASSERT_EQ(pages.delivered.size(), 1u);
    EXPECT_EQ(pages.delivered[0].first, "terminal:status");
}

}  // namespace
}  // namespace travik::broadcast
