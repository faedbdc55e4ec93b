/*
 * Sets each given name on a fresh thread and reads it back there; joining before the check makes
 * the read value visible. The names must be cut to 15 bytes without splitting a UTF-8 character,
 * e.g. "travik-terminal-flush" (21 bytes) keeps "travik-terminal".
 */
#include "travik/base/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

namespace travik {
namespace {

struct NameCase {
    std::string given;
    std::string kept;
};

class ThreadName : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, IsCutToFifteenBytesOnCharacterBoundaries) {
    std::string kept;
    // A separate thread leaves the test thread's own name untouched.
    std::thread([&] {
        set_current_thread_name(GetParam().given);
        kept = current_thread_name();
    }).join();
    EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadName,
                         testing::Values(NameCase{"travik-rpc", "travik-rpc"},
                                         NameCase{"travik-terminal-flush", "travik-terminal"},
                                         NameCase{"travik-pty-rd-12345", "travik-pty-rd-1"},
                                         // "é" is two bytes at positions 14 and 15: it does not fit whole.
                                         NameCase{"travik-abcdefgé", "travik-abcdefg"}),
                         [](const auto& test_info) { return "case" + std::to_string(test_info.index); });

}  // namespace
}  // namespace travik
