/*
 * Calls MAIN with argument lists and checks the exit code, the status lines, the windows and the
 * screen it leaves. Each call goes through exitCodeOf, which gives the test the code the run ended
 * with, and the state can still be read from the test run afterwards. Many cases pass the unknown
 * switch /X, so that the run ends with code 5 once the arguments have been read. What a test sets
 * on the clock or console must be set before MAIN is called.
 */
#include "run/main_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "run/banner.h"
#include "status/windows.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

// Compared as a whole and in order, the two blank lines included, so any change to the help text
// has to be made here too.
const Lines kExpectedHelp = {
    "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]",
    "                [/L<Log-Level>] [/D<Display-Level>] [/NOWAIT]",
    "                [/TYPE:MCM|IM|FD|ASC[:<MaxEntries>]] [/TEXT1:<Text>]",
    "                [/TEXT2:<Text>]",
    "",
    "       /C<Concord>:         Path to Concord's system path",
    "       /M<Mailer>:          Path to your mailer's system path/export file",
    "       /T<Task>:            Task number",
    "       /F<Log-Name>:        Name of logfile",
    "       /L<Log-Level>:       0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None",
    "       /D<Display-Level>:   0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None",
    "       /NOWAIT:             Relaydex will not wait after completion",
    "       /TYPE:MCM|IM|FD|ASC: Type of your mailer; default is Auto-Detect",
    "             MaxEntries:    Max number of entries in ASCII lastcaller file",
    "       /SHH:                Always enter call to history of mailer-line 1",
    "       /TEXT1:<Text>:       Use this text as lastcaller text [SysOp]",
    "       /TEXT2:<Text>:       Use this text as lastcaller text [Location]",
    "",
};

TEST(Main, HelpFirstShowsTheHelpQuietlyAndLogsNothing) {
    for (const char* help : {"/?", "?", "--help", "-h"}) {
        SCOPED_TRACE(help);
        TempDir dir;
        auto t = makeTestRun();
        const int code = exitCodeOf(t->run, [&] {
            // /F comes after the help switch to show that later arguments are not acted on: the
            // log name is still empty at the end.
            return MAIN(t->run, {help, "/F" + dir.file("help.log")});
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(t->shown, kExpectedHelp);
        // Both spellings are looked for, so an upper-cased log name is noticed too on a file
        // system that tells case apart.
        EXPECT_FALSE(exists(dir.file("HELP.LOG")));
        EXPECT_FALSE(exists(dir.file("help.log")));
        // Help ends the run before the status window is opened, so the help window is the only
        // entry in the list. It stays listed after it is closed.
        EXPECT_FALSE(t->run.screen.statusWindow.has_value());
        ASSERT_EQ(t->run.windows.size(), 1u);
        EXPECT_EQ(t->run.windows[0].title, "Usage of Relaydex");
        EXPECT_EQ(t->run.windows[0].subtitle, "Page 1 of 1");
        EXPECT_FALSE(t->run.windows[0].open);
        EXPECT_TRUE(t->run.log.fileName.empty());
    }
}

// The help switches count only as the first argument. After /D2 they are reported like any other
// unknown switch, and the run ends with 5 where help gives 0.
TEST(Main, HelpSwitchAfterAnotherArgumentIsUnknown) {
    for (const char* help : {"/?", "--help", "-h", "--version"}) {
        SCOPED_TRACE(help);
        auto t = makeTestRun();
        const int code = exitCodeOf(t->run, [&] { return MAIN(t->run, {"/D2", help}); });
        EXPECT_EQ(code, 5);
        // Display level 2 hides the information lines of the exit.
        EXPECT_EQ(t->shown,
                  (Lines{"! Unknown parameter: " + std::string(help), "! Operation failed!"}));
    }
}

TEST(Main, ErrorsAreCollectedAndEndTheRunAfterTheLastArgument) {
    auto t = makeTestRun();
    // The test clock stands still, which makes the running time in the last line exactly 0.00
    // seconds.
    t->now.secondsOfDay = 500;
    const int code = exitCodeOf(t->run, [&] {
        return MAIN(t->run, {"/X", "/T256", "/TYPE:Q", "/L3"});
    });
    EXPECT_EQ(code, 5);
    // One message for each of the three bad arguments, in the order given, and only then the exit
    // lines. The valid /L3 at the end does not hide any of them, as it sets the log level and not
    // the display level.
    EXPECT_EQ(t->shown, (Lines{"! Unknown parameter: /X", "? Incorrect tasknumber /T256",
                               "! Unknown mailer-type: Q", "! Operation failed!",
                               "+ Exiting at errorlevel 5", "+ Relaydex active for 0.00 seconds"}));
    EXPECT_EQ(t->run.levels.logLevel,
              StatusLevel::Full);  // the exit logs its last line whatever /L said
}

TEST(Main, TwelfthArgumentIsIgnored) {
    auto t = makeTestRun();
    Lines args = {"/X"};
    // /X and ten times /NOWAIT make eleven arguments, so /Y is the twelfth. Had it been read, its
    // message would stand between the two lines checked below.
    for (int i = 0; i < 10; ++i) args.push_back("/NOWAIT");
    args.push_back("/Y");
    EXPECT_EQ(exitCodeOf(t->run, [&] { return MAIN(t->run, args); }), 5);
    ASSERT_FALSE(t->shown.empty());
    EXPECT_EQ(t->shown[0], "! Unknown parameter: /X");
    EXPECT_EQ(t->shown[1], "! Operation failed!");
    // Index 10 holds the eleventh argument, the last one that is kept.
    EXPECT_EQ(t->run.settings.cmdArgs[10], "/NOWAIT");
}

TEST(Main, StartUpStateBannerAndStatusWindow) {
    auto t = makeTestRun();
    t->now.secondsOfDay = 3723.45;
    // Colour and cursor shape as they were before the run. MAIN has to save both at the start,
    // because it hides the cursor and draws in colours of its own.
    t->run.console.colorSetting = "W/N";
    t->run.console.cursorShape = 2;
    bool cursorHiddenWhileRunning = false;
    // Replaces the recorder of the test run, so it has to add the line to `shown` itself. The flag
    // is set again at each line and ends with the state at the last one, so the cursor must still
    // be hidden then and visible only after the exit.
    t->run.console.plainLine = [&](std::string_view line) {
        t->shown.emplace_back(line);
        cursorHiddenWhileRunning = !t->run.console.cursorVisible;
    };
    EXPECT_EQ(exitCodeOf(t->run, [&] { return MAIN(t->run, {"/X"}); }), 5);

    const ProcessState& p = t->run.process;
    EXPECT_DOUBLE_EQ(p.STARTTIME, 3723.45);
    EXPECT_TRUE(t->run.screen.colorScreen);
    EXPECT_EQ(t->run.screen.savedColor, "W/N");
    EXPECT_EQ(p.savedCursor, 2);
    EXPECT_TRUE(cursorHiddenWhileRunning);
    EXPECT_TRUE(t->run.console.cursorVisible);
    const std::string program = platform::programFilePath();
    ASSERT_FALSE(p.programDir.empty());
    // programDir ends in a backslash, while the path of the program uses the separators of the
    // host. The last character is therefore dropped before the prefix test: `/a/b\` is compared as
    // `/a/b`.
    EXPECT_EQ(p.programDir.back(), '\\');
    EXPECT_EQ(program.rfind(p.programDir.substr(0, p.programDir.size() - 1), 0), 0u);

    const std::array<std::string, 4> banner = bannerRows();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE("banner row " + std::to_string(row));
        EXPECT_EQ(rowText(t->run.console, row), banner[row]);
        EXPECT_EQ(platform::cellAt(t->run.console, row, 40).attr, 0x71);  // blue on white
    }
    ASSERT_EQ(t->run.windows.size(), 1u);
    const WindowEntry& status = t->run.windows[0];
    EXPECT_EQ(status.left, 0);
    // The window starts at row 4, directly below the banner in rows 0 to 3.
    EXPECT_EQ(status.top, 4);
    EXPECT_EQ(status.right, 79);
    EXPECT_EQ(status.bottom, 24);
    EXPECT_EQ(status.title, "Relaydex status output");
    EXPECT_TRUE(status.colorScreen);
    EXPECT_FALSE(status.open);  // removed by the exit
}

// Without a colour display the same cell that is 0x71 on a colour screen keeps the attribute 0x07,
// and the window entry records the lack of colour too.
TEST(Main, MonochromeDisplayDrawsTheBannerInTheCurrentColour) {
    auto t = makeTestRun();
    t->run.console.colorDisplay = false;
    EXPECT_EQ(exitCodeOf(t->run, [&] { return MAIN(t->run, {"/X"}); }), 5);
    EXPECT_FALSE(t->run.screen.colorScreen);
    EXPECT_FALSE(t->run.windows.at(0).colorScreen);
    EXPECT_EQ(platform::cellAt(t->run.console, 1, 40).attr, 0x07);
}

TEST(Main, ReportsTheOperatingSystemAfterTheCommandLine) {
    auto t = makeTestRun();
    // The exit code is not checked, as only the first line matters here. /NOWAIT is valid and
    // causes no message, so the system line is the first one shown.
    exitCodeOf(t->run, [&] { return MAIN(t->run, {"/NOWAIT"}); });
    ASSERT_FALSE(t->shown.empty());
    EXPECT_EQ(t->shown[0], "+ Using: " + platform::hostVersion().name);
    EXPECT_EQ(t->run.process.osName, platform::hostVersion().name);
}

}  // namespace
