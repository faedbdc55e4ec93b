/*
 * Tests ReplayBacklog, which keeps a terminal's newest text up to a byte limit while its offsets
 * count every byte ever appended. Parameterized cases check which whole chunks survive trimming
 * and what read_from returns at various offsets and limits. Single tests check that clearing keeps
 * the offset, that snapshots never start or end inside a UTF-8 character, that ranges and slices
 * span chunks, and that a snapshot is unaffected by later appends.
 */
#include "travik/terminal_io/backlog.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace travik::terminal_io {
namespace {

struct TrimCase {
    std::string name;
    std::vector<std::size_t> chunks;  // sizes, oldest first
    // Expected number of chunks still held after all appends, and their total size.
    std::size_t kept_chunks;
    std::uint64_t kept_bytes;
};

void PrintTo(const TrimCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class Trimming : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, KeepsWholeNewestChunksUpToTheLimit) {
    // 400,000 is the byte limit every case trims against.
    ReplayBacklog backlog(400'000);
    for (std::size_t i = 0; i < GetParam().chunks.size(); ++i) {
        // Each chunk is filled with its own letter, cycling a to z, so the snapshot's last byte
        // shows which chunk is newest.
        backlog.append(std::string(GetParam().chunks[i], static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ(backlog.chunk_count(), GetParam().kept_chunks);
    EXPECT_EQ(backlog.total_bytes(), GetParam().kept_bytes);
    const auto all = std::accumulate(GetParam().chunks.begin(), GetParam().chunks.end(), std::uint64_t{0});
    // end_offset counts every appended byte, kept or dropped.
    EXPECT_EQ(backlog.end_offset(), all);
    const auto snapshot = backlog.snapshot();
    EXPECT_EQ(snapshot.size(), GetParam().kept_bytes);
    EXPECT_EQ(snapshot.end_offset(), all);
    // The newest chunk is always whole at the end.
    if (!GetParam().chunks.empty()) {
        const std::string data = snapshot.data();
        EXPECT_EQ(data.back(), static_cast<char>('a' + (GetParam().chunks.size() - 1) % 26));
    }
}

std::vector<std::size_t> repeated(std::size_t count, std::size_t size) {
    return std::vector<std::size_t>(count, size);
}

std::vector<std::size_t> then(std::vector<std::size_t> first, std::size_t last) {
    first.push_back(last);
    return first;
}

// In one_more_small_chunk, 400 chunks of 1000 plus 500 make 400,500, over the limit, so the oldest
// chunk goes, leaving 399 × 1000 + 500 = 399,500 in 400 chunks. A chunk larger than the limit is
// kept alone while it is the newest.
INSTANTIATE_TEST_SUITE_P(Cases, Trimming,
                         testing::ValuesIn(std::vector<TrimCase>{
                             {"exactly_the_limit", repeated(400, 1000), 400, 400'000},
                             {"half_a_million_in_thousands", repeated(500, 1000), 400, 400'000},
                             {"one_more_small_chunk", then(repeated(400, 1000), 500), 400, 399'500},
                             {"a_single_huge_chunk_stays", {500'000}, 1, 500'000},
                             {"a_huge_newest_chunk_pushes_out_the_rest", {300'000, 500'000}, 1, 500'000},
                             {"nothing", {}, 0, 0},
                         }),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(Backlog, ClearingKeepsTheOffset) {
    ReplayBacklog backlog(100);
    backlog.append("hello");
    // advance moves the offset without keeping text: 5 appended plus 7 advanced gives 12, which
    // clear leaves in place.
    backlog.advance(7);
    backlog.clear();
    const auto snapshot = backlog.snapshot();
    EXPECT_EQ(snapshot.data(), "");
    EXPECT_EQ(snapshot.end_offset(), 12u);
}

TEST(Backlog, ASnapshotNeverEndsInsideACharacter) {
    ReplayBacklog backlog(100);
    // The last two bytes begin a character whose remaining byte never arrives, so the snapshot
    // stops after "abc" at offset 3.
    backlog.append("abc\xE2\x82");
    const auto snapshot = backlog.snapshot();
    EXPECT_EQ(snapshot.data(), "abc");
    EXPECT_EQ(snapshot.end_offset(), 3u);
}

TEST(Backlog, ASnapshotAfterTrimmingNeverStartsWithAContinuationByte) {
    ReplayBacklog backlog(6);
    backlog.append("older");
    backlog.append(
        "\x82\xAC"
        "xyz!");  // pushes "older" out
    // "older" (5 bytes) plus the new 6-byte chunk exceed the limit of 6, so only the new chunk is
    // kept, spanning offsets 5 to 11; its first two bytes continue a character whose start isn't
    // kept, so the snapshot starts at 7.
    const auto snapshot = backlog.snapshot();
    EXPECT_EQ(snapshot.data(), "xyz!");
    EXPECT_EQ(snapshot.end_offset(), 11u);
    EXPECT_EQ(snapshot.start_offset(), 7u);
}

TEST(Backlog, RangesSpanChunks) {
    ReplayBacklog backlog(100);
    backlog.append("abc");
    backlog.append("defg");
    backlog.append("hi");
    const auto snapshot = backlog.snapshot();
    std::string out;
    // Chunks sit at offsets 0 to 3, 3 to 7 and 7 to 9; a range running past the end is cut at 9.
    snapshot.text().append_range(2, 7, out);
    EXPECT_EQ(out, "cdefg");
    out.clear();
    snapshot.text().append_range(5, 100, out);
    EXPECT_EQ(out, "fghi");
    // A slice shares the chunks it spans and can be cut further from the front.
    auto slice = snapshot.text().slice(2, 8);
    EXPECT_EQ(slice.str(), "cdefgh");
    slice.drop_front(4);
    EXPECT_EQ(slice.str(), "gh");
    // Dropping more than remains leaves the slice empty.
    slice.drop_front(5);
    EXPECT_TRUE(slice.empty());
}

struct ReadCase {
    std::string name;
    std::uint64_t offset;
    std::size_t limit;
    std::optional<std::string> text;  // none: nothing kept from that offset
    bool complete;
};

void PrintTo(const ReadCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class ReadingAtAnOffset : public testing::TestWithParam<ReadCase> {};

// Kept: "défg" (offsets 4 to 9) and "hé" (9 to 12); "abcd" (0 to 4) was dropped for the limit.
TEST_P(ReadingAtAnOffset, GivesWholeCharactersFromTheKeptText) {
    // With a limit of 8 the three chunks total 12 bytes, so "abcd" goes and the other two, 8
    // bytes, fit exactly.
    ReplayBacklog backlog(8);
    backlog.append("abcd");
    backlog.append(
        "d\xC3\xA9"
        "fg");
    backlog.append("h\xC3\xA9");
    ASSERT_EQ(backlog.chunk_count(), 2u);
    const auto read = backlog.read_from(GetParam().offset, GetParam().limit);
    ASSERT_EQ(read.has_value(), GetParam().text.has_value());
    if (!read)
        return;
    EXPECT_EQ(read->text, *GetParam().text);
    EXPECT_EQ(read->complete, GetParam().complete);
}

// Reading 4 bytes from offset 4 gives d, the two-byte é and f, so complete is false; a limit of 2
// would split the é, so only d comes back, and from offset 5 a limit of 1 fits nothing. Offset 12
// is the end and reads as empty text; offset 2 lies in dropped text and 13 lies beyond the end,
// and both give nullopt.
INSTANTIATE_TEST_SUITE_P(Cases, ReadingAtAnOffset,
                         testing::ValuesIn(std::vector<ReadCase>{
                             {"AcrossChunks", 5, 100,
                              "\xC3\xA9"
                              "fgh\xC3\xA9",
                              true},
                             {"WithinTheNewestChunk", 9, 100, "h\xC3\xA9", true},
                             {"AtTheEnd", 12, 100, "", true},
                             {"UpToTheLimit", 4, 4,
                              "d\xC3\xA9"
                              "f",
                              false},
                             {"ALimitInsideACharacterStopsBeforeIt", 4, 2, "d", false},
                             {"NothingFitsUnderTheLimit", 5, 1, "", false},
                             {"DroppedText", 2, 100, std::nullopt, false},
                             {"BeyondTheEnd", 13, 100, std::nullopt, false},
                         }),
                         [](const auto& tested) { return tested.param.name; });

TEST(Backlog, NothingIsReadOnceCleared) {
    ReplayBacklog backlog(100);
    backlog.append("abc");
    backlog.clear();
    // Once cleared, every offset before the end is gone, but a read exactly at the end offset 3
    // still succeeds with empty text.
    EXPECT_FALSE(backlog.read_from(1, 100).has_value());
    EXPECT_EQ(backlog.read_from(3, 100)->text, "");
}

TEST(Backlog, SnapshotsDoNotChangeWhenTheBacklogMovesOn) {
    ReplayBacklog backlog(4);
    backlog.append("ab");
    const auto before = backlog.snapshot();
    // "ab" plus "cdef" is 6 bytes against a limit of 4, so the backlog drops "ab"; the snapshot
    // taken earlier still holds it.
    backlog.append("cdef");
    EXPECT_EQ(before.data(), "ab");
    EXPECT_EQ(backlog.snapshot().data(), "cdef");
}

}  // namespace
}  // namespace travik::terminal_io
