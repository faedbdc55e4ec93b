// The token's redaction in texts: what counts as a run of the secret, and what is left alone.
#include <string>

#include <gtest/gtest.h>

#include "travik/rpc/redaction.h"

namespace travik::rpc {
namespace {

// The secret every case is built from: the cases take its whole text, its first 56, 7 or 9
// characters, the 8 characters from offset 20, and an upper-case copy of its first 12.
const std::string kToken = "3f9a0c41d2b7e85a6c0f1e2d3b4a59687f8e9d0c1b2a3948576a6b5c4d3e2f10";

// Each name becomes the generated test's name through the lambda below, so names must be unique
// and made only of letters, digits and underscores.
struct Case {
    std::string name;
    std::string text;
    std::string expected;
};

class Redaction : public ::testing::TestWithParam<Case> {};

// Redacting a text through a fresh redactor built from the token must give exactly the expected
// text, nothing more and nothing less.
TEST_P(Redaction, HidesEveryRunOfEightOrMoreCharacters) {
    EXPECT_EQ(SecretRedactor(kToken).redact(GetParam().text), GetParam().expected);
}

// The cases bound the rule: runs of 8 or more characters of the secret are hidden, and so are runs
// in either case; two runs side by side become two markers; 7 characters and unrelated hex stay.
INSTANTIATE_TEST_SUITE_P(
    Texts, Redaction,
    ::testing::ValuesIn(std::vector<Case>{
        {"whole", "invalid type: string \"" + kToken + "\", expected a sequence",
         "invalid type: string \"<redacted>\", expected a sequence"},
        {"cut_short", "last read: '\"" + kToken.substr(0, 56) + "'", "last read: '\"<redacted>'"},
        {"from_the_middle", "id " + kToken.substr(20, 8) + " is not a number",
         "id <redacted> is not a number"},
        {"upper_case", "token " + std::string("3F9A0C41D2B7") + " seen", "token <redacted> seen"},
        {"twice_and_glued", kToken + kToken.substr(0, 9) + "zz", "<redacted><redacted>zz"},
        {"seven_characters_stay", "digits " + kToken.substr(0, 7) + " stay", "digits 3f9a0c4 stay"},
        {"other_hex_stays", "frame of 8388609 bytes, hash deadbeefcafe",
         "frame of 8388609 bytes, hash deadbeefcafe"},
        {"short_text", "ok", "ok"},
    }),
    [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

// A redactor built with no secret has nothing to look for, so even the full token passes through
// unchanged.
TEST(Redaction, WithoutASecretTextsStayAsTheyAre) {
    EXPECT_EQ(SecretRedactor().redact("invalid type: string \"" + kToken + "\""),
              "invalid type: string \"" + kToken + "\"");
}

}  // namespace
}  // namespace travik::rpc
