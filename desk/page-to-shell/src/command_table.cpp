/*
 * Checks the generated command table while compiling and looks commands up by exact name. Static
 * assertions stop the build if a name's length is outside 9..40, an argument key disagrees with
 * its type, a forwarded entry's name differs from its channel or needs anything but the app state
 * or a non-`any` argument, or a name appears twice. An index array sorted by name, also built
 * while compiling, lets `find_command` bisect.
 */
#include "travik/commands/command_table.h"

#include <algorithm>
#include <array>

#include "travik_command_table.h"

namespace travik::commands {
namespace {

using generated::kCommandTable;
constexpr std::size_t kCount = std::size(kCommandTable);

// A forwarded command's name is its channel with ":" and every "-" turned into "_".
constexpr bool name_matches_channel(const CommandEntry& entry) {
    if (entry.name.size() != entry.channel.size())
        return false;
    for (std::size_t i = 0; i < entry.name.size(); ++i) {
        // ':' and '-' map to '_' position by position, so channel "ab:c-d" matches only name
        // "ab_c_d".
        const char c = entry.channel[i] == ':' || entry.channel[i] == '-' ? '_' : entry.channel[i];
        if (c != entry.name[i])
            return false;
    }
    return true;
}

constexpr bool table_is_sound() {
    for (const auto& entry : kCommandTable) {
        if (entry.name.size() < kMinCommandNameLength || entry.name.size() > kMaxCommandNameLength)
            return false;
        // A key without a type, or a type without a key, would make the dispatcher read the wrong
        // argument.
        if (entry.has_argument() != (entry.argument_type != ArgumentType::none))
            return false;
        if (entry.kind == CommandKind::forwarded) {
            if (!name_matches_channel(entry) || entry.state != StateNeed::app)
                return false;
            if (entry.has_argument() && entry.argument_type != ArgumentType::any)
                return false;
        }
    }
    return true;
}
static_assert(table_is_sound(), "command-table.json breaks the command table's invariants");

// Indices of the table sorted by name, computed while compiling, so a lookup bisects without a lock or an
// allocation.
constexpr std::array<std::size_t, kCount> sorted_indices() {
    std::array<std::size_t, kCount> order{};
    for (std::size_t i = 0; i < kCount; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [](std::size_t a, std::size_t b) { return kCommandTable[a].name < kCommandTable[b].name; });
    return order;
}
constexpr auto kByName = sorted_indices();

constexpr bool names_are_unique() {
    for (std::size_t i = 1; i < kCount; ++i) {
        // After sorting, equal names sit next to each other, so comparing neighbours finds every
        // duplicate.
        if (kCommandTable[kByName[i - 1]].name == kCommandTable[kByName[i]].name)
            return false;
    }
    return true;
}
static_assert(names_are_unique(), "command-table.json names a command twice");

}  // namespace

std::span<const CommandEntry> command_table() noexcept {
    return kCommandTable;
}

const CommandEntry* find_command(std::string_view name) noexcept {
    // The same bounds the table is checked against, so a 5-byte name returns null without
    // bisecting.
    if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength)
        return nullptr;
    const auto it = std::lower_bound(
        kByName.begin(), kByName.end(), name,
        [](std::size_t index, std::string_view key) { return kCommandTable[index].name < key; });
    // `lower_bound` returns the first name not less than the key, which may be a different name,
    // hence the equality test.
    if (it == kByName.end() || kCommandTable[*it].name != name)
        return nullptr;
    return &kCommandTable[*it];
}

}  // namespace travik::commands
