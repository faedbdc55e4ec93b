/*
 * Checks that the compiled command table agrees field by field with the JSON data file, and that
 * find_command resolves names exactly. Each table name must find its own entry, and a set of near
 * misses must find nothing.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "travik/commands/command_table.h"

namespace travik::commands {
namespace {

using nlohmann::json;

json read_table_file() {
    std::ifstream in(TRAVIK_COMMAND_TABLE_JSON);
    return json::parse(in);
}

// The compiled table is generated from the data file; this holds them together field by field, in order.
TEST(CommandTable, MatchesTheDataFileEntryByEntry) {
    const json file = read_table_file();
    const auto& commands = file.at("commands");
    const auto table = command_table();
    ASSERT_EQ(commands.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const json& c = commands[i];
        const CommandEntry& e = table[i];
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(e.name, c.at("name").get<std::string>());
        EXPECT_EQ(e.kind == CommandKind::forwarded ? "forwarded" : "native", c.at("kind").get<std::string>());
        // A missing channel compares as an empty string, and a null argument compares as an empty
        // argument name.
        EXPECT_EQ(e.channel, c.value("channel", ""));
        EXPECT_EQ(e.argument, c.at("argument").is_null() ? "" : c.at("argument").get<std::string>());
        // A missing argumentType means none; any type name the chain does not list also maps to
        // none.
        const std::string type = c.value("argumentType", "none");
        EXPECT_EQ(e.argument_type, type == "any"      ? ArgumentType::any
                                   : type == "number" ? ArgumentType::number
                                   : type == "report" ? ArgumentType::report
                                                      : ArgumentType::none);
        const std::string state = c.at("state").get<std::string>();
        // Any state text other than app or handle maps to StateNeed::none.
        EXPECT_EQ(e.state, state == "app"      ? StateNeed::app
                           : state == "handle" ? StateNeed::handle
                                               : StateNeed::none);
    }
}

TEST(CommandTable, EveryNameFindsItsOwnEntry) {
    for (const auto& e : command_table())
        EXPECT_EQ(find_command(e.name), &e) << e.name;
}

class NearMiss : public ::testing::TestWithParam<std::string> {};

TEST_P(NearMiss, IsNotInTheTable) {
    EXPECT_EQ(find_command(GetParam()), nullptr) << '"' << GetParam() << '"';
}

// The near misses cover case changes, other separators, padding, truncation and one extra
// character. They also include an embedded NUL (length 10, given explicitly because a literal
// would stop at the NUL), channel spellings with a colon, the empty string and a 41-character
// name.
INSTANTIATE_TEST_SUITE_P(Names, NearMiss,
                         ::testing::Values("MCPS_LIST", "Mcps_list", "mcps-list", "mcps_list ", " mcps_list",
                                           "mcps_lis", "mcps_listt", "mcps_list\n",
                                           std::string("mcps_list\0", 10), "mcps:list", "quota:live-refresh",
                                           "quota_live-refresh", "", "abcdefgh", std::string(41, 'a'),
                                           "settings_set_max_panels_per_model_effortx", "plugin:event|listen",
                                           "ipc.invoke"));

}  // namespace
}  // namespace travik::commands
