/*
 * Runs the position-by-position pb decoder check on 200 short pseudo-random inputs and stops at
 * the first disagreement.
 */
#include <gtest/gtest.h>

#include <random>

#include "PbFuzzCheck.h"

TEST(PbDecoderCheckTest, GeneratedInputsDecodeLikeTheReference)
{
    // The fixed seed repeats the same inputs, so a reported round can be replayed.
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
