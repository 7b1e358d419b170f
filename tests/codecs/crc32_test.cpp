#include "codecs/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/crc32_paths.h"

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

struct Piece {
    std::size_t offset;
    std::size_t length;
};

// Every length up to 300, each side of the folding's minimum, of the length
// it is taken from and of multiples of its 16- and 64-byte blocks, then
// random lengths up to 40000; each from some place among the first sixteen
// bytes of a buffer, so that loads straddle every alignment.
std::vector<Piece> piecesOfManyLengths(std::mt19937& random) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n = 16; n <= 2048; n += 16)
        for (std::size_t near = n - 1; near <= n + 1; ++near) lengths.push_back(near);
#if defined(__x86_64__)
    for (const std::size_t edge : {kCrc32FoldingMinimum, kCrc32FoldingFrom})
        for (std::size_t near = edge - 3; near <= edge + 3; ++near) lengths.push_back(near);
#endif
    lengths.push_back(14695);
    std::uniform_int_distribution<std::size_t> anyLength(0, 40000);
    for (int i = 0; i < 200; ++i) lengths.push_back(anyLength(random));
    lengths.push_back(40000);
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < lengths.size(); ++i) pieces.push_back({i % 16, lengths[i]});
    return pieces;
}

template <typename Sum>
void expectBitwiseSums(Sum sum, std::size_t fromLength) {
    std::mt19937 random(25);
    std::string buffer(40000 + 16, '\0');
    for (char& c : buffer) c = static_cast<char>(random());
    for (const Piece& piece : piecesOfManyLengths(random)) {
        if (piece.length < fromLength) continue;
        const std::string_view data = std::string_view(buffer).substr(piece.offset, piece.length);
        SCOPED_TRACE(testing::Message() << "length " << piece.length << " at " << piece.offset);
        ASSERT_EQ(sum(data), crcBitByBit(data));
    }
}

TEST(Crc32, AgreesWithTheBitwiseSumOnTextsOfManyLengthsAndPlaces) {
    expectBitwiseSums([](std::string_view data) { return CRC32(data); }, 0);
}

TEST(Crc32, TablesAgreeWithTheBitwiseSumOnTextsOfManyLengthsAndPlaces) {
    expectBitwiseSums(crc32ByTables, 0);
}

#if defined(__x86_64__)
TEST(Crc32, FoldingAgreesWithTheBitwiseSumOnTextsOfManyLengthsAndPlaces) {
    if (!crc32CanFold()) GTEST_SKIP() << "this processor has no carry-less multiplication";
    expectBitwiseSums(crc32ByFolding, kCrc32FoldingMinimum);
}

TEST(Crc32, FoldingGivesTheSameAsTheTablesOnUniformTexts) {
    if (!crc32CanFold()) GTEST_SKIP() << "this processor has no carry-less multiplication";
    // All zeros and all ones: a start value lost in the padding or a block
    // folded by the wrong power shows here though random bytes might hide it.
    for (const char fill : {'\0', '\xFF'}) {
        for (const std::size_t length : {kCrc32FoldingMinimum, std::size_t{79}, std::size_t{80},
                                         std::size_t{127}, std::size_t{128}, std::size_t{14695}}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " of " << int{fill});
            const std::string text(length, fill);
            EXPECT_EQ(crc32ByFolding(text), crcBitByBit(text));
            EXPECT_EQ(crc32ByFolding(text), crc32ByTables(text));
        }
    }
}
#endif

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
