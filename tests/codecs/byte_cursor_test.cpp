#include "codecs/byte_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ByteCursor, ReadsLittleEndianFieldsInTurn) {
    const std::string bytes("\x9E\x1A\x02\x03\x34\x12\xFF", 7);
    ByteCursor in(bytes);
    EXPECT_EQ(in.u32(), 50469534u);
    EXPECT_EQ(in.u16(), 0x1234u);
    EXPECT_EQ(in.u8(), 255u);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.failed());
}

TEST(ByteCursor, ReadPastTheEndGivesZeroAndStaysFailed) {
    const std::string bytes("\x01\x02\x03", 3);
    ByteCursor in(bytes);
    EXPECT_EQ(in.u16(), 0x0201u);
    EXPECT_EQ(in.u16(), 0u);
    EXPECT_TRUE(in.failed());
    // A read that would fit after the failed one still fails: no field is
    // taken from the wrong place.
    EXPECT_EQ(in.u8(), 0u);
    EXPECT_EQ(in.bytes(1), "");
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteCursor, CountedTextNeverReachesPastItsArea) {
    const std::string bytes = std::string("\x03") + "abcde" + std::string("\x09") + "xyz" + "!";
    ByteCursor in(bytes);
    EXPECT_EQ(in.counted(5), "abc");
    EXPECT_EQ(in.counted(3), "xyz");
    EXPECT_EQ(in.bytes(1), "!");
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.counted(1), "");
    EXPECT_TRUE(in.failed());
}

TEST(ByteCursor, SeekGoesToAnOffsetAndFailsPastTheEnd) {
    const std::string bytes("\x01\x02\x03\x04", 4);
    ByteCursor in(bytes);
    EXPECT_EQ(in.seek(2).u16(), 0x0403u);
    EXPECT_EQ(in.seek(0).u8(), 1u);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.seek(4).remaining(), 0u);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.seek(5).u8(), 0u);
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.seek(0).u8(), 0u);  // a failed cursor stays failed
}

TEST(ByteCursor, FieldCutByTheEndReadsItsMissingBytesAsZero) {
    const std::string bytes("\x11\x22\x33", 3);
    struct Case {
        std::size_t offset;
        std::size_t width;
        std::uint32_t value;
        std::string_view piece;
    };
    const Case cases[] = {
        {0, 2, 0x2211u, "\x11\x22"},
        {1, 4, 0x3322u, "\x22\x33"},
        {3, 4, 0u, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", width " + std::to_string(c.width));
        ByteCursor in(bytes);
        EXPECT_EQ(in.seek(c.offset).unsignedUpTo(c.width), c.value);
        EXPECT_EQ(ByteCursor(bytes).seek(c.offset).bytesUpTo(c.width), c.piece);
        EXPECT_FALSE(in.failed());
    }
}

}  // namespace
