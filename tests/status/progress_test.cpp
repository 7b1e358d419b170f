/*
 * Draws the progress window on an in-memory console and reads back its cells, colours and window
 * entry. Each test builds a Screen, whose status window is already open and filled with text, so
 * that the progress window has something to cover. CRPROGRESS then gives a handle, DISPPROGRE
 * redraws the bar and the subtitle through it, and RMVWINDOW takes the window away again. Expected
 * rows are written as code page 437 bytes, one byte to a screen cell.
 */
#include "status/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "status/windows.h"
#include "support/screen_text.h"
#include "support/test_run.h"

namespace {

constexpr std::string_view kTitle = "Userbase lookup";

// The label takes 17 characters and the bar 30, together the 47 columns from 17 to 63. The
// argument must lie between 0 and 30: a larger one would turn the second count negative and, as a
// size, enormous.
std::string bar(int full) {
    return "Lookup progress: " + std::string(std::size_t(full), '\xDB') +
           std::string(std::size_t(30 - full), '\xB1');
}

// The status window as start-up opens it, with enough lines to lie under the
// progress window.
struct Screen {
    // Must stay declared before run, which refers into the object owned here: members are
    // initialised in the order of their declaration.
    std::unique_ptr<TestRun> t = makeTestRun();
    Run& run = t->run;
    int status = 0;

    explicit Screen(bool colorScreen) {
        run.screen.colorScreen = colorScreen;
        status = ADDWINDOW(run.console, run.windows, 0, 4, 79, 24, colorScreen,
                           "Relaydex status output");
        run.screen.statusWindow = status;
        COLOR(run.console, "W/N,N/W,,,W/N", colorScreen);
        for (int i = 0; i < 14; ++i) {
            OUTTEXT(run.console, run.windows, status,
                    "- status line number " + std::to_string(i) + std::string(50, '.'), 2);
        }
    }
    // Handles count from 1 and the table from 0, so handle 1 is windows[0]. Handle 0 would become
    // a huge index.
    const WindowEntry& entry(int handle) const { return run.windows[std::size_t(handle - 1)]; }
};

TEST(Progress, WindowOpensOverTheStatusWindow) {
    Screen screen(true);

    int handle = CRPROGRESS(screen.run, kTitle);

    // Stops the test here, since a handle of 0 cannot be looked up in the table.
    ASSERT_NE(handle, 0);
    const WindowEntry& progress = screen.entry(handle);
    EXPECT_EQ((std::array{progress.left, progress.top, progress.right, progress.bottom}),
              (std::array{15, 12, 65, 14}));
    EXPECT_EQ(progress.frameStyle, 1);
    EXPECT_TRUE(progress.open);
    EXPECT_EQ(progress.title, kTitle);
    // The frame spans columns 15 to 65. One frame column and one blank on each side leave 17 to
    // 63, which is 47.
    EXPECT_EQ(progress.textWidth, 47);
    // The status window lost its title; the progress window casts its shadow.
    EXPECT_EQ(rowText(screen.run.console, 4, 55, 78), std::string(24, '\xCD'));
    // The frame ends at column 65 and row 14, so the shadow is looked for one column to the right
    // and one row below.
    EXPECT_EQ(cellAt(screen.run.console, 13, 66).attr, 0x08);
    EXPECT_EQ(cellAt(screen.run.console, 15, 16).attr, 0x08);
}

TEST(Progress, BarAndSubtitleShowTheCount) {
    struct Row {
        std::int64_t done;
        std::int64_t total;
        const char* subtitle;
        int full;
    };
    // One of 8 shows both roundings: 12.5 per cent is shown as 13, while 30 / 8 = 3.75 bar cells
    // are cut to 3.
    for (const Row& row :
         {Row{0, 1234, "Done: 0/1234 (0%)", 0}, Row{50, 1234, "Done: 50/1234 (4%)", 1},
          Row{617, 1234, "Done: 617/1234 (50%)", 15}, Row{1, 8, "Done: 1/8 (13%)", 3},
          Row{1234, 1234, "Done: 1234/1234 (100%)", 30},
          Row{999999, 999999, "Done: 999999/999999 (100%)", 30}}) {
        SCOPED_TRACE(row.subtitle);
        Screen screen(true);
        int handle = CRPROGRESS(screen.run, kTitle);

        DISPPROGRE(screen.run, handle, kTitle, row.done, row.total);

        const platform::Console& con = screen.run.console;
        EXPECT_EQ(rowText(con, 13, 17, 63), bar(row.full));
        EXPECT_EQ(screen.entry(handle).subtitle, row.subtitle);
        const std::string subtitle = std::string("\xB5 ") + row.subtitle + " \xC6";
        EXPECT_EQ(rowText(con, 12, 16, 15 + int(subtitle.size())), subtitle);
        // The title stands at the right end of the top edge: 15 characters and a blank on each
        // side fill columns 48 to 64.
        EXPECT_EQ(rowText(con, 12, 64 - int(kTitle.size()) - 1, 64),
                  " " + std::string(kTitle) + " ");
        EXPECT_EQ(screen.entry(handle).rowOffset, 0);
    }
}

TEST(Progress, RepeatedUpdatesRedrawTheSameRow) {
    Screen screen(true);
    int handle = CRPROGRESS(screen.run, kTitle);
    // The window has a single text row, so a line that moved on instead of being redrawn would
    // show up in the bottom frame.
    const std::string bottomFrame = rowText(screen.run.console, 14, 15, 65);

    for (std::int64_t done = 0; done <= 1000; done += 50) {
        DISPPROGRE(screen.run, handle, kTitle, done, 1000);
    }

    EXPECT_EQ(rowText(screen.run.console, 13, 17, 63), bar(30));
    EXPECT_EQ(rowText(screen.run.console, 14, 15, 65), bottomFrame);
    EXPECT_EQ(screen.entry(handle).rowOffset, 0);
    EXPECT_EQ(screen.entry(handle).subtitle, "Done: 1000/1000 (100%)");
}

TEST(Progress, BarColourIsLeftCurrentOnlyOnAColourScreen) {
    {
        Screen screen(true);
        int handle = CRPROGRESS(screen.run, kTitle);
        DISPPROGRE(screen.run, handle, kTitle, 10, 100);
        EXPECT_EQ(screen.run.console.colorSetting, "BG");
        EXPECT_EQ(cellAt(screen.run.console, 13, 17).attr, 0x03);
    }
    {
        Screen screen(false);
        int handle = CRPROGRESS(screen.run, kTitle);
        // The last argument makes this colour current although the screen counts as monochrome.
        // The bar must then appear in it, yellow on blue (0x1E), and leave it set.
        COLOR(screen.run.console, "GR+/B", true);
        DISPPROGRE(screen.run, handle, kTitle, 10, 100);
        EXPECT_EQ(screen.run.console.colorSetting, "GR+/B");
        EXPECT_EQ(cellAt(screen.run.console, 13, 17).attr, 0x1E);
    }
}

TEST(Progress, RemovalRestoresTheScreenAndTheActiveStatusWindow) {
    for (bool colorScreen : {true, false}) {
        SCOPED_TRACE(colorScreen ? "colour" : "monochrome");
        Screen screen(colorScreen);
        // This is a copy of the cells, so later drawing does not change it.
        const auto before = screen.run.console.cells;
        int handle = CRPROGRESS(screen.run, kTitle);
        DISPPROGRE(screen.run, handle, kTitle, 0, 5000);
        DISPPROGRE(screen.run, handle, kTitle, 2500, 5000);
        // Without a visible change in between, the comparison below would prove nothing.
        ASSERT_NE(screen.run.console.cells, before);

        EXPECT_TRUE(RMVWINDOW(screen.run.console, screen.run.windows, handle));

        for (int row = 0; row < platform::kScreenRows; ++row) {
            for (int col = 0; col < platform::kScreenCols; ++col) {
                // Comparing cell by cell lets a failure name the row and column. The cells are
                // stored row after row.
                ASSERT_EQ(cellAt(screen.run.console, row, col),
                          before[std::size_t(row * platform::kScreenCols + col)])
                    << "row " << row << ", column " << col;
            }
        }
        EXPECT_EQ(rowText(screen.run.console, 4, 55, 78), " Relaydex status output ");
        EXPECT_TRUE(screen.entry(screen.status).open);
        EXPECT_FALSE(screen.entry(handle).open);
    }
}

}  // namespace
