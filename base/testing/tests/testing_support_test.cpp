// The shared test support must not hide faults of its own: a folder that survives its owner, a set-up
// write that failed quietly, or a record read that stops at a half-written line would make other tests
// pass or fail for the wrong reason.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "travik/testing/eventually.h"
#include "travik/testing/files.h"
#include "travik/testing/standin_record.h"
#include "travik/testing/temporary_folder.h"

namespace travik::testing {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolder, IsRemovedWithContentEvenWhereTheTestTookAwayPermissions) {
    fs::path kept;
    {
        const TemporaryFolder folder("travik-testing-self");
        kept = folder.path();
        // rfind at position 0 matches only at the start, so this checks that the name begins with
        // the prefix.
        EXPECT_EQ(kept.filename().string().rfind("travik-testing-self-", 0), 0u) << kept;
        // The nested file means that removing the folder requires entering locked and deep, which
        // the chmod calls below take away; the top folder is also left unwritable.
        write_file(folder / "open/locked/deep/file", "x");
        ::chmod((folder / "open/locked/deep").c_str(), 0);
        ::chmod((folder / "open/locked").c_str(), 0500);
        ::chmod(folder.path().c_str(), 0500);
        EXPECT_EQ(folder.file("a"), (kept / "a").string());
    }
    // Checked after the inner scope, so the destructor has already run.
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TemporaryFolder, EachOneIsFresh) {
    const TemporaryFolder first;
    const TemporaryFolder second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::is_empty(first.path()));
}

TEST(Files, WriteCreatesFoldersReplacesContentAndKeepsBytes) {
    const TemporaryFolder folder;
    // Six bytes holding a zero, a CR LF and 0xFF, so any newline translation or any stop at the
    // zero would change what is read back.
    const std::string bytes("a\0b\r\n\xFF", 6);
    // The longer first content shows that the second write truncates rather than leaving a tail
    // behind.
    write_file(folder / "x/y/z", "a much longer first content");
    write_file(folder / "x/y/z", bytes);
    EXPECT_EQ(read_file(folder / "x/y/z"), bytes);
    EXPECT_EQ(read_file(folder / "missing"), "");
}

TEST(Files, WriteGivesExactlyTheModeAndReportsFailure) {
    const TemporaryFolder folder;
    // Under this umask the file is created as 0600, so 0755 can only come from the explicit chmod.
    const mode_t previous = ::umask(0077);
    write_file(folder / "script", "#!/bin/sh\n", 0755);
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "script").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    write_file(folder / "blocker", "a file where a folder should be");
    // A regular file on the path makes creating the folders fail; any exception is accepted.
    EXPECT_THROW(write_file(folder / "blocker/inner", "x"), std::exception);
}

TEST(StandInRecord, SkipsUnreadableLinesAndFiltersByEvent) {
    const TemporaryFolder folder;
    write_file(folder / "core.jsonl",
               "{\"event\":\"received\",\"n\":1}\n"
               "\n"
               "not json\n"
               "[1,2]\n"
               "{\"event\":7}\n"
               "{\"event\":\"answer\",\"n\":2}\n"
               "{\"event\":\"received\",\"n\":3}\n"
               "{\"event\":\"recei");  // a line the core is still writing
    const auto all = read_record(folder / "core.jsonl");
    // Five entries: the two received lines, answer, the array and the object whose event is a
    // number; the blank, non-JSON and cut-off lines are skipped.
    ASSERT_EQ(all.size(), 5u);
    const auto received = read_record(folder.file("core.jsonl"), "received");
    // The filter also drops the array, which is not an object, and the object whose event is not a
    // string.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["n"], 1);
    EXPECT_EQ(received[1]["n"], 3);
    EXPECT_TRUE(read_record(folder / "missing.jsonl").empty());
}

TEST(Eventually, SeesAConditionThatBecomesTrueAndGivesUpAtTheBound) {
    std::atomic<bool> flag = false;
    std::thread setter([&] { flag = true; });
    EXPECT_TRUE(eventually([&] { return flag.load(); }));
    setter.join();
    // A 20 ms bound keeps the failing case short.
    EXPECT_FALSE(eventually([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace travik::testing
