// Replays every seed of the fuzz corpus through the fuzz entry with the normal compiler (a replay, not a
// fuzzing run), so the corpus and the entry stay working without libFuzzer, and a seed that once found a
// fault keeps checking for it. The entry aborts on a broken rule, so each seed is named before it runs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, EverySeedRunsThroughTheEntry) {
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TRAVIK_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "seed %s\n", entry.path().filename().c_str());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0)
            << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 10u);
}
