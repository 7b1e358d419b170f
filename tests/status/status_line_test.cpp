/*
 * Sends lines through STDOUT and checks the three places they can reach: the list in shown, the
 * status window on the in-memory console, and the log file. The first line after a log name is set
 * opens the log and writes a dated header, and the level filters then decide for each line. A log
 * that cannot be created, opened or written ends the run with code 5, as does an abort key waiting
 * first in the buffer. Clock and keys are part of the test run, so each test sets them before its
 * STDOUT calls.
 */
#include "status/status_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codecs/text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "status/windows.h"
#include "support/screen_text.h"
#include "support/system_files.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

// The header begins with an empty line that parts it from whatever the log already holds. The date
// is the one the fake clock starts with.
const std::string kTuesdayHeader = "\r\n----------  Tue  5 Mar 96, Relaydex V1.05 (28-Apr-97)\r\n";

// A run that started at the fake clock's present moment.
std::unique_ptr<TestRun> freshRun() {
    auto t = makeTestRun();
    t->run.process.STARTTIME = t->now.secondsOfDay;
    return t;
}

int openStatusWindow(Run& run) {
    const int handle = ADDWINDOW(run.console, run.windows, 0, 4, 79, 24, run.screen.colorScreen,
                                 "Relaydex status output");
    // The handle is stored in the run because STDOUT takes no window argument and has to find it
    // there.
    run.screen.statusWindow = handle;
    return handle;
}

// Every later write of the run stores at most `bytes`; undone at the end of the scope.
struct WriteLimit {
    WriteLimit(StatusContext& limited, std::size_t bytes) : context(limited) {
        context.io.maxBytesPerWrite = bytes;
    }
    // Puts back a default FileIo and not the one found at the start, so limits cannot be nested.
    ~WriteLimit() { context.io = platform::FileIo{}; }
    StatusContext& context;
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;
};

class StatusLineTest : public ::testing::Test {
  protected:
    // Some tests leave the log open, others close it or have the run do so. The handle tells
    // which, so nothing is closed twice.
    void TearDown() override {
        if (platform::isValid(t->run.log.logHandle)) platform::closeFile(t->run.log.logHandle);
    }
    void useLog(const std::string& name) { t->run.log.fileName = dir.file(name); }
    // Closes the log so that its finished contents can be read, and marks the handle invalid so
    // that TearDown leaves it alone.
    void closeLog() {
        platform::closeFile(t->run.log.logHandle);
        t->run.log.logHandle = platform::kInvalidHandle;
    }
    std::string logText(const std::string& name) { return readBytesOf(dir.file(name)); }

    // Declared before the run, so it is destroyed after it: the directory outlives whatever the
    // run still holds.
    TempDir dir;
    std::unique_ptr<TestRun> t = freshRun();
};

struct LevelCase {
    const char* line;
    StatusLevel level;
    bool shown;
    bool logged;
};

TEST(LevelFilters, EachPrefixPassesItsLevels) {
    using enum StatusLevel;
    // The levels rise from Full to None, and a prefixed line passes when its own level is not
    // below the one set. A line without a prefix is shown at every level but None and is not
    // logged even at Full.
    const LevelCase cases[] = {
        {"! error", Full, true, true},
        {"! error", Errors, true, true},
        {"! error", None, false, false},
        {"? warning", Warnings, true, true},
        {"? warning", Errors, false, false},
        {"+ info", Infos, true, true},
        {"+ info", Warnings, false, false},
        {"- detail", Full, true, true},
        {"- detail", Infos, false, false},
        {"Plain text", Full, true, false},
        {"Plain text", Errors, true, false},
        {"Plain text", None, false, false},
        {"", Infos, true, false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\" at level " +
                     std::string(kindOf(c.level).name));
        EXPECT_EQ(passesDisplayLevel(c.line, c.level), c.shown);
        EXPECT_EQ(passesLogLevel(c.line, c.level), c.logged);
    }
}

TEST_F(StatusLineTest, ShowsOnlyWhatTheDisplayLevelLetsThrough) {
    t->run.levels.displayLevel = StatusLevel::Warnings;
    for (const char* line : {"! bad", "? odd", "+ fine", "- detail", "Letters"}) {
        STDOUT(t->run, line);
    }
    EXPECT_EQ(t->shown, (Lines{"! bad", "? odd", "Letters"}));
}

TEST_F(StatusLineTest, DisplayLevelFourKeepsTheStatusWindowEmpty) {
    t->run.levels.displayLevel = StatusLevel::None;
    openStatusWindow(t->run);
    // The picture is taken with the empty window already open, so a single character written into
    // it would make the comparison fail.
    const std::string before = SAVESCR(t->run.console);
    STDOUT(t->run, "! an error");
    STDOUT(t->run, "Letters");
    EXPECT_EQ(SAVESCR(t->run.console), before);
    EXPECT_TRUE(t->shown.empty());
}

TEST_F(StatusLineTest, WritesIntoTheStatusWindowInThePrefixColour) {
    struct ColourCase {
        const char* line;
        std::uint8_t attribute;
    };
    // The low four bits are the text colour and the next ones the background, so 0x0C is light red
    // on black. The line without a prefix takes savedColor instead: W+/B, white on blue, is 0x1F.
    const ColourCase cases[] = {
        {"! Light red error", 0x0C},
        {"? Yellow warning", 0x0E},
        {"+ Light green information", 0x0A},
        {"- Light green detail", 0x0A},
        {"Letters in the colour at start", 0x1F},
    };
    t->run.screen.savedColor = "W+/B";
    openStatusWindow(t->run);
    // The top frame stands in row 4, so the first line lands in row 5 and each further one a row
    // lower.
    int row = 5;
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.line);
        STDOUT(t->run, c.line);
        const std::string text = c.line;
        // Text starts at column 2, so its last character is at column 1 plus its length.
        EXPECT_EQ(rowText(t->run.console, row, 2, 1 + static_cast<int>(text.size())), text);
        EXPECT_EQ(platform::cellAt(t->run.console, row, 2).attr, c.attribute);
        // The colour stays set after the line.
        EXPECT_EQ(platform::currentAttribute(t->run.console), c.attribute);
        ++row;
    }
}

TEST_F(StatusLineTest, MonochromeScreenKeepsTheColour) {
    t->run.screen.colorScreen = false;
    platform::setColor(t->run.console, "W/N");
    openStatusWindow(t->run);
    STDOUT(t->run, "! An error");
    EXPECT_EQ(rowText(t->run.console, 5, 2, 11), "! An error");
    // Error lines are light red on a colour screen. Here the cell and the current setting must
    // both stay at W/N, which is 0x07.
    EXPECT_EQ(platform::cellAt(t->run.console, 5, 2).attr, 0x07);
    EXPECT_EQ(t->run.console.colorSetting, "W/N");
}

TEST_F(StatusLineTest, LongLineTakesTwoIndentedWindowLinesAndOneLogEntry) {
    useLog("LONG.LOG");
    openStatusWindow(t->run);
    std::string line = "+";
    while (line.size() < 100) line += " word";
    // The loop stops at 101 characters, one plus 20 times five. Cutting to 100 leaves the last
    // word as "wor".
    line.resize(100);
    STDOUT(t->run, line);

    const std::string firstRow = trimRight(rowText(t->run.console, 5, 2, 77));
    const std::string secondRow = trimRight(rowText(t->run.console, 6, 2, 77));
    EXPECT_LE(firstRow.size(), 76u);
    EXPECT_EQ(secondRow.substr(0, 3), "  w");
    // The blank at the break is dropped and the second row is indented by two. Putting the one
    // back and taking the other away must give the whole line again.
    EXPECT_EQ(firstRow + " " + secondRow.substr(2), line);
    EXPECT_EQ(trimRight(rowText(t->run.console, 7, 2, 77)), "");

    closeLog();
    // The log has the line unbroken. The time goes between the prefix and the text, so the first
    // two characters are taken off here and written before it.
    EXPECT_EQ(logText("LONG.LOG"), kTuesdayHeader + "+ 14:07:09  " + line.substr(2) + "\r\n");
}

TEST_F(StatusLineTest, NewLogStartsWithEmptyLineAndRunHeader) {
    useLog("NEW.LOG");
    STDOUT(t->run, "+ Detected McMail environment");
    // The log shows 19 for 19.75 seconds: the fraction is cut, not rounded.
    t->now.secondsOfDay = 22 * 3600 + 13 * 60 + 19.75;
    STDOUT(t->run, "! Something failed");
    closeLog();
    EXPECT_EQ(logText("NEW.LOG"), kTuesdayHeader +
                                      "+ 14:07:09  Detected McMail environment\r\n"
                                      "! 22:13:19  Something failed\r\n");
    // closeLog resets only the handle, so the flag still tells that this run had opened its log.
    EXPECT_TRUE(t->run.log.logOpen);
}

TEST_F(StatusLineTest, LaterRunAppendsItsOwnHeaderToAnExistingLog) {
    const std::string earlier =
        "\r\n----------  Mon  4 Mar 96, Relaydex V1.05 (28-Apr-97)\r\n"
        "+ 10:00:00  Earlier run\r\n";
    writeBytes(dir.file("OLD.LOG"), earlier);
    useLog("OLD.LOG");
    STDOUT(t->run, "+ Second run");
    closeLog();
    EXPECT_EQ(logText("OLD.LOG"), earlier + kTuesdayHeader + "+ 14:07:09  Second run\r\n");
}

TEST_F(StatusLineTest, SameDayRunStillWritesAHeaderToAnExistingLog) {
    // The header already in the file carries today's date. A run still writes its own, because a
    // header marks the start of a run as well as a new day.
    writeBytes(dir.file("SAME.LOG"), kTuesdayHeader + "+ 09:00:00  Morning run\r\n");
    useLog("SAME.LOG");
    STDOUT(t->run, "+ Afternoon run");
    closeLog();
    EXPECT_EQ(logText("SAME.LOG"), kTuesdayHeader + "+ 09:00:00  Morning run\r\n" + kTuesdayHeader +
                                       "+ 14:07:09  Afternoon run\r\n");
}

TEST_F(StatusLineTest, RunsSharingALogLoseNoLine) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing log" : "new log");
        auto other = makeTestRun();
        // Both rounds use the same run. A fresh state makes it open the second log and write a
        // header again.
        t->run.log = LogState{};
        const std::string name = existing ? "SHARED.LOG" : "FRESH.LOG";
        // An empty file is enough to make the log count as existing.
        if (existing) writeBytes(dir.file(name), "");
        t->run.log.fileName = dir.file(name);
        other->run.log.fileName = dir.file(name);
        STDOUT(t->run, "+ Line 1 of run A");
        STDOUT(other->run, "+ Line 1 of run B");
        // Run B has written since run A last did. If A went on from its own old position, this
        // line would overwrite B's header.
        STDOUT(t->run, "+ Line 2 of run A");
        // This run does not belong to the fixture, so TearDown would not close its log.
        platform::closeFile(other->run.log.logHandle);
        closeLog();
        // Each run's lines go to the end of the log as it stands then.
        EXPECT_EQ(logText(name), kTuesdayHeader + "+ 14:07:09  Line 1 of run A\r\n" +
                                     kTuesdayHeader + "+ 14:07:09  Line 1 of run B\r\n" +
                                     "+ 14:07:09  Line 2 of run A\r\n");
    }
}

TEST_F(StatusLineTest, ControlBytesFromCallerDataNeverReachTheLogRaw) {
    useLog("CTRL.LOG");
    // The text is split before "Boy" because a hex escape takes in every hex digit that follows,
    // and B is one. In the log each of the five control bytes becomes one dot, so the line break
    // from the caller's data cannot start a new log line.
    STDOUT(t->run,
           "+   Name  : Evil\x1b[2J\x07\x7f\x0d\x0a"
           "Boy");
    closeLog();
    EXPECT_EQ(logText("CTRL.LOG"), kTuesdayHeader + "+ 14:07:09    Name  : Evil.[2J....Boy\r\n");
    // The screen shows the bytes as their code page 437 characters.
    EXPECT_EQ(t->shown.back(),
              "+   Name  : Evil\x1b[2J\x07\x7f\x0d\x0a"
              "Boy");
}

TEST_F(StatusLineTest, RunPastMidnightWritesASecondHeader) {
    useLog("NIGHT.LOG");
    t->now = {1999, 12, 31, 23 * 3600 + 59 * 60 + 59.5};
    STDOUT(t->run, "+ Before midnight");
    // The date changes between two lines of one run. The next line gets a new header first, and
    // the one after it, on the same date, gets none.
    t->now = {2000, 1, 1, 1.0};
    STDOUT(t->run, "+ After midnight");
    STDOUT(t->run, "+ Still the new day");
    closeLog();
    EXPECT_EQ(logText("NIGHT.LOG"),
              "\r\n----------  Fri 31 Dec 99, Relaydex V1.05 (28-Apr-97)\r\n"
              "+ 23:59:59  Before midnight\r\n"
              "\r\n----------  Sat  1 Jan 00, Relaydex V1.05 (28-Apr-97)\r\n"
              "+ 00:00:01  After midnight\r\n"
              "+ 00:00:01  Still the new day\r\n");
}

TEST_F(StatusLineTest, HeaderPadsASingleDigitDay) {
    useLog("SEPT.LOG");
    t->now = {1997, 9, 5, 8 * 3600};
    STDOUT(t->run, "! x");
    closeLog();
    EXPECT_EQ(logText("SEPT.LOG"),
              "\r\n----------  Fri  5 Sep 97, Relaydex V1.05 (28-Apr-97)\r\n! 08:00:00  x\r\n");
}

TEST_F(StatusLineTest, LogLevelDecidesWhatIsLoggedAndLettersNeverAre) {
    struct LogCase {
        StatusLevel logLevel;
        const char* expected;
    };
    using enum StatusLevel;
    const LogCase cases[] = {
        {Full, "! 14:07:09  e\r\n? 14:07:09  w\r\n+ 14:07:09  i\r\n- 14:07:09  d\r\n"},
        {Infos, "! 14:07:09  e\r\n? 14:07:09  w\r\n+ 14:07:09  i\r\n"},
        {Warnings, "! 14:07:09  e\r\n? 14:07:09  w\r\n"},
        {Errors, "! 14:07:09  e\r\n"},
        {None, ""},
    };
    for (const LogCase& c : cases) {
        const std::string number = std::to_string(static_cast<int>(c.logLevel));
        SCOPED_TRACE("log level " + number);
        // Each level gets a new run and a log of its own, because a run that has written its
        // header would not write it again on the same day.
        auto run = freshRun();
        const std::string name = "LEVEL" + number + ".LOG";
        run->run.log.fileName = dir.file(name);
        run->run.levels.logLevel = c.logLevel;
        for (const char* line : {"! e", "? w", "+ i", "- d", "Letters"}) STDOUT(run->run, line);
        platform::closeFile(run->run.log.logHandle);
        // The header is due at the first line even when that line is not logged.
        EXPECT_EQ(logText(name), kTuesdayHeader + c.expected);
    }
}

TEST_F(StatusLineTest, LinesBeforeALogNameAreNotLogged) {
    STDOUT(t->run, "! Unknown parameter: /X");
    // The name arrives after the first line was shown. The log starts with the next line, and the
    // earlier one is not added later.
    useLog("LATE.LOG");
    STDOUT(t->run, "! Unknown parameter: /Y");
    closeLog();
    EXPECT_EQ(logText("LATE.LOG"), kTuesdayHeader + "! 14:07:09  Unknown parameter: /Y\r\n");
    EXPECT_EQ(t->shown, (Lines{"! Unknown parameter: /X", "! Unknown parameter: /Y"}));
}

TEST_F(StatusLineTest, LogInMissingDirectoryEndsTheRunOnTheScreenOnly) {
    // The directory does not exist, so the log can neither be found nor created. The last check
    // makes sure that the directory is not made on the way.
    t->run.log.fileName = dir.file("MISSING") + "/X.LOG";
    const int code = exitCodeOf(t->run, [&] { STDOUT(t->run, "+ First line"); });
    EXPECT_EQ(code, 5);
    ASSERT_EQ(t->shown.size(), 5u);
    EXPECT_EQ(t->shown[0], "+ First line");
    EXPECT_EQ(t->shown[1], "! Unable to create Relaydex's log file, exiting...");
    EXPECT_EQ(t->shown[2], "! Operation failed!");
    EXPECT_EQ(t->shown[3], "+ Exiting at errorlevel 5");
    EXPECT_EQ(t->shown[4].rfind("+ Relaydex active for ", 0), 0u);
    // The name is cleared so that the closing lines, which would be logged too, do not try the
    // same log again and fail once more.
    EXPECT_TRUE(t->run.log.fileName.empty());
    EXPECT_FALSE(exists(dir.file("MISSING")));
}

TEST_F(StatusLineTest, LogThatCannotBeOpenedEndsTheRun) {
    // A log another line holds: it exists, but no open of it succeeds.
    putUnopenable(dir.file("HELD.LOG"));
    t->run.log.fileName = dir.file("HELD.LOG");
    const int code = exitCodeOf(t->run, [&] { STDOUT(t->run, "+ First line"); });
    // Released before the checks, because a failed ASSERT leaves the test at once and the file
    // would stay held.
    releaseUnopenable(dir.file("HELD.LOG"));
    EXPECT_EQ(code, 5);
    ASSERT_GE(t->shown.size(), 2u);
    EXPECT_EQ(t->shown[1], "! Unable to open Relaydex's log file, exiting...");
    EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
}

TEST_F(StatusLineTest, ShortWriteToTheLogEndsTheRun) {
    useLog("SHORT.LOG");
    // Opens the log and writes the header while writes are still unlimited, so the limit below
    // strikes an ordinary line.
    STDOUT(t->run, "+ Fits");
    int code = 0;
    {
        // Each write now stores four bytes at most, which of the next log entry is "+ 14". The
        // limit ends with this block, before the file is read.
        WriteLimit limit(t->run, 4);
        code = exitCodeOf(t->run, [&] { STDOUT(t->run, "+ Does not fit"); });
    }
    EXPECT_EQ(code, 5);
    EXPECT_EQ(t->shown,
              (Lines{"+ Fits", "+ Does not fit",
                     "! Error writing to Relaydex's log file, exiting...", "! Operation failed!",
                     "+ Exiting at errorlevel 5", "+ Relaydex active for 0.00 seconds"}));
    EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
    EXPECT_TRUE(t->run.log.fileName.empty());
    // Only the four bytes that fitted reached the file; nothing was tried again.
    EXPECT_EQ(logText("SHORT.LOG"), kTuesdayHeader + "+ 14:07:09  Fits\r\n+ 14");
}

struct AbortCase {
    const char* name;
    std::vector<int> keys;
    bool aborts;
};

// Only the key at the front of the buffer is looked at. With x before it, Ctrl+C goes unnoticed,
// the line is shown and both keys stay for whoever reads them later.
TEST_F(StatusLineTest, AbortKeyFirstInTheBufferEndsTheRunBeforeTheLine) {
    const AbortCase cases[] = {
        {"Ctrl+C", {platform::kKeyCtrlC}, true},
        {"Alt+C", {platform::kKeyAltC}, true},
        {"Ctrl+C behind another key", {'x', platform::kKeyCtrlC}, false},
        {"an ordinary key", {'x'}, false},
        {"plain c", {'c'}, false},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = freshRun();
        for (int key : c.keys) platform::pushKey(run->run.keys, key);
        const int code = exitCodeOf(run->run, [&] { STDOUT(run->run, "+ Reading user base"); });
        if (c.aborts) {
            EXPECT_EQ(code, 5);
            EXPECT_EQ(run->shown,
                      (Lines{"! Ctrl-Break detected, aborting...", "! Operation failed!",
                             "+ Exiting at errorlevel 5", "+ Relaydex active for 0.00 seconds"}));
            // The abort key has been taken, so it cannot set off a second abort or cut a closing
            // pause short.
            EXPECT_TRUE(run->run.keys.keys.empty());
            EXPECT_TRUE(run->run.abortInProgress);
        } else {
            // exitCodeOf gives -1 when the call returns without ending the run.
            EXPECT_EQ(code, -1);
            EXPECT_EQ(run->shown, (Lines{"+ Reading user base"}));
            EXPECT_EQ(std::vector<int>(run->run.keys.keys.begin(), run->run.keys.keys.end()),
                      c.keys);
        }
    }
}

TEST_F(StatusLineTest, AbortIsActedOnOnlyOnce) {
    // This flag is set once an abort has begun. STDOUT then leaves the key where it is and shows
    // the line, which lets the closing lines of an aborted run through.
    t->run.abortInProgress = true;
    platform::pushKey(t->run.keys, platform::kKeyCtrlC);
    STDOUT(t->run, "+ Goes on");
    EXPECT_EQ(t->shown, (Lines{"+ Goes on"}));
    EXPECT_EQ(t->run.keys.keys.size(), 1u);
}

TEST_F(StatusLineTest, AbortIsLoggedWithTheClosingLines) {
    useLog("ABORT.LOG");
    platform::pushKey(t->run.keys, platform::kKeyAltC);
    EXPECT_EQ(exitCodeOf(t->run, [&] { STDOUT(t->run, "+ Never shown"); }), 5);
    // No log was open when the key was found. The abort message is therefore the first line to
    // open it, and the line that was to be shown appears nowhere. The run closed the file itself,
    // so it can be read at once.
    EXPECT_EQ(logText("ABORT.LOG"), kTuesdayHeader +
                                        "! 14:07:09  Ctrl-Break detected, aborting...\r\n"
                                        "! 14:07:09  Operation failed!\r\n"
                                        "+ 14:07:09  Exiting at errorlevel 5\r\n"
                                        "+ 14:07:09  Relaydex active for 0.00 seconds\r\n");
    EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
}

}  // namespace
