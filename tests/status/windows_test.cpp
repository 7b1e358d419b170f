/*
 * Tests the text-mode window calls against an in-memory console, comparing characters, attributes,
 * cursor and table entries with worked-out values. ADDWINDOW saves the area it will cover, draws a
 * frame and returns a handle, which is the entry's table index plus one; OUTTEXT, LINEUP and
 * WINDOWTITL then work through that handle until RMVWINDOW puts the saved area back. Most cases
 * start from a painted background, so a stray write shows up as a changed cell. The last test
 * replays random call sequences on two consoles, one of which keeps no cells, and demands the same
 * end state after each step.
 */
#include "status/windows.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/screen_text.h"

namespace {

using platform::cellAt;
using platform::Console;

// Attribute and character values are raw screen bytes. The frame and title constants are for frame
// style 1; style 2 has its own attribute, checked directly in its test.
constexpr std::uint8_t kActiveFrame = 0x0B;
constexpr std::uint8_t kInactiveFrame = 0x01;
constexpr std::uint8_t kTitleAttr = 0x1E;
constexpr std::uint8_t kMonoAttr = 0x07;
constexpr std::uint8_t kShadowAttr = 0x08;
constexpr std::uint8_t kShadowChar = 0xB1;
constexpr std::uint8_t kDoubleTop = 0xCD;
constexpr std::uint8_t kSingleSide = 0xB3;
// The colour setting in force before a window call. The tests compare against it afterwards, so a
// call that switches colours for its frame and does not switch back is caught.
const std::string kCallerColor = "GR/B,W/N";

// Starting point for most tests. The pattern has to come out the same for each instance, because
// some tests compare a used console with a freshly built Screen.
struct Screen {
    Console con;
    WindowTable table;
    Screen() {
        paintPattern(con);
        con.colorSetting = kCallerColor;
    }
};

// The shadow is an L shifted one cell down and right: the column after the right edge from top +
// 1, and the row below the bottom edge from left + 1. The two arms share the corner cell. For rows
// 12 to 14 and columns 15 to 65 that is column 66 in rows 13 to 15, and row 15 from column 16 to
// 66.
bool isShadowCell(int r, int c, int top, int left, int bottom, int right) {
    return (c == right + 1 && r >= top + 1 && r <= bottom + 1) ||
           (r == bottom + 1 && c >= left + 1 && c <= right + 1);
}

// Both ends count as inside, so the frame itself belongs to the window.
bool inside(int r, int c, int top, int left, int bottom, int right) {
    return r >= top && r <= bottom && c >= left && c <= right;
}

TEST(StatusWindow, FrameTitleTextAreaAndNoShadow) {
    Screen s;
    const Console before = s.con;
    // The arguments run left, top, right, bottom, while cellAt takes row before column. This
    // window covers columns 0 to 79 and rows 4 to 24, down to the last row and column of the
    // screen.
    const int h = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "Relaydex status output");
    ASSERT_EQ(h, 1);
    EXPECT_EQ(s.con.colorSetting, kCallerColor);

    const WindowEntry& w = s.table[0];
    // The text width is right - left - 3: of the 80 columns, two go to the frame and two to the
    // blank beside it on either side, which leaves 76.
    EXPECT_EQ(w.textWidth, 76);
    EXPECT_EQ(w.title, "Relaydex status output");
    EXPECT_EQ(w.subtitle, "");
    EXPECT_EQ(w.colorSetting, "BG/N,BG/G,N,N,BG/N");
    EXPECT_TRUE(w.open);
    // 21 rows of 80 cells at two bytes each. The shadow would fall on column 80 and row 25, which
    // do not exist, so the saved area is not enlarged for it.
    EXPECT_EQ(w.savedBackground.size(), 21u * 80u * 2u) << "no shadow rows or columns saved";

    EXPECT_EQ(cellAt(s.con, 4, 0), (platform::Cell{0xD5, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 4, 79), (platform::Cell{0xB8, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 24, 79), (platform::Cell{0xBE, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 24, 0), (platform::Cell{0xD4, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 12, 0), (platform::Cell{kSingleSide, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 12, 79), (platform::Cell{kSingleSide, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 24, 40), (platform::Cell{kDoubleTop, kActiveFrame}));
    EXPECT_EQ(cellAt(s.con, 4, 54), (platform::Cell{kDoubleTop, kActiveFrame}));

    // The title is set against the right corner with a blank on both sides: 22 characters plus 2
    // take 24 cells, columns 55 to 78. Column 54, checked above, is the last cell that still shows
    // the frame line.
    EXPECT_EQ(rowText(s.con, 4, 55, 78), " Relaydex status output ");
    for (int c = 55; c <= 78; ++c) EXPECT_EQ(cellAt(s.con, 4, c).attr, kTitleAttr) << c;

    for (int r = 5; r <= 23; ++r) {
        for (int c = 1; c <= 78; ++c) {
            ASSERT_EQ(cellAt(s.con, r, c), (platform::Cell{' ', kActiveFrame})) << r << "," << c;
        }
    }
    // The banner rows above are untouched.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rowText(s.con, r, 0, 79), rowText(before, r, 0, 79));

    // Changing the setting after the window was opened shows that OUTTEXT draws with the colour
    // current at the call, not with the one stored in the entry.
    s.con.colorSetting = "W+/N";
    OUTTEXT(s.con, s.table, h, std::string(76, 'x'), 2);
    // The 76 characters fill columns 2 to 77 exactly, so nothing wraps and the blanks in columns 1
    // and 78 survive.
    EXPECT_EQ(rowText(s.con, 5, 0, 79), "\xB3 " + std::string(76, 'x') + " \xB3");
    EXPECT_EQ(cellAt(s.con, 5, 2).attr, 0x0F) << "lines use the caller's colour";
    EXPECT_EQ(cellAt(s.con, 5, 78).attr, kActiveFrame);
    EXPECT_EQ(s.table[0].rowOffset, 1);
}

TEST(StatusWindow, TwentiethLineScrollsTheTextAreaOnly) {
    Screen s;
    const int h = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "Relaydex status output");
    // Markers in the interior outside the text area must stay where they are.
    cellAt(s.con, 10, 1).ch = '<';
    // Columns 1 and 78 lie within the frame but outside text columns 2 to 77. A scroll of the
    // whole interior would carry these markers up to row 9 and then row 8.
    cellAt(s.con, 10, 78).ch = '>';
    auto lineNo = [](int n) { return "line " + std::to_string(n); };
    for (int n = 1; n <= 19; ++n) ASSERT_TRUE(OUTTEXT(s.con, s.table, h, lineNo(n), 2));
    EXPECT_EQ(rowText(s.con, 5, 2, 8), "line 1 ");
    EXPECT_EQ(rowText(s.con, 23, 2, 8), "line 19");
    // rowOffset counts the lines in use, so 19 means full. It stays at 19 after a scroll, because
    // the line that was written takes the row that the scroll freed.
    EXPECT_EQ(s.table[0].rowOffset, 19);

    OUTTEXT(s.con, s.table, h, lineNo(20), 2);
    EXPECT_EQ(rowText(s.con, 5, 2, 8), "line 2 ");
    EXPECT_EQ(rowText(s.con, 22, 2, 8), "line 19");
    EXPECT_EQ(rowText(s.con, 23, 2, 8), "line 20");
    EXPECT_EQ(s.table[0].rowOffset, 19);

    OUTTEXT(s.con, s.table, h, lineNo(21), 2);
    EXPECT_EQ(rowText(s.con, 5, 2, 8), "line 3 ");
    EXPECT_EQ(rowText(s.con, 23, 2, 8), "line 21");
    EXPECT_EQ(cellAt(s.con, 10, 1).ch, '<');
    EXPECT_EQ(cellAt(s.con, 10, 78).ch, '>');
    EXPECT_EQ(cellAt(s.con, 24, 5).ch, kDoubleTop) << "bottom frame not scrolled";
    EXPECT_EQ(cellAt(s.con, 4, 0).ch, 0xD5) << "top frame not scrolled";
}

TEST(StatusWindow, LongStatusLineBreaksAtABlankWithIndent) {
    Screen s;
    const int h = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "Relaydex status output");
    // One character more than the text width of 76. The cut falls inside "bbbb", so the break
    // moves back to the blank in front of it, and the first line keeps 72 characters followed by 4
    // untouched blanks.
    const std::string first = "+ " + std::string(70, 'a') + " bbbb";  // 77 characters
    OUTTEXT(s.con, s.table, h, first + " cccc", 2);
    EXPECT_EQ(rowText(s.con, 5, 2, 77), "+ " + std::string(70, 'a') + "    ");
    // The rest starts on the next row behind the two indent blanks, and the blank at the break is
    // not carried over.
    EXPECT_EQ(rowText(s.con, 6, 2, 9), "  bbbb c");
    EXPECT_EQ(rowText(s.con, 6, 2, 13), "  bbbb cccc ");
    EXPECT_EQ(s.table[0].rowOffset, 2);
}

struct ProgressCase {
    const char* name;
    bool colorScreen;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const ProgressCase& pc, std::ostream* os) {
    *os << pc.name;
}

class ProgressWindow : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressWindow, GeometryAndShadowCells) {
    const ProgressCase& pc = GetParam();
    Screen s;
    const Console before = s.con;
    // Rows 12 to 14 leave a single text row, row 13. The window ends well inside the screen, so
    // its whole shadow is visible.
    const int h = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, pc.colorScreen, "Searching");
    EXPECT_EQ(s.con.colorSetting, kCallerColor);
    const WindowEntry& w = s.table[h - 1];
    EXPECT_EQ(w.textWidth, 47);
    // The window is 3 rows by 51 columns. One more row and column for the shadow make 4 by 52
    // cells, or 416 bytes.
    EXPECT_EQ(w.savedBackground.size(), 4u * 52u * 2u) << "saved area includes the shadow";
    EXPECT_EQ(w.colorScreen, pc.colorScreen);

    const std::uint8_t frame = pc.colorScreen ? kActiveFrame : kMonoAttr;
    const std::uint8_t title = pc.colorScreen ? kTitleAttr : kMonoAttr;
    EXPECT_EQ(cellAt(s.con, 12, 15), (platform::Cell{0xD5, frame}));
    EXPECT_EQ(cellAt(s.con, 14, 65), (platform::Cell{0xBE, frame}));
    // " Searching " takes 11 cells, columns 54 to 64, and the corner follows in column 65.
    EXPECT_EQ(rowText(s.con, 12, 54, 65), " Searching \xB8");
    EXPECT_EQ(cellAt(s.con, 12, 54).attr, title);
    EXPECT_EQ(cellAt(s.con, 12, 64).attr, title);
    EXPECT_EQ(cellAt(s.con, 12, 53), (platform::Cell{kDoubleTop, frame}));

    // Walks the whole screen to prove that nothing outside the window and its shadow changed.
    // Cells inside the window are passed over here, since the checks above and below cover them.
    for (int r = 0; r < platform::kScreenRows; ++r) {
        for (int c = 0; c < platform::kScreenCols; ++c) {
            SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
            const platform::Cell old = cellAt(before, r, c);
            const platform::Cell now = cellAt(s.con, r, c);
            if (isShadowCell(r, c, 12, 15, 14, 65)) {
                // The two looks change opposite halves of a cell. In colour the character stays
                // and the attribute is replaced; in monochrome the attribute stays and the
                // character is replaced.
                if (pc.colorScreen)
                    ASSERT_EQ(now, (platform::Cell{old.ch, kShadowAttr}));
                else
                    ASSERT_EQ(now, (platform::Cell{kShadowChar, old.attr}));
            } else if (!inside(r, c, 12, 15, 14, 65)) {
                ASSERT_EQ(now, old);
            }
        }
    }

    OUTTEXT(s.con, s.table, h, std::string(47, '#'), 0);
    EXPECT_EQ(rowText(s.con, 13, 15, 65), "\xB3 " + std::string(47, '#') + " \xB3");
}

// The last argument turns the case name into the suffix of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ, which a new case has to
// respect.
INSTANTIATE_TEST_SUITE_P(Looks, ProgressWindow,
                         testing::Values(ProgressCase{"Colour", true},
                                         ProgressCase{"Monochrome", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WindowRemoval, RestoresTheAreaAndShadowUnderneath) {
    Screen s;
    const Console before = s.con;
    const int h = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, true, "Searching");
    // Text is written first so that the restore has to undo the frame, the shadow and the contents
    // together.
    OUTTEXT(s.con, s.table, h, "some text", 0);
    ASSERT_TRUE(RMVWINDOW(s.con, s.table, h));
    EXPECT_EQ(s.con.cells, before.cells);
    // Removal closes the entry and empties its saved area but leaves it in the table. Erasing it
    // would shift later entries and make their handles point at the wrong window.
    EXPECT_FALSE(s.table[0].open);
    EXPECT_EQ(s.table[0].savedBackground, "");
    EXPECT_EQ(s.con.colorSetting, kCallerColor);

    // A closed entry counts as no window, so a repeated call reports false and must not paint the
    // old background a second time.
    EXPECT_FALSE(RMVWINDOW(s.con, s.table, h)) << "second removal";
    EXPECT_EQ(s.con.cells, before.cells);
    EXPECT_EQ(s.table.size(), 1u) << "entries are kept";
}

TEST(WindowStacking, InactiveUnderANewWindowAndActiveAgainAfterRemoval) {
    Screen s;
    const int status = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "Relaydex status output");
    ASSERT_TRUE(WINDOWTITL(s.con, s.table, status, "Relaydex status output", " Page 1 of 1 "));
    for (int n = 0; n < 12; ++n) OUTTEXT(s.con, s.table, status, "status " + std::to_string(n), 2);
    // Taken after the titles and text are in place, so the comparison after the removal covers the
    // status window's full active look.
    const Console beforeProgress = s.con;

    const int progress = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, true, "Searching");
    ASSERT_EQ(progress, 2);
    EXPECT_EQ(cellAt(s.con, 4, 0), (platform::Cell{0xD5, kInactiveFrame}));
    EXPECT_EQ(cellAt(s.con, 24, 0), (platform::Cell{0xD4, kInactiveFrame}));
    EXPECT_EQ(cellAt(s.con, 10, 79), (platform::Cell{kSingleSide, kInactiveFrame}));
    // Going inactive wipes both title and subtitle from the top line and leaves a plain dimmed
    // frame. The texts survive in the table entry, from which the later activation draws them
    // again.
    for (int c = 1; c <= 78; ++c) {
        ASSERT_EQ(cellAt(s.con, 4, c), (platform::Cell{kDoubleTop, kInactiveFrame})) << c;
    }
    EXPECT_EQ(cellAt(s.con, 12, 15), (platform::Cell{0xD5, kActiveFrame}));
    EXPECT_EQ(rowText(s.con, 5, 2, 9), "status 0") << "text area untouched";
    EXPECT_EQ(s.table[0].title, "Relaydex status output") << "title kept for redrawing";
    // The subtitle was passed with a blank at either end and is stored trimmed.
    EXPECT_EQ(s.table[0].subtitle, "Page 1 of 1");
    EXPECT_EQ(s.con.colorSetting, kCallerColor);

    ASSERT_TRUE(RMVWINDOW(s.con, s.table, progress));
    // Removal has two effects here: the progress window's area comes back, and the status window
    // below is drawn as active again with its titles. Without the second, its frame would stay in
    // the inactive colour.
    EXPECT_EQ(s.con.cells, beforeProgress.cells);
    EXPECT_EQ(rowText(s.con, 4, 1, 15), "\xB5 Page 1 of 1 \xC6");
    EXPECT_EQ(cellAt(s.con, 4, 1).attr, kActiveFrame);
    EXPECT_EQ(rowText(s.con, 4, 55, 78), " Relaydex status output ");
    EXPECT_EQ(cellAt(s.con, 4, 60).attr, kTitleAttr);
    EXPECT_EQ(cellAt(s.con, 24, 0).attr, kActiveFrame);
}

// Removes the windows from the top down. The last removal finds no open window left to activate
// and must still succeed and restore the painted background.
TEST(WindowStacking, RemovingTheOnlyWindowLeavesNothingToActivate) {
    Screen s;
    const int a = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "A");
    const int b = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, true, "B");
    ASSERT_TRUE(RMVWINDOW(s.con, s.table, b));
    ASSERT_TRUE(RMVWINDOW(s.con, s.table, a));
    Screen fresh;
    EXPECT_EQ(s.con.cells, fresh.con.cells);
    // Both earlier entries are closed but still occupy the table, so the third window gets index 2
    // and handle 3.
    EXPECT_EQ(ADDWINDOW(s.con, s.table, 1, 1, 10, 10, true, "C"), 3) << "handles are never reused";
}

// Style 2 draws a single-line frame without a title and, unlike style 1, keeps its look when
// another window opens.
TEST(WindowStacking, StyleTwoWindowStaysAsItIsUnderANewWindow) {
    Screen s;
    const int boxed = ADDWINDOW(s.con, s.table, 10, 2, 50, 8, true, "ignored", 2);
    EXPECT_EQ(cellAt(s.con, 2, 10), (platform::Cell{0xDA, 0x70}));
    EXPECT_EQ(cellAt(s.con, 8, 50), (platform::Cell{0xD9, 0x70}));
    EXPECT_EQ(cellAt(s.con, 5, 30), (platform::Cell{' ', 0x70}));
    EXPECT_EQ(rowText(s.con, 2, 11, 49), std::string(39, '\xC4')) << "style 2 has no title";
    const Console before = s.con;
    ADDWINDOW(s.con, s.table, 60, 15, 70, 20, true, "top");
    // The range reaches one row and one column past the box, so its shadow is compared too.
    // rowText compares characters, so the attribute of a frame corner is checked separately below.
    for (int r = 2; r <= 9; ++r) EXPECT_EQ(rowText(s.con, r, 10, 51), rowText(before, r, 10, 51));
    EXPECT_EQ(cellAt(s.con, 2, 10).attr, 0x70);
    EXPECT_TRUE(s.table[boxed - 1].open);
}

// With style 0 the screen is unchanged after opening, yet the area including the shadow margin is
// saved, so the caller can draw there and have it undone by the removal.
TEST(FrameStyleZero, DrawsNothingButSavesAndRestoresTheShadowArea) {
    Screen s;
    const Console before = s.con;
    const int h = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, true, "Hidden", 0);
    EXPECT_EQ(s.con.cells, before.cells);
    EXPECT_EQ(s.table[h - 1].savedBackground.size(), 4u * 52u * 2u);
    // One cell in the shadow corner and one in the interior are overwritten, so a restore that
    // covered just the window itself would leave the first one behind.
    cellAt(s.con, 15, 66) = {'!', 0x4F};
    cellAt(s.con, 13, 20) = {'?', 0x4F};
    ASSERT_TRUE(RMVWINDOW(s.con, s.table, h));
    EXPECT_EQ(s.con.cells, before.cells);
}

TEST(WindowHandles, RemovedOrUnknownHandlesDoNothing) {
    Screen s;
    const int h = ADDWINDOW(s.con, s.table, 15, 12, 65, 14, true, "Searching");
    ASSERT_TRUE(RMVWINDOW(s.con, s.table, h));
    const Console before = s.con;
    struct Row {
        const char* name;
        int handle;
    };
    // The table holds one closed entry, so handle 1 is known but closed, 2 is the first past the
    // end and 99 is far past it. The calls must treat them alike: return false and touch neither
    // cells nor colours.
    for (const Row& row : {Row{"removed", h}, Row{"beyond the table", 2}, Row{"far beyond", 99}}) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(OUTTEXT(s.con, s.table, row.handle, "text", 0));
        EXPECT_FALSE(LINEUP(s.table, row.handle));
        EXPECT_FALSE(WINDOWTITL(s.con, s.table, row.handle, "T", "S"));
        EXPECT_FALSE(ACTWINDOW(s.con, s.table, row.handle));
        EXPECT_FALSE(DEACTWINDO(s.con, s.table, row.handle));
        EXPECT_FALSE(RMVWINDOW(s.con, s.table, row.handle));
        EXPECT_EQ(s.con.cells, before.cells);
        EXPECT_EQ(s.con.colorSetting, kCallerColor);
    }
    // The refused OUTTEXT and LINEUP calls must not move the line counter of the closed entry
    // either.
    EXPECT_EQ(s.table[0].rowOffset, 0);
}

// A window 14 columns wide: text width 10 in columns 2..11.
struct WrapCase {
    const char* name;
    std::string text;
    // Blanks put in front of continuation lines; the first line goes out without them.
    int indent;
    // Expected rows from the top of the text area, without the trailing blanks the test adds to
    // reach the text width.
    std::vector<std::string> lines;
};

// A text longer than the width is cut at 10 and the break moves back to the last blank in the cut
// piece, if there is one after the start. "aaaa bbbb cccc" becomes "aaaa bbbb" and "  cccc". A
// word that is too long is split: after the indent, "klmnopqr" fills the second line of the
// alphabet, because the indent blanks do not count as a place to break.
TEST(OutText, WrapsAtBlanksBreaksLongWordsAndIndents) {
    const std::vector<WrapCase> cases = {
        {"empty text writes one empty line", "", 2, {""}},
        {"blank text writes one blank line", "   ", 2, {"   "}},
        {"exactly the width", "abcdefghij", 2, {"abcdefghij"}},
        {"break at the last blank", "aaaa bbbb cccc", 2, {"aaaa bbbb", "  cccc"}},
        {"break inside the cut piece", "hello world", 0, {"hello", "world"}},
        {"word longer than the width", "abcdefghijklmno", 2, {"abcdefghij", "  klmno"}},
        {"indent blanks do not count as a break",
         "abcdefghijklmnopqrstuvwxyz",
         2,
         {"abcdefghij", "  klmnopqr", "  stuvwxyz"}},
        {"blanks only after the cut are dropped", "abcdefghij    ", 2, {"abcdefghij"}},
        {"blank at the start is not a break", " abcdefghijk", 0, {" abcdefghi", "jk"}},
        {"rest is trimmed before the indent", "abcd      efghijk", 3, {"abcd", "   efghijk"}},
    };
    for (const WrapCase& wc : cases) {
        SCOPED_TRACE(wc.name);
        Screen s;
        const int h = ADDWINDOW(s.con, s.table, 0, 0, 13, 10, true, "");
        ASSERT_EQ(s.table[0].textWidth, 10);
        ASSERT_TRUE(OUTTEXT(s.con, s.table, h, wc.text, wc.indent));
        // The counter moves by the number of lines written, so an empty text still uses one line
        // and dropped trailing blanks use none.
        EXPECT_EQ(s.table[0].rowOffset, static_cast<int>(wc.lines.size()));
        for (std::size_t i = 0; i < wc.lines.size(); ++i) {
            std::string expected = wc.lines[i];
            expected.resize(10, ' ');
            EXPECT_EQ(rowText(s.con, static_cast<int>(i) + 1, 2, 11), expected) << "line " << i;
        }
        // The row below the last expected line must still be blank from frame to frame, which
        // catches an extra line.
        EXPECT_EQ(rowText(s.con, static_cast<int>(wc.lines.size()) + 1, 1, 12),
                  std::string(12, ' '));
    }
}

TEST(OutText, IndentAsWideAsTheTextEnds) {
    Screen s;
    const int h = ADDWINDOW(s.con, s.table, 0, 0, 6, 10, true, "");  // text width 3
    // An indent of 5 does not fit a width of 3. The result matches an indent of 2, which leaves
    // room for one character per line: "abc", then d, e, f, g and h, six lines in all. Without
    // room for at least one character the wrapping would make no progress.
    ASSERT_TRUE(OUTTEXT(s.con, s.table, h, "abcdefgh", 5));
    EXPECT_EQ(rowText(s.con, 1, 2, 4), "abc");
    EXPECT_EQ(rowText(s.con, 2, 2, 4), "  d");
    EXPECT_EQ(s.table[0].rowOffset, 6);
}

TEST(LineUp, NextLineOverwritesTheLastAndStopsAtTheTop) {
    Screen s;
    const int h = ADDWINDOW(s.con, s.table, 0, 4, 79, 24, true, "Relaydex status output");
    // On an empty window the call succeeds and the counter stays at 0 instead of going negative.
    ASSERT_TRUE(LINEUP(s.table, h));
    EXPECT_EQ(s.table[0].rowOffset, 0);
    OUTTEXT(s.con, s.table, h, "first", 0);
    OUTTEXT(s.con, s.table, h, "Press any key to continue.", 0);
    ASSERT_TRUE(LINEUP(s.table, h));
    EXPECT_EQ(s.table[0].rowOffset, 1);
    OUTTEXT(s.con, s.table, h, "ab", 0);
    // LINEUP moves just the counter and erases nothing. The shorter text then replaces two
    // characters, and the remainder of the old line stays visible.
    EXPECT_EQ(rowText(s.con, 6, 2, 27), "abess any key to continue.");
    EXPECT_EQ(rowText(s.con, 5, 2, 6), "first");
}

// The subtitle goes to the left between two frame characters, the title to the right between
// blanks, and at least one cell of the double line has to remain. With 19 cells, "Page 1" takes 10
// and "Title!" takes 8, which just fits; "Title!!" takes 9 and leaves no line cell, so neither
// text is drawn. The entry stores both texts trimmed, even when they are not shown.
TEST(WindowTitle, SubtitleLeftTitleRightAndTooLongTexts) {
    struct Row {
        const char* name;
        std::string title;
        std::string subtitle;
        std::string topLine;  // columns 1..19 of a window from column 0 to 20
        std::string storedTitle;
        std::string storedSubtitle;
    };
    const std::string d(1, '\xCD');
    auto run = [&](int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); };
    const std::vector<Row> rows = {
        {"both", "Title", "Page 1", "\xB5 Page 1 \xC6" + run(2) + " Title ", "Title", "Page 1"},
        {"trimmed", "  Title ", " Page 1  ", "\xB5 Page 1 \xC6" + run(2) + " Title ", "Title",
         "Page 1"},
        {"exactly the room", "Title!", "Page 1", "\xB5 Page 1 \xC6" + d + " Title! ", "Title!",
         "Page 1"},
        {"one more than the room", "Title!!", "Page 1", run(19), "Title!!", "Page 1"},
        {"longest title alone", std::string(16, 't'), "", d + " " + std::string(16, 't') + " ",
         std::string(16, 't'), ""},
        {"title alone too long", std::string(17, 't'), "", run(19), std::string(17, 't'), ""},
        {"empty title puts no blanks", "", "Sub", "\xB5 Sub \xC6" + run(12), "", "Sub"},
        {"blank subtitle", "Title", "   ", run(12) + " Title ", "Title", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Screen s;
        // The window opens with another title, so the call also has to clear the old text from the
        // top line before it draws the new ones.
        const int h = ADDWINDOW(s.con, s.table, 0, 0, 20, 5, true, "Old");
        ASSERT_TRUE(WINDOWTITL(s.con, s.table, h, row.title, row.subtitle));
        ASSERT_EQ(row.topLine.size(), 19u);
        EXPECT_EQ(rowText(s.con, 0, 1, 19), row.topLine);
        EXPECT_EQ(cellAt(s.con, 0, 0).ch, 0xD5);
        EXPECT_EQ(cellAt(s.con, 0, 20).ch, 0xB8);
        EXPECT_EQ(cellAt(s.con, 0, 1).attr, kActiveFrame);
        // Derives the title cells from the expected line: they are what follows its last
        // double-line character. In the first row that character is at index 11, so 18 - 11 gives
        // the 7 cells of " Title ". Index 18 means that no title was drawn. A row without a
        // double-line character would break this sum.
        const std::size_t titleLength =
            row.topLine.rfind('\xCD') == 18 ? 0 : 18 - row.topLine.rfind('\xCD');
        for (std::size_t i = 0; i < titleLength; ++i) {
            EXPECT_EQ(cellAt(s.con, 0, static_cast<int>(19 - i)).attr, kTitleAttr) << i;
        }
        EXPECT_EQ(s.table[0].title, row.storedTitle);
        EXPECT_EQ(s.table[0].subtitle, row.storedSubtitle);
        EXPECT_EQ(s.con.colorSetting, kCallerColor);
    }
}

// BOX3D is looser than WINDOWTITL: the title with its two blanks may use up the whole top line. In
// 12 cells a title of 10 fits and one of 11 does not. The untrimmed length decides whether it
// fits, but the trimmed text is drawn, so "  Hi     " counts as 9 characters and shows as 4 cells.
TEST(Box3d, TitleFitsOnlyWhenShorterThanTheTopLine) {
    struct Row {
        const char* name;
        std::string title;
        std::string topLine;  // columns 1..12 of a box from column 0 to 13
        int titleCells;
    };
    auto run = [](int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); };
    const std::vector<Row> rows = {
        {"empty title leaves two blanks", "", run(10) + "  ", 2},
        {"longest title that fits", std::string(10, 'T'), " " + std::string(10, 'T') + " ", 12},
        {"one character too long", std::string(11, 'T'), run(12), 0},
        {"padding counts against the room", "  Hi     ", run(8) + " Hi ", 4},
        {"padding too long to fit", std::string(5, ' ') + "Hi" + std::string(5, ' '), run(12), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Screen s;
        BOX3D(s.con, 0, 0, 13, 3, true, row.title, 1);
        EXPECT_EQ(rowText(s.con, 0, 1, 12), row.topLine);
        for (int c = 1; c <= 12; ++c) {
            // The title is at the right end, so its attribute belongs to the last titleCells
            // columns and the frame attribute to those before them.
            EXPECT_EQ(cellAt(s.con, 0, c).attr, c > 12 - row.titleCells ? kTitleAttr : kActiveFrame)
                << c;
        }
        EXPECT_EQ(s.con.colorSetting, kCallerColor);
        EXPECT_EQ(cellAt(s.con, 1, 14).attr, kShadowAttr);
    }
}

TEST(Box3d, MonochromeIsWhiteOnBlackThroughout) {
    Screen s;
    BOX3D(s.con, 10, 5, 40, 9, false, "Mono", 1);
    for (int r = 5; r <= 9; ++r) {
        for (int c = 10; c <= 40; ++c)
            ASSERT_EQ(cellAt(s.con, r, c).attr, kMonoAttr) << r << "," << c;
    }
    EXPECT_EQ(cellAt(s.con, 10, 41).ch, kShadowChar);
    EXPECT_EQ(cellAt(s.con, 10, 11).ch, kShadowChar);
    // The cell beside the top row is not shaded, since the shadow starts one row lower. It is
    // compared with the same cell of a fresh pattern.
    EXPECT_EQ(cellAt(s.con, 5, 41).ch, cellAt(Screen().con, 5, 41).ch);
}

TEST(Shadow, CellsOfTheCopyOnlyAndNeverOutsideIt) {
    // A 3 x 10 text: rows "0123456789", "abcdefghij", "ABCDEFGHIJ", each attribute 0x1F.
    std::string screen;
    for (const char* row : {"0123456789", "abcdefghij", "ABCDEFGHIJ"}) {
        for (int c = 0; c < 10; ++c) {
            screen += row[c];
            screen += '\x1F';
        }
    }
    // Cuts out the two bytes of a cell, character then attribute, from a text with 10 cells per
    // row.
    auto cell = [](const std::string& s, int r, int c) {
        return std::string(s, static_cast<std::size_t>(2 * (r * 10 + c)), 2);
    };
    // The second argument is the last column, not the width, so 9 means 10 cells per row. The
    // order after it is top, left, bottom, right, unlike that of ADDWINDOW.
    const std::string colour = SHADOW1(screen, 9, 0, 0, 1, 7);
    const std::string mono = SHADOW1BW(screen, 9, 0, 0, 1, 7);
    ASSERT_EQ(colour.size(), screen.size());
    ASSERT_EQ(mono.size(), screen.size());
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 10; ++c) {
            SCOPED_TRACE(testing::Message() << r << "," << c);
            // For rows 0 to 1 and columns 0 to 7, the shadow is column 8 from row 1 down and row 2
            // from column 1 to 8.
            const bool shadow = (c == 8 && r == 1) || (r == 2 && c >= 1 && c <= 8);
            const std::string old = cell(screen, r, c);
            EXPECT_EQ(cell(colour, r, c), (shadow ? std::string({old[0], '\x08'}) : old));
            EXPECT_EQ(cell(mono, r, c), (shadow ? std::string({'\xB1', old[1]}) : old));
        }
    }
    EXPECT_EQ(cell(screen, 1, 8), "i\x1F") << "the input is not changed";

    // A shadow past the last column or row would land in the next row or beyond the text.
    EXPECT_EQ(SHADOW1(screen, 9, 0, 2, 1, 9), [&] {
        std::string expected = screen;
        for (int c = 3; c <= 9; ++c) expected[static_cast<std::size_t>(2 * (20 + c) + 1)] = '\x08';
        return expected;
    }());
    // The rectangle already reaches the last row, so the bottom arm falls outside and just column
    // 6 in rows 1 and 2 is shaded.
    EXPECT_EQ(SHADOW1BW(screen, 9, 0, 0, 2, 5), [&] {
        std::string expected = screen;
        for (int r = 1; r <= 2; ++r) expected[static_cast<std::size_t>(2 * (r * 10 + 6))] = '\xB1';
        return expected;
    }());
    // A rectangle wholly below the text leaves it as it is, and an empty text comes back empty.
    EXPECT_EQ(SHADOW1(screen, 9, 5, 0, 8, 20), screen);
    EXPECT_EQ(SHADOW1BW("", 79, 0, 0, 5, 5), "");
}

// Adding one to a coordinate at INT_MAX overflows a signed int, which is undefined, and a wrapped
// value could land back inside the text. These rows fix the clipped result for such input.
TEST(Shadow, CoordinatesAtTheEndsOfTheNumberRangeNeverWrapIntoTheCopy) {
    // A 3 x 10 text, each cell a letter in attribute 0x1F.
    std::string screen;
    for (int i = 0; i < 30; ++i) screen += {static_cast<char>('a' + i % 26), '\x1F'};
    struct Cell {
        int row, col;
    };
    struct Row {
        const char* name;
        int lastColumn, top, left, bottom, right;
        std::vector<Cell> shaded;
    };
    // With the last column at INT_MAX the 30 cells are all part of row 0, and since the shadow
    // starts in row 1, nothing is shaded. With top and left at INT_MIN, the bottom arm covers the
    // full width of row 2 while the right arm, in column 21, is cut off.
    const std::vector<Row> rows = {
        {"last column at the top of the range", INT_MAX, 0, 0, 1, 5, {}},
        {"bottom at the top of the range", 9, 0, 0, INT_MAX, 3, {{1, 4}, {2, 4}}},
        {"right at the top of the range", 9, 0, INT_MAX - 1, 1, INT_MAX, {}},
        {"top and left at the bottom of the range",
         9,
         INT_MIN,
         INT_MIN,
         1,
         20,
         {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {2, 9}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string colour = screen;
        std::string mono = screen;
        for (const Cell& cell : row.shaded) {
            const std::size_t at = static_cast<std::size_t>(2 * (cell.row * 10 + cell.col));
            colour[at + 1] = '\x08';
            mono[at] = '\xB1';
        }
        EXPECT_EQ(SHADOW1(screen, row.lastColumn, row.top, row.left, row.bottom, row.right),
                  colour);
        EXPECT_EQ(SHADOW1BW(screen, row.lastColumn, row.top, row.left, row.bottom, row.right),
                  mono);
    }
}

TEST(Screen, SaveAndRestoreTheWholeScreen) {
    Screen s;
    const std::string saved = SAVESCR(s.con);
    ASSERT_EQ(saved.size(), 25u * 80u * 2u);
    const std::string firstCell{static_cast<char>(cellAt(s.con, 0, 0).ch),
                                static_cast<char>(cellAt(s.con, 0, 0).attr)};
    EXPECT_EQ(saved.substr(0, 2), firstCell);
    // The cells are saved row by row, so index 81 is row 1, column 1, and its character is at byte
    // 162.
    EXPECT_EQ(static_cast<std::uint8_t>(saved[2 * 81]), cellAt(s.con, 1, 1).ch);
    const Console before = s.con;
    // Clearing in between makes sure that the final comparison depends on what RESTSCR writes
    // back.
    platform::clearScreen(s.con);
    RESTSCR(s.con, saved);
    EXPECT_EQ(s.con.cells, before.cells);
}

TEST(Color, MonochromeScreensAlwaysGetWhiteOnBlack) {
    Console con;
    COLOR(con, "GR+/B,BG/G,N,N,BG/N", true);
    EXPECT_EQ(con.colorSetting, "GR+/B,BG/G,N,N,BG/N");
    // With a monochrome screen the requested setting is ignored and a fixed one takes its place.
    COLOR(con, "GR+/B,BG/G,N,N,BG/N", false);
    EXPECT_EQ(con.colorSetting, "W/N,N/W,,,W/N");
}

// A console that keeps no cells must end every call where one that keeps them
// ends: the cursor, the colour, the window table and what the calls return.
// Its own cells stay as they were made.
TEST(ConsoleWithoutCells, AnyRunOfWindowCallsEndsAsOnAConsoleThatKeepsThem) {
    // A fixed seed makes a failure repeatable. The way the distribution maps the generator's
    // output is left to the standard library, so another library may run other sequences.
    std::mt19937 random(19);
    auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    const std::vector<std::string> texts = {
        "",
        "   ",
        "Relaydex",
        " A status line with several words in it ",
        std::string(120, 'x'),
        "Wort Wort Wort Wort Wort Wort Wort Wort Wort Wort Wort"};
    const std::vector<std::string> colours = {"W/N", "GR+/B,BG/G", "N/W,W/N,N,N,N/B", "", "X/Y"};
    for (int sequence = 0; sequence < 200; ++sequence) {
        Console kept;
        Console bare;
        bare.keepsCells = false;
        // Copied before the first call, as the reference for cells that must stay as they were
        // constructed.
        const auto untouched = bare.cells;
        WindowTable keptTable;
        WindowTable bareTable;
        for (int step = 0; step < 40; ++step) {
            // The ranges go past all four screen edges on purpose, so clipping and cursor handling
            // are compared as well as ordinary placement.
            const int top = pick(-2, 26), left = pick(-2, 81);
            const int bottom = top + pick(0, 20), right = left + pick(0, 70);
            // Includes 0 and one past the end, so refused handles are mixed in with open and
            // closed windows.
            const int handle = pick(0, static_cast<int>(keptTable.size()) + 1);
            // The upper bounds here and in the next line must follow the lengths of the two lists.
            const std::string& text = texts[static_cast<std::size_t>(pick(0, 5))];
            const std::string& colour = colours[static_cast<std::size_t>(pick(0, 4))];
            const bool colorScreen = pick(0, 1) == 1;
            const int style = pick(0, 2);
            const int indent = pick(-1, 10);
            int keptResult = 0;
            int bareResult = 0;
            // Runs the same call on both consoles with their own tables. The random values are
            // drawn beforehand; a pick inside the call would give the two consoles different
            // arguments.
            auto both = [&](auto call) {
                keptResult = static_cast<int>(call(kept, keptTable));
                bareResult = static_cast<int>(call(bare, bareTable));
            };
            switch (pick(0, 13)) {
                case 0:
                    both([&](Console& c, WindowTable& t) {
                        return ADDWINDOW(c, t, left, top, right, bottom, colorScreen, text, style);
                    });
                    break;
                case 1:
                    both([&](Console& c, WindowTable& t) { return RMVWINDOW(c, t, handle); });
                    break;
                case 2:
                    both([&](Console& c, WindowTable& t) {
                        return OUTTEXT(c, t, handle, text, indent);
                    });
                    break;
                case 3:
                    both([&](Console& c, WindowTable& t) {
                        W_WRLINE(c, t, handle, text);
                        return 0;
                    });
                    break;
                case 4:
                    both([&](Console&, WindowTable& t) { return LINEUP(t, handle); });
                    break;
                case 5:
                    both([&](Console& c, WindowTable& t) {
                        return WINDOWTITL(
                            c, t, handle, text,
                            texts[static_cast<std::size_t>(indent + 1) % texts.size()]);
                    });
                    break;
                case 6:
                    both([&](Console& c, WindowTable& t) { return ACTWINDOW(c, t, handle); });
                    break;
                case 7:
                    both([&](Console& c, WindowTable& t) { return DEACTWINDO(c, t, handle); });
                    break;
                case 8:
                    both([&](Console& c, WindowTable&) {
                        COLOR(c, colour, colorScreen);
                        return 0;
                    });
                    break;
                case 9:
                    both([&](Console& c, WindowTable&) {
                        BOX3D(c, left, top, right, bottom, colorScreen, text, style);
                        return 0;
                    });
                    break;
                case 10:
                    both([&](Console& c, WindowTable&) {
                        platform::clearScreen(c);
                        return 0;
                    });
                    break;
                case 11:
                    both([&](Console& c, WindowTable&) {
                        // The platform calls take top, left, bottom, right, while the window calls
                        // above take left, top, right, bottom.
                        platform::fillBlank(c, top, left, bottom, right);
                        platform::scrollUp(c, top, left, bottom, right);
                        return 0;
                    });
                    break;
                case 12:
                    both([&](Console& c, WindowTable&) {
                        platform::writeAt(c, top, left, text);
                        return 0;
                    });
                    break;
                // Reached for 13 alone; a new case needs a larger upper bound in the pick above.
                default:
                    both([&](Console& c, WindowTable&) {
                        RESTSCR(c, SAVESCR(c));
                        platform::drawFrame(c, top, left, bottom, right, text);
                        return 0;
                    });
                    break;
            }
            SCOPED_TRACE(testing::Message() << "sequence " << sequence << ", step " << step);
            ASSERT_EQ(bareResult, keptResult);
            ASSERT_EQ(bare.cursorRow, kept.cursorRow);
            ASSERT_EQ(bare.cursorCol, kept.cursorCol);
            ASSERT_EQ(bare.colorSetting, kept.colorSetting);
            ASSERT_EQ(platform::currentAttribute(bare), platform::currentAttribute(kept));
            ASSERT_EQ(bareTable.size(), keptTable.size());
            for (std::size_t i = 0; i < keptTable.size(); ++i) {
                const WindowEntry& b = bareTable[i];
                const WindowEntry& k = keptTable[i];
                // Compares the listed fields in one go. savedBackground is left out because it is
                // meant to differ: the console without cells must store nothing, which is checked
                // after this.
                ASSERT_EQ(std::tie(b.left, b.top, b.right, b.bottom, b.columnOffset, b.rowOffset,
                                   b.colorSetting, b.title, b.subtitle, b.colorScreen, b.textWidth,
                                   b.open, b.frameStyle),
                          std::tie(k.left, k.top, k.right, k.bottom, k.columnOffset, k.rowOffset,
                                   k.colorSetting, k.title, k.subtitle, k.colorScreen, k.textWidth,
                                   k.open, k.frameStyle));
                ASSERT_TRUE(b.savedBackground.empty());
            }
            // Compared as a plain condition, so a failure reports the sequence and step without
            // printing the whole screen.
            ASSERT_TRUE(bare.cells == untouched);
        }
    }
}

}  // namespace
