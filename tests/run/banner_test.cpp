/*
 * Checks the banner and the usage text on a console that a test run supplies. In plain mode the
 * usage lines are handed to the user and the screen stays untouched. In terminal mode they appear
 * in a window that waits for a key and then gives the screen back, so the test takes a picture of
 * the screen during the wait.
 */
#include "run/banner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "status/windows.h"
#include "support/screen_text.h"
#include "support/test_run.h"

namespace {

// Terminal-mode drawing goes to standard output; keep it out of the test log.
struct QuietStdout {
    QuietStdout() : saved(::dup(STDOUT_FILENO)) {
        // Text already buffered must leave before the descriptor is swapped, or it would go to
        // /dev/null.
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    int saved;
};

TEST(Banner, FourFramedRowsOfEightyCharacters) {
    const std::array<std::string, 4> rows = bannerRows();
    for (const std::string& row : rows) EXPECT_EQ(row.size(), 80u);
    // One corner, 78 double lines and one corner make the 80 columns.
    EXPECT_EQ(rows[0], "\xD5" + std::string(78, '\xCD') + "\xB8");
    EXPECT_EQ(rows[3], "\xD4" + std::string(78, '\xCD') + "\xBE");
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rows[row].substr(0, 2), "\xB3 ");
        EXPECT_EQ(rows[row].substr(78), " \xB3");
    }
    EXPECT_EQ(rows[1].substr(2, 16), "Relaydex V1.05, ");
}

TEST(Banner, IdentifyClearsTheScreenAndRestoresTheColour) {
    auto t = makeTestRun();
    platform::Console& con = t->run.console;
    platform::setColor(con, "G/N");
    platform::writeAt(con, 12, 5, "left over from before");
    IDENTIFY(t->run);
    EXPECT_EQ(rowText(con, 0), bannerRows()[0]);
    EXPECT_EQ(platform::cellAt(con, 2, 0).attr, 0x71);
    EXPECT_EQ(rowText(con, 12), std::string(80, ' '));
    // The banner has colours of its own, but the setting made before the call must still be in
    // force.
    EXPECT_EQ(con.colorSetting, "G/N");
    EXPECT_EQ(con.cursorRow, 4);
    EXPECT_EQ(con.cursorCol, 0);
    EXPECT_TRUE(t->shown.empty());  // plain mode: the banner is not a line for the user
}

TEST(Usage, OnATerminalShowsTheWindowAndWaitsForAKey) {
    QuietStdout quiet;
    auto t = makeTestRun();
    platform::Console& con = t->run.console;
    con.plainMode = false;
    IDENTIFY(t->run);
    const std::string before = SAVESCR(con);
    std::string screenDuringWait;
    // The wait reads the monotonic clock: look at the screen at that moment.
    t->run.clock.monotonicSeconds = [&] {
        // Keeps the first picture only, as the clock may be read again during the wait.
        if (screenDuringWait.empty()) screenDuringWait = SAVESCR(con);
        return t->monotonic;
    };
    platform::pushKey(t->run.keys, 'a');
    // The second key is there to be left over: had the window paused twice, the queue would be
    // empty.
    platform::pushKey(t->run.keys, 'b');
    USAGE(t->run);

    // One pause for 18 lines, then the window is gone and the screen as before.
    EXPECT_EQ(t->run.keys.keys.size(), 1u);
    EXPECT_EQ(SAVESCR(con), before);
    EXPECT_TRUE(t->shown.empty());
    ASSERT_FALSE(screenDuringWait.empty());
    // The picture is unpacked into a console of its own so that rowText can read it.
    platform::Console during;
    platform::restoreArea(during, 0, 0, 24, 79, screenDuringWait);
    EXPECT_EQ(rowText(during, 5, 2, 69),
              "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]");
    EXPECT_EQ(rowText(during, 23, 2, 27), "Press any key to continue.");
    const std::string top = rowText(during, 4);
    EXPECT_NE(top.find("\xB5 Page 1 of 1 \xC6"), std::string::npos);
    // The title covers columns 60 to 78, leaving column 79 for the corner.
    EXPECT_EQ(top.substr(60, 19), " Usage of Relaydex ");
}

TEST(Usage, PlainModeWritesTheLinesWithoutPromptsOrWaiting) {
    auto t = makeTestRun();
    platform::pushKey(t->run.keys, 'a');
    IDENTIFY(t->run);
    const std::string before = SAVESCR(t->run.console);
    USAGE(t->run);
    ASSERT_EQ(t->shown.size(), 18u);
    EXPECT_EQ(t->shown[0], "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]");
    EXPECT_EQ(t->shown[17], "");
    // The key pushed above is still queued, so nothing waited for it.
    EXPECT_EQ(t->run.keys.keys.size(), 1u);
    EXPECT_EQ(SAVESCR(t->run.console), before);
}

}  // namespace
