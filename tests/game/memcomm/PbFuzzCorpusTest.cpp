#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "PbFuzzCheck.h"
#include "support/SourcePath.h"

// Replays the checked-in seed corpus of the pb decoder fuzzer, then a batch of
// generated inputs, through the same check the fuzzer runs.
TEST(PbFuzzCorpusTest, SeedCorpusDecodesLikeTheReference)
{
    const auto corpus = test_support::besideSource(__FILE__, "pb_corpus");
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(pbcheck::CheckPbDecoders(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++replayed;
    }
    EXPECT_GE(replayed, 8);
}

TEST(PbFuzzCorpusTest, GeneratedInputsDecodeLikeTheReference)
{
    std::mt19937 random(20240601);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 24, '\0');
        // Mostly continuation bytes, so long and unterminated varints are common.
        for (char& c : bytes)
            c = char(random() % 4 ? 0x80 | (random() & 0x7F) : random() & 0x7F);
        ASSERT_EQ(pbcheck::CheckPbDecoders(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << "round " << round;
    }
}
