/*
 * Checks the CRC-32 functions against fixed values, for text, counted bytes and the lookup table
 * behind them. The results lack the usual final inversion, so "123456789" gives 0x340BC6D9, the
 * complement of 0xCBF43926, and empty input gives the starting value 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Crc32.h"

namespace {

using namespace tw;

TEST(Crc32, KnownTextsGiveTheComplementOfTheUsualCrc) {
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"a", 0x174841BCu},
        {"abc", 0xCADBBE3Du},
        {"123456789", 0x340BC6D9u},
        {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Crc32String(c.text), c.crc);
        EXPECT_EQ(Crc32Bytes(c.text, static_cast<int32_t>(std::strlen(c.text))), c.crc);
    }
}

TEST(Crc32, EmptyOrNegativeCountsAndNullTextGiveThePreset) {
    const char bytes[] = "abc";
    EXPECT_EQ(Crc32Bytes(bytes, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32Bytes(bytes, -5), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32Bytes(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32String(nullptr), 0xFFFFFFFFu);
}

TEST(Crc32, BytesIncludeZerosWhileStringsStopAtThem) {
    const char bytes[] = {'a', '\0', 'b'};
    EXPECT_EQ(Crc32String(bytes), Crc32String("a"));
    // The count decides the length here, so the zero and the 'b' after it both enter the sum.
    EXPECT_EQ(Crc32Bytes(bytes, 3), 0xEA17878Eu);
}

TEST(Crc32, TableIsReadyWithoutInitialisationAndInitKeepsIt) {
    const uint32_t before = Crc32String("abc");
    EXPECT_EQ(Crc32Table()[0], 0u);
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
    // Index 128 has only its top bit set, so it reaches the low end on the eighth shift and leaves
    // the reflected polynomial itself.
    EXPECT_EQ(Crc32Table()[128], 0xEDB88320u);
    EXPECT_EQ(Crc32Table()[255], 0x2D02EF8Du);
    Crc32InitTable();
    EXPECT_EQ(Crc32String("abc"), before);
}

}  // namespace
