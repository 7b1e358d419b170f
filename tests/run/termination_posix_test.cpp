/*
 * Ends a run through EXIT, FILEIOERRO or an abort key inside exitCodeOf, which hands the exit code
 * back so that the test can go on. What the run left behind is then checked: the lines in shown,
 * the log file, the key buffer, the console and the number of open descriptors. Both clocks are
 * fakes held by the test run, so run times and pauses come out exact without real waiting. The
 * set-up has to come before the exit call, since the ending reads the start time, the log name and
 * the screen state from the run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbsdata/bbs_fixtures.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/open_file.h"
#include "run/termination.h"
#include "status/status_line.h"
#include "status/windows.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

std::unique_ptr<TestRun> runStartedAt(double secondsOfDay) {
    auto t = makeTestRun();
    t->run.process.STARTTIME = secondsOfDay;
    t->now.secondsOfDay = secondsOfDay;
    return t;
}

// A pipe whose write end stays open: keys could still come, but none do.
struct SilentInput {
    SilentInput() {
        // A throw here leaves no finished object, so the destructor does not run and close
        // descriptors that were never obtained.
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    }
    ~SilentInput() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // A copy would close the same two descriptor numbers a second time, perhaps after they had
    // been given to another file.
    SilentInput(const SilentInput&) = delete;
    SilentInput& operator=(const SilentInput&) = delete;
    int fds[2] = {-1, -1};
};

TEST(Exit, ClosingLinesFollowTheCode) {
    struct Case {
        int code;
        bool verbose;
        Lines expected;
    };
    const std::string active = "+ Relaydex active for 0.00 seconds";
    // Code 0 gives only the run time, 1 and 10 add the errorlevel line, and 2, 4, 5 and 9 put the
    // failure line before that. A quiet exit shows nothing, even for code 5.
    const Case cases[] = {
        {0, true, {active}},
        {1, true, {"+ Exiting at errorlevel 1", active}},
        {2, true, {"! Operation failed!", "+ Exiting at errorlevel 2", active}},
        {4, true, {"! Operation failed!", "+ Exiting at errorlevel 4", active}},
        {5, true, {"! Operation failed!", "+ Exiting at errorlevel 5", active}},
        {9, true, {"! Operation failed!", "+ Exiting at errorlevel 9", active}},
        {10, true, {"+ Exiting at errorlevel 10", active}},
        {0, false, {}},
        {5, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.verbose ? " verbose" : " quiet"));
        auto t = runStartedAt(3600);
        EXPECT_EQ(exitCodeOf(t->run, [&] { EXIT(t->run, c.code, c.verbose); }), c.code);
        EXPECT_EQ(t->shown, c.expected);
    }
}

TEST(Exit, FileErrorEndsWithCodeFiveVerbosely) {
    auto t = runStartedAt(3600);
    EXPECT_EQ(exitCodeOf(t->run, [&] { FILEIOERRO(t->run); }), 5);
    EXPECT_EQ(t->shown, (Lines{"! Operation failed!", "+ Exiting at errorlevel 5",
                               "+ Relaydex active for 0.00 seconds"}));
}

TEST(Exit, RunTimeWithHundredthsAlsoAcrossMidnight) {
    struct Case {
        double start;
        double end;
        const char* expected;
    };
    // The first case starts at 86399.50 and ends at 1.00: the plain difference is -86398.50, and
    // one day of 86400 seconds brings it to 1.50. Equal times, as in the last case, must give 0.00
    // and not a whole day.
    const Case cases[] = {
        {23 * 3600 + 59 * 60 + 59.50, 1.00, "+ Relaydex active for 1.50 seconds"},
        {100.00, 101.37, "+ Relaydex active for 1.37 seconds"},
        {0.00, 3725.50, "+ Relaydex active for 3725.50 seconds"},
        {86399.99, 86399.99, "+ Relaydex active for 0.00 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto t = runStartedAt(c.start);
        t->now.secondsOfDay = c.end;
        exitCodeOf(t->run, [&] { EXIT(t->run, 0, true); });
        EXPECT_EQ(t->shown, (Lines{c.expected}));
    }
}

TEST(Exit, ActiveLineIsLoggedWhateverTheLogLevel) {
    TempDir dir;
    auto t = runStartedAt(14 * 3600 + 7 * 60 + 9);
    t->run.log.fileName = dir.file("EXIT.LOG");
    t->run.levels.logLevel = StatusLevel::None;
    // This line is held back by the log level, yet it opens the log and writes the header that the
    // file is expected to begin with.
    STDOUT(t->run, "! Not logged at level 4");
    EXPECT_EQ(exitCodeOf(t->run, [&] { EXIT(t->run, 4, true); }), 4);
    EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
    EXPECT_EQ(readBytesOf(dir.file("EXIT.LOG")),
              "\r\n----------  Tue  5 Mar 96, Relaydex V1.05 (28-Apr-97)\r\n"
              "+ 14:07:09  Relaydex active for 0.00 seconds\r\n");
    // The line above plus the three closing lines: failure, errorlevel and run time.
    EXPECT_EQ(t->shown.size(), 4u);
}

TEST(Exit, ClosingPauseOnlyWhenSomeoneCanReadTheScreen) {
    struct Case {
        const char* name;
        bool closingPause;
        bool noWait;
        bool verbose;
        bool keyTaken;
    };
    // The pause needs all three conditions at once: closingPause set, noWait unset and a verbose
    // exit. Each case after the first breaks one of them.
    const Case cases[] = {
        {"terminal, verbose", true, false, true, true},
        {"terminal, /NOWAIT", true, true, true, false},
        {"terminal, quiet exit", true, false, false, false},
        {"plain mode", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = runStartedAt(3600);
        t->run.closingPause = c.closingPause;
        t->run.settings.noWait = c.noWait;
        // A key pressed during the run ends the pause at once.
        platform::pushKey(t->run.keys, 'x');
        exitCodeOf(t->run, [&] { EXIT(t->run, 0, c.verbose); });
        // The pushed key tells whether there was a pause: an empty buffer means that EXIT waited
        // and took it, a key still there means that it did not wait.
        EXPECT_EQ(t->run.keys.keys.empty(), c.keyTaken);
    }
}

TEST(Exit, ClosingPauseLastsFiveSecondsOnTheMonotonicClock) {
    SilentInput input;
    auto t = runStartedAt(23 * 3600 + 59 * 60 + 58);
    t->run.closingPause = true;
    t->run.settings.noWait = false;
    t->run.keys.inputFd = input.fds[0];
    // Each reading of the monotonic clock moves it on; the wall clock stands
    // two seconds before midnight and must not matter.
    t->run.clock.monotonicSeconds = [&t] { return t->monotonic += 0.25; };
    const double before = t->monotonic;
    EXPECT_EQ(exitCodeOf(t->run, [&] { EXIT(t->run, 0, true); }), 0);
    const double waited = t->monotonic - before;
    // At 0.25 seconds a reading, these bounds allow 20 to 23 readings, which leaves room for a few
    // beyond the five seconds themselves.
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 6.0);
}

TEST(Exit, RestoresTheScreenBelowTheBanner) {
    auto t = runStartedAt(3600);
    platform::Console& con = t->run.console;
    t->run.screen.savedColor = "W/N";
    t->run.process.savedCursor = 2;
    t->run.process.savedCursorVisible = true;
    platform::setColor(con, "W/N");
    platform::writeAt(con, 0, 0, "banner row");
    platform::writeAt(con, 10, 10, "under the window");
    // Taken before the window opens, so an equal picture after EXIT shows that the window is gone
    // and that the text it covered is back.
    const std::string before = SAVESCR(con);

    t->run.screen.statusWindow =
        ADDWINDOW(con, t->run.windows, 0, 4, 79, 24, true, "Relaydex status output");
    // The cursor is now unlike the saved one in both visibility and shape, so the checks below can
    // only pass if EXIT puts the saved values back.
    con.cursorVisible = false;
    con.cursorShape = 0;
    STDOUT(t->run, "! A red line changes the colour");
    EXPECT_EQ(exitCodeOf(t->run, [&] { EXIT(t->run, 0, true); }), 0);

    EXPECT_FALSE(t->run.screen.statusWindow.has_value());
    EXPECT_FALSE(t->run.windows.at(0).open);
    EXPECT_EQ(SAVESCR(con), before);
    EXPECT_EQ(con.colorSetting, "W/N");
    EXPECT_EQ(con.cursorShape, 2);
    EXPECT_TRUE(con.cursorVisible);
    // Row 4 is where the window had its top edge, so output after the run goes on directly below
    // the banner rows.
    EXPECT_EQ(con.cursorRow, 4);
    EXPECT_EQ(platform::cellAt(con, 4, 0).ch, ' ');
    EXPECT_EQ(platform::cellAt(con, 4, 0).attr, 0x07);
}

}  // namespace

using bbsfix::openDescriptors;

TEST(Exit, EveryWayOutClosesTheLog) {
    struct Case {
        const char* name;
        // Inside a test body the plain name Run would find the member function of testing::Test,
        // so the type needs the leading colons.
        std::function<void(::Run&)> end;
        int code;
    };
    const Case cases[] = {
        {"EXIT 0, quiet", [](::Run& run) { EXIT(run, 0, false); }, 0},
        {"EXIT 0, verbose", [](::Run& run) { EXIT(run, 0, true); }, 0},
        {"EXIT 4", [](::Run& run) { EXIT(run, 4, true); }, 4},
        {"FILEIOERRO", [](::Run& run) { FILEIOERRO(run); }, 5},
        {"abort key",
         [](::Run& run) {
             // The key is pushed only after the log has been opened, so the next STDOUT finds it
             // and has an open log to close on its way out.
             platform::pushKey(run.keys, platform::kKeyCtrlC);
             STDOUT(run, "+ Never shown");
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto t = runStartedAt(3600);
        // Counted before the first status line opens the log, so an equal count at the end means
        // that the log's descriptor was given back.
        const std::size_t before = openDescriptors();
        t->run.log.fileName = dir.file("EXIT.LOG");
        STDOUT(t->run, "+ Opens the log");
        ASSERT_TRUE(platform::isValid(t->run.log.logHandle));
        EXPECT_EQ(exitCodeOf(t->run, [&] { c.end(t->run); }), c.code);
        EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(Exit, FilesOpenWhereTheRunEndsAreClosedBeforeTheClosingLines) {
    TempDir dir;
    writeBytes(dir.file("DATA"), "data");
    auto t = runStartedAt(3600);
    const std::size_t before = openDescriptors();
    std::vector<std::size_t> openAtClosingLines;
    // Keeps the line in shown, as the other tests have it, and notes how many descriptors are open
    // at that very moment.
    t->run.console.plainLine = [&](std::string_view line) {
        t->shown.emplace_back(line);
        openAtClosingLines.push_back(openDescriptors());
    };
    EXPECT_EQ(exitCodeOf(t->run,
                         [&] {
                             // The file belongs to the lambda, so its destructor closes it when
                             // the end of the run leaves this scope.
                             platform::OpenFile file(platform::openFile(
                                 platform::NameResolver{}, dir.file("DATA"), platform::Access::Read,
                                 platform::Share::Compatibility));
                             // A failed ASSERT only returns from the lambda. The run would then
                             // not end, and the check for code 5 would fail too.
                             ASSERT_TRUE(file.isOpen());
                             FILEIOERRO(t->run);
                         }),
              5);
    EXPECT_EQ(t->shown, (Lines{"! Operation failed!", "+ Exiting at errorlevel 5",
                               "+ Relaydex active for 0.00 seconds"}));
    // With round brackets this is three copies of the earlier count, one for each closing line,
    // and not a list of two numbers.
    EXPECT_EQ(openAtClosingLines, (std::vector<std::size_t>(3, before)));
}
