/*
 * Pins the exact bytes sent to a terminal for a screen of PC characters and attributes. The
 * renderScreen tests pass a previous and a next grid of cells and compare the escape sequences for
 * the difference; an empty previous grid stands for a first draw. The takeFlushBytes tests work
 * one layer up, on a Console and a time in seconds: the call decides whether to send at all and
 * keeps what was drawn, and when, in the Console. Calls on one Console therefore depend on those
 * before them, and the Flush fixture makes a first draw so that later ones yield changes only.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Cell;
using platform::Console;
using platform::CursorPosition;
using platform::renderScreen;
using platform::takeFlushBytes;

constexpr int kSmallCols = 3;

// 2 rows of 3 cells: "ab│" in grey and cyan, "═█ " in yellow on blue and grey.
std::vector<Cell> smallScreen() {
    // The codes are code page 437 bytes: 0xB3, 0xCD and 0xDB must reach the terminal as UTF-8 │, ═
    // and █.
    return {{'a', 0x07}, {'b', 0x07}, {0xB3, 0x0B}, {0xCD, 0x1E}, {0xDB, 0x1E}, {' ', 0x07}};
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Renderer, PcColoursMapToAnsiColours) {
    struct Row {
        // Wider than a byte so that the trace message prints a number; a uint8_t would be streamed
        // as a character.
        unsigned attr;
        const char* sgr;
    };
    // PC colours use bit 0 for blue and bit 2 for red, ANSI colours the reverse, so these two bits
    // swap. For 0x1E the foreground is 6 with the bright bit: 6 becomes 3, giving 93; the
    // background 1 becomes 4, giving 44. In 0x9F the top bit is dropped, which leaves background 1
    // and again 44.
    const Row rows[] = {
        {0x00, "\x1b[0;30;40m"},
        {0x01, "\x1b[0;34;40m"},
        {0x02, "\x1b[0;32;40m"},
        {0x03, "\x1b[0;36;40m"},
        {0x04, "\x1b[0;31;40m"},
        {0x05, "\x1b[0;35;40m"},
        {0x06, "\x1b[0;33;40m"},
        {0x07, "\x1b[0;37;40m"},
        {0x08, "\x1b[0;90;40m"},
        {0x09, "\x1b[0;94;40m"},
        {0x0A, "\x1b[0;92;40m"},
        {0x0B, "\x1b[0;96;40m"},
        {0x0C, "\x1b[0;91;40m"},
        {0x0D, "\x1b[0;95;40m"},
        {0x0E, "\x1b[0;93;40m"},
        {0x0F, "\x1b[0;97;40m"},
        {0x10, "\x1b[0;30;44m"},
        {0x20, "\x1b[0;30;42m"},
        {0x30, "\x1b[0;30;46m"},
        {0x40, "\x1b[0;30;41m"},
        {0x50, "\x1b[0;30;45m"},
        {0x60, "\x1b[0;30;43m"},
        {0x70, "\x1b[0;30;47m"},
        {0x1E, "\x1b[0;93;44m"},
        // The blink bit has no colour of its own.
        {0xF0, "\x1b[0;30;47m"},
        {0x9F, "\x1b[0;97;44m"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << row.attr);
        EXPECT_EQ(platform::sgrFor(static_cast<std::uint8_t>(row.attr)), row.sgr);
    }
}

TEST(Renderer, MonochromeAttributesSendNoColour) {
    struct Row {
        unsigned attr;
        const char* sgr;
    };
    // The rows follow three rules: the bright bit gives bold (1), a background other than black
    // gives reverse (7), and foreground colour 1 on black gives underline (4). So 0x09 is bold and
    // underlined, while 0x71 is only reversed. 0xF0 equals 0x70, as the blink bit is ignored here
    // too.
    const Row rows[] = {
        {0x07, "\x1b[0m"},   {0x0F, "\x1b[0;1m"},   {0x70, "\x1b[0;7m"}, {0x78, "\x1b[0;1;7m"},
        {0x01, "\x1b[0;4m"}, {0x09, "\x1b[0;1;4m"}, {0x00, "\x1b[0m"},   {0x1E, "\x1b[0;1;7m"},
        {0xF0, "\x1b[0;7m"}, {0x0B, "\x1b[0;1m"},   {0x71, "\x1b[0;7m"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << row.attr);
        EXPECT_EQ(platform::monochromeSgrFor(static_cast<std::uint8_t>(row.attr)), row.sgr);
    }
}

TEST(Renderer, MonochromeDrawKeepsTheCharactersAndPositions) {
    const std::vector<Cell> next = smallScreen();
    // The last argument selects the monochrome sequences. The cursor's zero-based row 1 and column
    // 2 go out as the one-based 2;3.
    EXPECT_EQ(renderScreen({}, next, kSmallCols, CursorPosition{1, 2}, true),
              "\x1b[1;1H\x1b[0mab\x1b[0;1m│"
              "\x1b[2;1H\x1b[0;1;7m═█\x1b[0m \x1b[2;3H");
}

TEST(Renderer, FirstDrawSendsEveryCellRowByRow) {
    const std::vector<Cell> next = smallScreen();
    // With no previous cells even the blank at the end is sent. Without a cursor position the
    // output ends after the last cell.
    EXPECT_EQ(renderScreen({}, next, kSmallCols, std::nullopt),
              "\x1b[1;1H\x1b[0;37;40mab\x1b[0;96;40m│"
              "\x1b[2;1H\x1b[0;93;44m═█\x1b[0;37;40m ");
    EXPECT_EQ(renderScreen({}, next, kSmallCols, CursorPosition{1, 2}),
              "\x1b[1;1H\x1b[0;37;40mab\x1b[0;96;40m│"
              "\x1b[2;1H\x1b[0;93;44m═█\x1b[0;37;40m \x1b[2;3H");
}

TEST(Renderer, SingleChangedCellSendsOnePositionOneColourOneCharacter) {
    const std::vector<Cell> previous = smallScreen();
    std::vector<Cell> next = previous;
    // Index 4 in rows of 3 is row 1, column 1, sent as 2;2.
    next[4] = {0xB1, 0x4F};
    EXPECT_EQ(renderScreen(previous, next, kSmallCols, std::nullopt), "\x1b[2;2H\x1b[0;97;41m▒");
}

TEST(Renderer, UnchangedScreenSendsNothingButTheCursor) {
    const std::vector<Cell> screen = smallScreen();
    EXPECT_EQ(renderScreen(screen, screen, kSmallCols, std::nullopt), "");
    EXPECT_EQ(renderScreen(screen, screen, kSmallCols, CursorPosition{0, 1}), "\x1b[1;2H");
}

TEST(Renderer, CursorIsKeptOnTheScreen) {
    const std::vector<Cell> screen = smallScreen();
    // Column 3 is one past the last, so the cursor goes to column 2, sent as 3. Below, row 7
    // becomes row 1 and column -1 becomes 0, sent as 2;1.
    EXPECT_EQ(renderScreen(screen, screen, kSmallCols, CursorPosition{0, 3}), "\x1b[1;3H");
    EXPECT_EQ(renderScreen(screen, screen, kSmallCols, CursorPosition{7, -1}), "\x1b[2;1H");
}

TEST(Renderer, RunOfOneAttributeSetsTheColourOnce) {
    const std::vector<Cell> previous = smallScreen();
    std::vector<Cell> next = previous;
    next[0] = {'x', 0x24};
    next[1] = {'y', 0x24};
    next[2] = {'z', 0x24};
    // Neighbouring cells need no new position, because printing a character already moves the
    // terminal's cursor on.
    EXPECT_EQ(renderScreen(previous, next, kSmallCols, std::nullopt), "\x1b[1;1H\x1b[0;31;42mxyz");
}

TEST(Renderer, GapsAndRowEndsArePositionedButKeepTheColour) {
    const std::vector<Cell> previous = smallScreen();
    std::vector<Cell> next = previous;
    next[0] = {'x', 0x24};
    next[2] = {'y', 0x24};  // a gap of one unchanged cell
    next[3] = {'z', 0x24};  // next row: the terminal may not have wrapped
    // Three positions but one colour: moving the cursor does not reset the terminal's colour. The
    // unchanged cell in the gap is skipped, not sent again.
    EXPECT_EQ(renderScreen(previous, next, kSmallCols, std::nullopt),
              "\x1b[1;1H\x1b[0;31;42mx\x1b[1;3Hy\x1b[2;1Hz");
}

TEST(Renderer, CharacterChangeAloneIsSentAndColourChangeAloneToo) {
    const std::vector<Cell> previous = smallScreen();
    std::vector<Cell> next = previous;
    next[1].ch = 'B';
    // This cell is a blank before and after, so only the comparison of attributes can find the
    // change.
    next[5].attr = 0x70;
    EXPECT_EQ(renderScreen(previous, next, kSmallCols, std::nullopt),
              "\x1b[1;2H\x1b[0;37;40mB\x1b[2;3H\x1b[0;30;47m ");
}

TEST(Renderer, FullScreenFirstDrawIsOneColourAndTwentyFiveRows) {
    Console con;
    // A Console starts in plain mode, in which nothing is ever sent.
    con.plainMode = false;
    const std::string bytes = takeFlushBytes(con, 5.0, false);
    EXPECT_EQ(bytes.rfind("\x1b[1;1H\x1b[0;37;40m", 0), 0u);
    EXPECT_EQ(countOf(bytes, "\x1b[0;"), 1u);
    // The expected total is 27 sequences; the row ends need 25 positions even though the colour
    // never changes.
    EXPECT_EQ(countOf(bytes, "\x1b["), 1u + 25u + 1u);  // colour, rows, cursor
    // 25 rows of 80 blanks; the escape sequences themselves contain none.
    EXPECT_EQ(countOf(bytes, " "), 2000u);
    EXPECT_NE(bytes.find("\x1b[25;1H"), std::string::npos);
}

class Flush : public testing::Test {
  protected:
    Flush() {
        con.plainMode = false;
        // Forced at 100.0 seconds, this draw leaves drawn equal to cells and starts the flush
        // interval, so the tests below use later times.
        takeFlushBytes(con, 100.0, true);
    }
    Console con;
};

TEST_F(Flush, PlainModeSendsNothingAndDrawsNothing) {
    Console plain;
    platform::cellAt(plain, 0, 0) = {'X', 0x07};
    EXPECT_EQ(takeFlushBytes(plain, 1.0, true), "");
    // Even a forced flush must not mark a plain console as drawn.
    EXPECT_FALSE(plain.drawnValid);
}

TEST_F(Flush, WithinTwentyMillisecondsOnlyForcedFlushesSend) {
    // Cells lie row by row, 80 to a row: this is row 5, column 10, sent as 6;11.
    con.cells[5 * 80 + 10] = {'X', 0x07};
    EXPECT_EQ(takeFlushBytes(con, 100.010, false), "");
    EXPECT_FALSE(con.drawn == con.cells) << "a held-back change counts as not drawn";
    // 25 ms after the last draw but only 15 ms after the held-back call, so a call that sends
    // nothing must not restart the interval.
    EXPECT_EQ(takeFlushBytes(con, 100.025, false), "\x1b[6;11H\x1b[0;37;40mX\x1b[1;1H");
    EXPECT_TRUE(con.drawn == con.cells);
    EXPECT_DOUBLE_EQ(con.lastFlushSeconds, 100.025);

    con.cells[5 * 80 + 11] = {'Y', 0x07};
    // Only 1 ms has passed; forcing overrides the interval.
    EXPECT_EQ(takeFlushBytes(con, 100.026, true), "\x1b[6;12H\x1b[0;37;40mY\x1b[1;1H");
}

TEST_F(Flush, UnchangedScreenSendsTheCursorOnlyWhenForced) {
    con.cursorRow = 4;
    con.cursorCol = 1;
    // The interval is long over, but moving the cursor alone does not make an unforced flush send
    // anything.
    EXPECT_EQ(takeFlushBytes(con, 200.0, false), "");
    EXPECT_EQ(takeFlushBytes(con, 300.0, true), "\x1b[5;2H");
}

TEST_F(Flush, ProgressBarRedrawnTwentyThousandTimesCostsKilobytes) {
    // 20,000 redraws of a 47-cell bar and its percentage, as a million-entry
    // scan redrawn every 50 entries gives; each redraw writes every cell.
    constexpr int kRedraws = 20000;
    constexpr int kBarCells = 47;
    constexpr int kBarRow = 12;
    constexpr int kBarCol = 16;
    // Worst cell: "\x1b[25;80H", "\x1b[0;97;47m" and three bytes of UTF-8.
    constexpr std::size_t kMostBytesPerCell = 8 + 10 + 3;
    constexpr std::size_t kMostBytesForCursor = 8;

    std::size_t changedCells = 0;
    std::size_t framesSent = 0;
    std::size_t bytesSent = 0;
    double now = 200.0;
    for (int step = 0; step < kRedraws; ++step) {
        const auto before = con.cells;
        // The product stays below a million, so int is enough. The bar gains a cell about every
        // 426 steps and ends at 46, as 19999 * 47 / 20000 rounds down.
        const int filled = step * kBarCells / kRedraws;
        for (int i = 0; i < kBarCells; ++i) {
            platform::cellAt(con, kBarRow, kBarCol + i) =
                Cell{static_cast<std::uint8_t>(i < filled ? 0xDB : 0xB0), 0x1E};
        }
        const std::string percent = std::to_string(step * 100 / kRedraws) + "%";
        // Always four cells, padded with blanks, so that a shorter text would leave nothing of a
        // longer one behind. They take columns 65 to 68, inside the 80.
        for (std::size_t i = 0; i < 4; ++i) {
            const char ch = i < percent.size() ? percent[i] : ' ';
            platform::cellAt(con, kBarRow, kBarCol + kBarCells + 2 + static_cast<int>(i)) =
                Cell{static_cast<std::uint8_t>(ch), 0x1F};
        }
        std::size_t changedNow = 0;
        // Counted from the cells themselves, independently of the renderer, so the byte limit
        // below does not rest on the code it tests.
        for (std::size_t i = 0; i < con.cells.size(); ++i) changedNow += before[i] != con.cells[i];
        now += 0.025;  // every redraw is past the flush interval: nothing held back
        const std::string bytes = takeFlushBytes(con, now, false);
        if (changedNow == 0) {
            EXPECT_EQ(bytes, "") << "step " << step;
        }
        changedCells += changedNow;
        // Each frame that is sent ends with one cursor position, which the limit allows for
        // separately.
        framesSent += changedNow > 0;
        bytesSent += bytes.size();
    }
    EXPECT_LE(bytesSent, changedCells * kMostBytesPerCell + framesSent * kMostBytesForCursor);
    // After the first frame the bar changes 46 times and the percentage 99 times, a few hundred
    // cells of at most 21 bytes. Sending all 51 cells on each of the 20,000 redraws would take
    // over a million bytes.
    EXPECT_LT(bytesSent, 32u * 1024u);
    EXPECT_GT(bytesSent, 0u);
}

TEST_F(Flush, AMonochromeDisplayGetsNoColourSequences) {
    Console mono;
    mono.plainMode = false;
    mono.colorDisplay = false;
    platform::cellAt(mono, 0, 0) = {'X', 0x1E};
    platform::cellAt(mono, 0, 1) = {'Y', 0x07};
    const std::string bytes = takeFlushBytes(mono, 1.0, true);
    // Only the start is compared, since a first draw goes on with the rest of the screen.
    EXPECT_EQ(bytes.rfind("\x1b[1;1H\x1b[0;1;7mX\x1b[0mY", 0), 0u) << bytes;
    // Beginnings of foreground, background and extended colour codes. ";4" would also match an
    // underline, which neither 0x1E nor 0x07 produces; an underlined cell added above would fail
    // here.
    for (const char* colour : {"[0;3", "[0;9", ";4", "38;", "48;"}) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(bytes.find(colour), std::string::npos);
    }
}

}  // namespace
