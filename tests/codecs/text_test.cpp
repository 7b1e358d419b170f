#include "codecs/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Atfrom, FindsTextsFromAStartPosition) {
    struct Case {
        const char* name;
        std::string search;
        std::string target;
        long start;
        long expected;
    };
    const std::string lines = "ab\r\ncd\r\n";
    const std::vector<Case> cases = {
        {"first line end", "\r\n", lines, 1, 3},
        {"second line end", "\r\n", lines, 4, 7},
        {"start on the last line end's second byte", "\r\n", lines, 8, 0},
        {"start on a match", "\r\n", lines, 3, 3},
        {"start 0 searches from 1", "\r\n", lines, 0, 3},
        {"negative start searches from 1", "\r\n", lines, -5, 3},
        {"most negative start", "a", lines, LONG_MIN, 1},
        {"start beyond the end", "a", lines, 100, 0},
        {"start far beyond", "a", lines, LONG_MAX, 0},
        {"empty search at 2", "", "abc", 2, 2},
        {"empty search just past the end", "", "abc", 4, 4},
        {"empty search beyond the end", "", "abc", 5, 0},
        {"empty search with start 0", "", "abc", 0, 1},
        {"empty search in empty target", "", "", 1, 0},
        {"search longer than target", "abcd", "abc", 1, 0},
        {"case counts", "B", "abc", 1, 0},
        {"whole target", "abc", "abc", 1, 1},
        {"match at the very end", "c", "abc", 1, 3},
        {"match must lie wholly inside", "cd", "abc", 1, 0},
        {"NUL bytes compare like others", "\0b"s, "a\0b"s, 1, 2},
        {"no match", "x", "abc", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ATFROM(c.search, c.target, c.start), c.expected);
    }
}

TEST(Makelen, FitsTextsToAnExactWidth) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"shorter is blank-filled", "Berlin", 10, "Berlin    "},
        {"longer is cut with two full stops", "Hamburg-Nord", 10, "Hamburg-.."},
        {"exact width unchanged", "D\x81sseldorf", 10, "D\x81sseldorf"},
        {"ten letters to ten", "Heidelberg", 10, "Heidelberg"},
        {"empty text", "", 6, "      "},
        {"width 2 of a longer text", "abc", 2, ".."},
        {"width 1 of a longer text", "abc", 1, ".."},
        {"width 0 of a longer text", "abc", 0, ".."},
        {"width 0 of the empty text", "", 0, ""},
        {"code page bytes are kept", "\x81\x94\x84", 5, "\x81\x94\x84  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MAKELEN(c.text, c.width), c.expected);
    }
}

TEST(Makelen, KeepsTheWidthsTheWritersUse) {
    const std::string longText(60, 'x');
    for (int width = 6; width <= 40; ++width) {
        SCOPED_TRACE(width);
        EXPECT_EQ(MAKELEN(longText, width), std::string(width - 2, 'x') + "..");
        EXPECT_EQ(MAKELEN("ab", width).size(), static_cast<std::size_t>(width));
    }
}

TEST(Attr2str, ShowsOneLetterPerFlagBit) {
    struct Case {
        unsigned flags;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "--------"},   {1, "D-------"},   {2, "-U------"},   {4, "--R-----"},
        {8, "---W----"},   {16, "----Y---"},  {32, "-----N--"},  {64, "------Q-"},
        {128, "-------C"}, {5, "D-R-----"},   {255, "DURWYNQC"}, {127, "DURWYNQ-"},
        {256, "-------C"}, {257, "D------C"}, {385, "D------C"}, {1000, "---W-NQC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(ATTR2STR(c.flags), c.expected);
    }
}

TEST(TextEquals, DisregardsTrailingBlanksOnly) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"same", "John Doe", "John Doe", true},
        {"trailing blanks on one side", "John Doe   ", "John Doe", true},
        {"trailing blanks on the other", "John Doe", "John Doe ", true},
        {"leading blanks count", " John Doe", "John Doe", false},
        {"case counts", "john doe", "John Doe", false},
        {"prefix is not equal", "John", "John Doe", false},
        {"blank against empty", "   ", "", true},
        {"trailing NUL is not a blank", "John\0"s, "John", false},
        {"trailing tab is not a blank", "John\t", "John", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textEquals(c.a, c.b), c.equal);
        EXPECT_EQ(textEquals(c.b, c.a), c.equal);
    }
}

TEST(Trimming, RemovesBlanksAtTheChosenEnds) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimLeft("  a b  "), "a b  ");
    EXPECT_EQ(trimRight("  a b  "), "  a b");
    EXPECT_EQ(trimBlanks("    "), "");
    EXPECT_EQ(trimLeft(""), "");
    EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
}

TEST(UpperAscii, ChangesOnlyLatinLetters) {
    EXPECT_EQ(upperAscii("c:\\concord\\lastcall.dat"), "C:\\CONCORD\\LASTCALL.DAT");
    // Code page 437 umlauts stay as they are.
    EXPECT_EQ(upperAscii("m\x81nchen{}`"), "M\x81NCHEN{}`");
}

TEST(NumberText, FixedWidthThenTrimmed) {
    struct Case {
        std::int64_t number;
        int width;
        std::string fixed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {7, 3, "  7", "7"},
        {999, 3, "999", "999"},
        {1000, 3, "***", "***"},
        {28800, 5, "28800", "28800"},
        {100000, 5, "*****", "*****"},
        {-5, 3, " -5", "-5"},
        {-100, 3, "***", "***"},
        {0, 7, "      0", "0"},
        {INT64_MIN, 5, "*****", "*****"},
        {12, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " in " + std::to_string(c.width));
        EXPECT_EQ(fixedWidth(c.number, c.width), c.fixed);
        EXPECT_EQ(numberText(c.number, c.width), c.text);
    }
}

TEST(CountedText, DecodesTheCountedBytesWithinTheField) {
    struct Case {
        const char* name;
        std::string field;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"name in a 35-byte area", "\x08John Doe" + std::string(27, 'X'), "John Doe"},
        {"zero length", "\x00"s + "garbage", ""},
        {"length equals the area",
         "\x03"
         "abc",
         "abc"},
        {"length beyond the area yields the whole area",
         "\xFF"
         "abc",
         "abc"},
        {"length byte alone", "\x05", ""},
        {"empty field", "", ""},
        {"NUL bytes inside the count are kept",
         "\x03"
         "a\0b"s,
         "a\0b"s},
        {"blanks are not trimmed here", "\x04  a ", "  a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeCounted(c.field), c.expected);
    }
}

TEST(CountedText, DamagedLengthBytesNeverReadPastTheField) {
    // The field lives alone on the heap so that the sanitizer sees any overread.
    for (int length = 0; length < 256; ++length) {
        for (std::size_t area = 0; area <= 40; ++area) {
            auto field = std::make_unique<char[]>(area + 1);
            field[0] = static_cast<char>(length);
            for (std::size_t i = 0; i < area; ++i) field[1 + i] = static_cast<char>('a' + i % 26);
            const std::string decoded = decodeCounted(std::string_view(field.get(), area + 1));
            ASSERT_EQ(decoded.size(), std::min<std::size_t>(length, area));
            ASSERT_EQ(decoded, std::string_view(field.get() + 1, decoded.size()));
        }
    }
}

TEST(CountedText, EncodesLengthByteAndFittedArea) {
    struct Case {
        const char* name;
        std::string area;
        std::size_t length;
        std::size_t areaSize;
        char pad;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"blank-filled area", "John", 4, 8, ' ', "\x04John    "},
        {"NUL-filled area", "John", 4, 6, '\0', "\x04John\0\0"s},
        {"cut to the area", "Johnathan", 9, 4, ' ', "\x04John"},
        {"length clamped to the area", "ab", 10, 3, ' ',
         "\x03"
         "ab "},
        {"length smaller than the text", "abcdef", 2, 6, ' ',
         "\x02"
         "abcdef"},
        {"empty area", "", 0, 3, ' ', "\x00   "s},
        {"no area at all", "abc", 3, 0, ' ', "\x00"s},
        {"length byte caps at 255", std::string(300, 'z'), 300, 300, ' ',
         "\xFF" + std::string(300, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeCounted(c.area, c.length, c.areaSize, c.pad), c.expected);
    }
}

TEST(CountedText, EncodedFieldsDecodeBack) {
    for (const std::string text : {"", "a", "John Doe", "Berlin (D-R-----)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeCounted(encodeCounted(text, text.size(), 40)), text);
    }
}

TEST(ReadNumber, ReadsTheLeadingNumberOfAText) {
    struct Case {
        const char* text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"12", 12},
        {"12X", 12},
        {"  7", 7},
        {"-3", -3},
        {"3.5", 3.5},
        {"3.5.1", 3.5},
        {".5", 0.5},
        {"-.25", -0.25},
        {"5.", 5},
        {"", 0},
        {"X12", 0},
        {"-", 0},
        {".", 0},
        {"- 5", 0},
        {"+5", 0},
        {"007", 7},
        {"256", 256},
        {"1,5", 1},
        {"\t5", 0},
        {"  -12abc", -12},
        {"4 2", 4},
        {"0.0001", 1e-4},
        {"99999999999", 99999999999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(readNumber(c.text), c.expected);
    }
}

TEST(ReadNumber, SurvivesDigitRunsBeyondTheRangeOfANumber) {
    EXPECT_TRUE(std::isinf(readNumber("1" + std::string(400, '0'))));
    EXPECT_GT(readNumber("1" + std::string(400, '0')), 0);
    EXPECT_LT(readNumber("-1" + std::string(400, '0')), 0);
    EXPECT_EQ(readNumber("0." + std::string(400, '0') + "1"), 0.0);
}

}  // namespace
