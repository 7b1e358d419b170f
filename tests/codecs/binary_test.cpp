#include "codecs/binary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string bytesOf(std::initializer_list<unsigned char> values) {
    std::string out;
    for (unsigned char v : values) out += static_cast<char>(v);
    return out;
}

TEST(Bin2Dec, ReadsUnsignedLittleEndianFields) {
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"record number 9E 1A 02 03", bytesOf({0x9E, 0x1A, 0x02, 0x03}), 4, 50469534u},
        {"record number 9E 1A 04 01", bytesOf({0x9E, 0x1A, 0x04, 0x01}), 4, 17046174u},
        {"one byte", bytesOf({0xFF}), 1, 255u},
        {"two bytes", bytesOf({0x34, 0x12}), 2, 0x1234u},
        {"all ones in four bytes is unsigned", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), 4, 0xFFFFFFFFu},
        {"high bit of a word", bytesOf({0x00, 0x80}), 2, 0x8000u},
        {"a field cut short is the value of its bytes", bytesOf({0x34, 0x12}), 4, 0x1234u},
        {"empty text", "", 4, 0u},
        {"empty text width 1", "", 1, 0u},
        {"bytes beyond the width are not read", bytesOf({0xAA, 0xBB, 0x01, 0x02}), 2, 0xBBAAu},
        {"a byte beyond four bytes is not read", bytesOf({0x01, 0x02, 0x03, 0x04, 0x05}), 4,
         0x04030201u},
        {"one byte of a longer text", bytesOf({0x7F, 0xFF}), 1, 0x7Fu},
        {"NUL bytes count as zero", bytesOf({0x00, 0x00, 0x01}), 3, 0x010000u},
        {"no width", bytesOf({0x01}), 0, 0u},
        {"negative width", bytesOf({0x01}), -3, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BIN2DEC(c.bytes, c.width), c.expected);
    }
}

TEST(Bin2Dec, ShortTextGivesTheSameValueAtEveryWiderWidth) {
    const std::string word = bytesOf({0x9E, 0x1A});
    EXPECT_EQ(BIN2DEC(word, 4), BIN2DEC(word, 2));
    EXPECT_EQ(BIN2DEC(word, 3), BIN2DEC(word, 2));
}

// A field is read where it starts: what follows it cannot change its value.
TEST(Bin2Dec, AFieldIsTheSameWhateverFollowsIt) {
    const std::string field = bytesOf({0x9E, 0x1A});
    for (const std::string& after : {std::string(), bytesOf({0x00}), bytesOf({0xFF, 0xFF})}) {
        SCOPED_TRACE(after.size());
        EXPECT_EQ(BIN2DEC(field + after, 2), 0x1A9Eu);
    }
}

TEST(Dec2Bin, WritesExactlyWidthBytesLowFirst) {
    struct Case {
        const char* name;
        std::uint64_t value;
        int width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"65541 in two bytes keeps the low bytes", 65541, 2, bytesOf({0x05, 0x00})},
        {"1 in four bytes", 1, 4, bytesOf({0x01, 0x00, 0x00, 0x00})},
        {"0 in one byte", 0, 1, bytesOf({0x00})},
        {"largest four-byte value", 0xFFFFFFFFu, 4, bytesOf({0xFF, 0xFF, 0xFF, 0xFF})},
        {"256 in one byte wraps", 256, 1, bytesOf({0x00})},
        {"mixed bytes", 0x01020304u, 4, bytesOf({0x04, 0x03, 0x02, 0x01})},
        {"no width", 5, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DEC2BIN(c.value, c.width), c.expected);
    }
}

TEST(Dec2Bin, RoundTripsThroughBin2Dec) {
    for (std::uint32_t value :
         {0u, 1u, 255u, 256u, 65535u, 65536u, 16777215u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(BIN2DEC(DEC2BIN(value, 4), 4), value);
        EXPECT_EQ(BIN2DEC(DEC2BIN(value, 2), 2), value % 65536u);
        EXPECT_EQ(BIN2DEC(DEC2BIN(value, 1), 1), value % 256u);
    }
}

TEST(Dec2Hex, WritesUpperCaseDigitsWithLeadingZeros) {
    struct Case {
        const char* name;
        std::uint64_t value;
        int digits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"255 in four digits", 255, 4, "00FF"},
        {"0 in eight digits", 0, 8, "00000000"},
        {"check value of a CRC", 0x340BC6D9u, 8, "340BC6D9"},
        {"largest CRC", 0xFFFFFFFFu, 8, "FFFFFFFF"},
        {"every letter", 0xABCDEFu, 6, "ABCDEF"},
        {"exactly the width", 0xF, 1, "F"},
        {"too large keeps the low digits", 0x1FF, 2, "FF"},
        {"no digits", 12, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DEC2HEX(c.value, c.digits), c.expected);
    }
}

TEST(Byte2Str, ChoosesBytesKilobytesOrMegabytes) {
    struct Case {
        std::int64_t count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "    0B"},
        {1, "    1B"},
        {99999, "99999B"},
        {100000, "   97k"},
        {99999999, "97656k"},
        {100000000, "   95M"},
        {-9999, "-9999B"},
        {-10000, "   -9k"},
        {-9999999, "-9765k"},
        {-10000000, "   -9M"},
        // 99999 M is the largest that fits; one megabyte more overflows.
        {99999LL * 1048576 + 1048575, "99999M"},
        {100000LL * 1048576, "*****M"},
        {-9999LL * 1048576 - 1048575, "-9999M"},
        {-10000LL * 1048576, "*****M"},
        {INT64_MAX, "*****M"},
        {INT64_MIN, "*****M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(BYTE2STR(c.count), c.expected);
        EXPECT_EQ(BYTE2STR(c.count).size(), 6u);
    }
}

}  // namespace
