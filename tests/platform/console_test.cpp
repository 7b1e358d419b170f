/*
 * Checks the in-memory text screen: colour settings, writing, rectangles, saved areas and plain
 * output lines. Most tests paint a pattern, keep a copy of the console, run one operation and
 * compare cells inside and just outside its area with the copy. The colour set beforehand decides
 * the attribute of what is written or blanked.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/screen_text.h"

namespace {

using platform::Cell;
using platform::cellAt;
using platform::Console;

TEST(ColourSetting, AttributeOfTheStandardPair) {
    struct Row {
        const char* setting;
        std::uint8_t attr;
    };
    // Only the first pair counts. Its letters add up (B 1, G 2, R 4, W 7, N 0), + adds 8 to the
    // foreground, and the background goes into the high four bits: GR+/B is 6 + 8 and 1, so 0x1E.
    // Letter case, letter order and blanks make no difference, and a + on the background is
    // ignored. A missing foreground gives W and a missing background N.
    const std::vector<Row> rows = {
        {"BG+/N,BG/G,N,N,BG/N", 0x0B},
        {"GR+/B,BG/G,N,N,BG/N", 0x1E},
        {"B/N,BG/G,N,N,BG/N", 0x01},
        {"N/W,W/N,N,N,N/B", 0x70},
        {"W/N,N/W,,,W/N", 0x07},
        {"BG/N,BG/G,N,N,BG/N", 0x03},
        {"", 0x07},
        {"R+", 0x0C},
        {"G", 0x02},
        {"W+/R", 0x4F},
        {"RB/GR", 0x65},
        {"rb+/bg", 0x3D},
        {" W / B ,N/W", 0x17},
        {"N/W+", 0x70},
        {",W/B", 0x07},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(platform::attributeOf(row.setting), row.attr);
    }
}

TEST(ColourSetting, CurrentAttributeFollowsSetColor) {
    Console con;
    EXPECT_EQ(platform::currentAttribute(con), 0x07);
    platform::setColor(con, "GR+/B,BG/G");
    EXPECT_EQ(con.colorSetting, "GR+/B,BG/G");
    EXPECT_EQ(platform::currentAttribute(con), 0x1E);
}

TEST(Console, ScreenSizeAndCellBounds) {
    Console con;
    EXPECT_EQ(platform::lastRow(con), 24);
    EXPECT_EQ(platform::lastCol(con), 79);
    cellAt(con, 24, 79) = {'z', 0x4E};
    // Cells are stored row by row, so row 24, column 79 is the last of them.
    EXPECT_EQ(con.cells.back(), (Cell{'z', 0x4E}));
    EXPECT_THROW(cellAt(con, 25, 0), std::out_of_range);
    // Row and column are checked separately: as a plain index, column 80 of row 0 would quietly
    // reach the first cell of row 1.
    EXPECT_THROW(cellAt(con, 0, 80), std::out_of_range);
    EXPECT_THROW(cellAt(con, -1, 0), std::out_of_range);
}

TEST(WriteAt, WritesInTheCurrentColourAndClipsAtTheLastColumn) {
    Console con;
    paintPattern(con);
    const Console before = con;
    platform::setColor(con, "GR+/B");
    // Five of the eight characters fit in columns 75 to 79 and the rest are dropped. The cursor
    // then stays on column 79 and does not move past the edge.
    platform::writeAt(con, 3, 75, "abcdefgh");
    EXPECT_EQ(rowText(con, 3, 75, 79), "abcde");
    for (int c = 75; c <= 79; ++c) EXPECT_EQ(cellAt(con, 3, c).attr, 0x1E);
    EXPECT_EQ(cellAt(con, 3, 74), cellAt(before, 3, 74));
    EXPECT_EQ(cellAt(con, 4, 0), cellAt(before, 4, 0)) << "no wrap into the next row";
    EXPECT_EQ(con.cursorRow, 3);
    EXPECT_EQ(con.cursorCol, 79);

    platform::writeAt(con, 10, 5, "\xB5 x\xC6");
    EXPECT_EQ(rowText(con, 10, 5, 8), "\xB5 x\xC6") << "bytes are written as they are";
    EXPECT_EQ(con.cursorCol, 9);
    EXPECT_EQ(cellAt(con, 10, 9), cellAt(before, 10, 9));

    const Console written = con;
    // Writing to a row off the screen does nothing, unlike cellAt, which throws.
    platform::writeAt(con, 25, 0, "off the screen");
    platform::writeAt(con, -1, 0, "off the screen");
    EXPECT_EQ(con.cells, written.cells);
}

TEST(Rectangles, FillBlankScrollUpAndFrame) {
    Console con;
    paintPattern(con);
    const Console before = con;
    platform::setColor(con, "W+/B");

    // Both corners belong to the rectangle, so rows 2 to 4 and columns 3 to 6 are blanked.
    platform::fillBlank(con, 2, 3, 4, 6);
    EXPECT_EQ(cellAt(con, 2, 3), (Cell{' ', 0x1F}));
    EXPECT_EQ(cellAt(con, 4, 6), (Cell{' ', 0x1F}));
    EXPECT_EQ(cellAt(con, 2, 2), cellAt(before, 2, 2));
    EXPECT_EQ(cellAt(con, 5, 3), cellAt(before, 5, 3));

    con = before;
    platform::setColor(con, "W+/B");
    // Moves the rows up by one inside the rectangle: the old row 10 is lost, and row 12 becomes
    // blanks in the current colour.
    platform::scrollUp(con, 10, 20, 12, 30);
    for (int c = 20; c <= 30; ++c) {
        EXPECT_EQ(cellAt(con, 10, c), cellAt(before, 11, c));
        EXPECT_EQ(cellAt(con, 11, c), cellAt(before, 12, c));
        EXPECT_EQ(cellAt(con, 12, c), (Cell{' ', 0x1F}));
    }
    EXPECT_EQ(cellAt(con, 10, 19), cellAt(before, 10, 19));
    EXPECT_EQ(cellAt(con, 10, 31), cellAt(before, 10, 31));
    EXPECT_EQ(cellAt(con, 9, 25), cellAt(before, 9, 25));

    con = before;
    platform::setColor(con, "BG+/N");
    // The eight characters run clockwise from the top left corner: corner, top, corner, right,
    // corner, bottom, corner, left. Columns 10 to 20 leave nine cells between the corners.
    platform::drawFrame(con, 5, 10, 8, 20, "12345678");
    EXPECT_EQ(rowText(con, 5, 10, 20), "1" + std::string(9, '2') + "3");
    EXPECT_EQ(rowText(con, 8, 10, 20), "7" + std::string(9, '6') + "5");
    for (int r = 6; r <= 7; ++r) {
        EXPECT_EQ(cellAt(con, r, 10), (Cell{'8', 0x0B}));
        EXPECT_EQ(cellAt(con, r, 20), (Cell{'4', 0x0B}));
        // The frame draws its border only, so the inside keeps what was there.
        for (int c = 11; c <= 19; ++c) EXPECT_EQ(cellAt(con, r, c), cellAt(before, r, c));
    }
    EXPECT_EQ(cellAt(con, 5, 9), cellAt(before, 5, 9));
}

TEST(ClearScreen, BlanksInTheCurrentColourAndHomesTheCursor) {
    Console con;
    paintPattern(con);
    platform::setColor(con, "N/W");
    // Moves the cursor away from the corner first, so that homing it can be seen.
    platform::moveCursor(con, 7, 9);
    platform::clearScreen(con);
    for (const Cell& cell : con.cells) ASSERT_EQ(cell, (Cell{' ', 0x70}));
    EXPECT_EQ(con.cursorRow, 0);
    EXPECT_EQ(con.cursorCol, 0);
}

TEST(SavedArea, TwoBytesPerCellRowByRowAndBack) {
    Console con;
    paintPattern(con);
    // Two rows of three cells give 12 bytes, the character before its attribute.
    const std::string area = platform::saveArea(con, 2, 3, 3, 5);
    std::string expected;
    for (int r = 2; r <= 3; ++r) {
        for (int c = 3; c <= 5; ++c) {
            expected += static_cast<char>(cellAt(con, r, c).ch);
            expected += static_cast<char>(cellAt(con, r, c).attr);
        }
    }
    EXPECT_EQ(area, expected);

    const Console before = con;
    // The area holds no position, so it can come back elsewhere in a rectangle of the same shape.
    platform::restoreArea(con, 20, 70, 21, 72, area);
    EXPECT_EQ(cellAt(con, 20, 70), cellAt(before, 2, 3));
    EXPECT_EQ(cellAt(con, 21, 72), cellAt(before, 3, 5));
    EXPECT_EQ(cellAt(con, 20, 73), cellAt(before, 20, 73));
    EXPECT_EQ(cellAt(con, 22, 70), cellAt(before, 22, 70));

    // An area reaching past the screen keeps its size; only its cells on the screen come back.
    const std::string edge = platform::saveArea(con, 24, 79, 25, 80);
    // Two by two cells of two bytes each, though only the cell at 24, 79 is on the screen.
    ASSERT_EQ(edge.size(), 8u);
    platform::fillBlank(con, 0, 0, 24, 79);
    platform::restoreArea(con, 24, 79, 25, 80, edge);
    EXPECT_EQ(cellAt(con, 24, 79), cellAt(before, 24, 79));

    // A short area restores what it holds and no more.
    con = before;
    // Ten cells are asked for but four bytes fill only two, so the third keeps its content.
    platform::restoreArea(con, 0, 0, 0, 9, std::string("x\x4Fy\x4F", 4));
    EXPECT_EQ(cellAt(con, 0, 0), (Cell{'x', 0x4F}));
    EXPECT_EQ(cellAt(con, 0, 1), (Cell{'y', 0x4F}));
    EXPECT_EQ(cellAt(con, 0, 2), cellAt(before, 0, 2));
}

TEST(PlainLine, GoesToTheCallbackOnlyInPlainMode) {
    Console con;
    std::vector<std::string> lines;
    // With no callback set the line is dropped without an error, and it does not turn up later in
    // the list.
    platform::plainLine(con, "no callback yet");
    // Copies the text, as a string_view owns nothing and need not outlive the call.
    con.plainLine = [&](std::string_view line) { lines.emplace_back(line); };
    platform::plainLine(con, "+ shown\xB3");
    con.plainMode = false;
    platform::plainLine(con, "on a terminal");
    EXPECT_EQ(lines, std::vector<std::string>{"+ shown\xB3"});
}

}  // namespace
