#include "travik/platform/data_store_identifier.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace travik::platform {
namespace {

struct KnownIdentifier {
    const char* profile;
    const char* uuid;
};

class DataStoreIdentifierValue : public testing::TestWithParam<KnownIdentifier> {};

// Values worked out by hand from the published FNV-1a parameters; the low half of "a" is the published
// FNV-1a 64 test vector af63dc4c8601ec8c, whose top bits already read 10.
TEST_P(DataStoreIdentifierValue, MatchesTheDerivation) {
    EXPECT_EQ(format_uuid(derive_data_store_identifier(GetParam().profile)), GetParam().uuid);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataStoreIdentifierValue,
                         testing::ValuesIn(std::vector<KnownIdentifier>{
                             {"travik-oru", "cc29e7f1-ef9f-4724-916a-7950e9a09431"},
                             {"a", "24b17bbe-e6e7-4a0f-af63-dc4c8601ec8c"},
                             // The empty name's low half is the offset basis with its top bits forced to 10.
                             {"", "b64b4213-4562-4054-8bf2-9ce484222325"},
                         }));

TEST(DataStoreIdentifier, IsStablePerProfileDistinctAcrossProfilesAndAVersion4Uuid) {
    EXPECT_EQ(derive_data_store_identifier("team-a"), derive_data_store_identifier("team-a"));
    std::set<DataStoreIdentifier> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto id = derive_data_store_identifier("profile-" + std::to_string(i));
        EXPECT_EQ(id[6] >> 4, 0x4) << i;
        EXPECT_EQ(id[8] >> 6, 0x2) << i;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace travik::platform
