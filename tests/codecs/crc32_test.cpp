#include "codecs/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct CrcCase {
    const char* name;
    std::string data;
    std::uint32_t expected;
};

// JAMCRC values: the complement of the common CRC-32 of the same bytes.
const std::vector<CrcCase> crcCases = {
    {"empty text is the start value", "", 0xFFFFFFFFu},
    {"catalogued check value", "123456789", 0x340BC6D9u},
    {"ABC", "ABC", 0x5C7CFCB7u},
    {"one NUL byte counts", "\0"s, 0x2DFD1072u},
    {"NUL inside the data counts", "A\0B"s, 0xE934E1A6u},
    {"pangram", "The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
    {"high code page bytes", "\x80\xFF\xB0"s, 0xB9CE7393u},
};

TEST(Crc32, GivesTheUnsignedJamcrcOfWholeTexts) {
    for (const CrcCase& c : crcCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRC32(c.data), c.expected);
    }
}

TEST(Crc32, CalcCrc32GivesTheSameBitsSigned) {
    for (const CrcCase& c : crcCases) {
        SCOPED_TRACE(c.name);
        const std::int64_t expectedSigned =
            c.expected >= 0x80000000u ? static_cast<std::int64_t>(c.expected) - 4294967296LL
                                      : static_cast<std::int64_t>(c.expected);
        EXPECT_EQ(CALCCRC32(c.data), expectedSigned);
    }
    EXPECT_EQ(CALCCRC32("123456789"), 873187033);
    EXPECT_EQ(CALCCRC32(""), -1);
    EXPECT_EQ(CALCCRC32("A\0B"s), -382410330);
    EXPECT_EQ(static_cast<std::int64_t>(CRC32("A\0B"s)), -382410330LL + 4294967296LL);
}

// The checksum a bit at a time, as the polynomial defines it.
std::uint32_t crcBitByBit(std::string_view data) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (const char c : data) {
        value ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return value;
}

TEST(Crc32, AgreesWithTheBitwiseSumOnRandomTextsOfAnyLengthAndPlace) {
    std::mt19937 random(32);
    std::string buffer(4096 + 16, '\0');
    for (char& c : buffer) c = static_cast<char>(random());
    std::uniform_int_distribution<std::size_t> length(0, 4096);
    std::uniform_int_distribution<std::size_t> offset(0, 15);
    for (int i = 0; i < 500; ++i) {
        // Short lengths often: the byte-wise tail and the eight-byte steps meet there.
        const std::size_t n = i < 64 ? static_cast<std::size_t>(i) : length(random);
        const std::string_view data = std::string_view(buffer).substr(offset(random), n);
        SCOPED_TRACE(testing::Message() << "length " << n);
        ASSERT_EQ(CRC32(data), crcBitByBit(data));
    }
}

TEST(Crc32, JoinedFromItsPartsIsTheSumOfTheWholeOnRandomTexts) {
    std::mt19937 random(19);
    std::string buffer(20000, '\0');
    for (char& c : buffer) c = static_cast<char>(random());
    std::uniform_int_distribution<std::size_t> length(0, buffer.size());
    for (int i = 0; i < 300; ++i) {
        // Every small length of either part, then any split of any text.
        const std::size_t whole = i < 64 ? static_cast<std::size_t>(i % 16) + 1 : length(random);
        const std::size_t head = i < 64
                                     ? static_cast<std::size_t>(i / 16) % (whole + 1)
                                     : std::uniform_int_distribution<std::size_t>(0, whole)(random);
        const std::string_view text = std::string_view(buffer).substr(0, whole);
        SCOPED_TRACE(testing::Message() << "head " << head << " of " << whole);
        ASSERT_EQ(CRC32Joined(crcBitByBit(text.substr(0, head)), crcBitByBit(text.substr(head)),
                              whole - head),
                  crcBitByBit(text));
    }
    // The configuration's split: eleven bytes, then the rest of its block.
    const std::string_view block = std::string_view(buffer).substr(0, 14695);
    EXPECT_EQ(CRC32Joined(CRC32(block.substr(0, 11)), CRC32(block.substr(11)), 14684),
              CRC32(block));
}

TEST(Updcrc32, StepFromZeroIsTheTableEntryOfTheByte) {
    EXPECT_EQ(static_cast<std::uint32_t>(UPDCRC32("\x01", 0)), 0x77073096u);
    EXPECT_EQ(static_cast<std::uint32_t>(UPDCRC32("\xFF", 0)), 0x2D02EF8Du);
    EXPECT_EQ(UPDCRC32("\0"s, 0), 0);
}

TEST(Updcrc32, StepsChainedFromAllOnesGiveCalcCrc32) {
    for (const CrcCase& c : crcCases) {
        SCOPED_TRACE(c.name);
        std::int32_t value = -1;
        for (std::size_t i = 0; i < c.data.size(); ++i) value = UPDCRC32(c.data.substr(i), value);
        EXPECT_EQ(value, CALCCRC32(c.data));
    }
}

TEST(Updcrc32, UsesOnlyTheFirstByteAndNothingOfAnEmptyText) {
    EXPECT_EQ(UPDCRC32("ABC", -1), UPDCRC32("A", -1));
    EXPECT_EQ(UPDCRC32("", 12345), 12345);
    EXPECT_EQ(UPDCRC32("", -1), -1);
}

TEST(Crc32, CoversAConfigurationSizedBlock) {
    // Every byte value many times over, as in a 14695-byte configuration block.
    std::string block(14695, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 % 256);
    std::int32_t stepped = -1;
    for (const char c : block) stepped = UPDCRC32(std::string(1, c), stepped);
    EXPECT_EQ(CALCCRC32(block), stepped);
    block[block.size() / 2] ^= 0x01;
    EXPECT_NE(CALCCRC32(block), stepped);
}

}  // namespace
