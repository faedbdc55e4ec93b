#include "travik/base/quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace travik {
namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"plain café", "\"plain café\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(debug_quoted(text), expected) << expected;
}

}  // namespace
}  // namespace travik
