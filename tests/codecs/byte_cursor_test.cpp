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

}  // namespace
