/*
 * Checks how a run's argument slots are turned into settings, status levels and a log file. A
 * table of argument lists drives most of it: each row gets a test run with settings and levels
 * reset, readInto fills the slots, readCommandLine parses them, and the returned flag, the shown
 * lines and a check over a Parsed snapshot are compared with the row. The last test opens a real
 * log in a temporary directory, because which lines reach the log depends on where the log switch
 * stands among the arguments.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/text.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

// What the command line sets: the run's settings and the status levels and log.
struct Parsed : RunSettings {
    StatusLevel displayLevel;
    StatusLevel logLevel;
    std::string logFileName;
    // The settings are copied in as the base part; the levels and the log name are held elsewhere
    // in the run, so they are copied beside it and a check can read everything from one object.
    explicit Parsed(const Run& run)
        : RunSettings(run.settings),
          displayLevel(run.levels.displayLevel),
          logLevel(run.levels.logLevel),
          logFileName(run.log.fileName) {}
};

struct ArgumentCase {
    Lines args;
    // Compared as a whole list, so an empty one asserts that nothing was shown.
    Lines shown;
    // Expected result of readCommandLine. A shown complaint does not imply true: a bad level or
    // task number is reported while this stays false, unlike an unknown switch or mailer type.
    bool error;
    std::function<void(const Parsed&)> check;
};

// Slots past the end of args keep what they held, so a caller that needs them at their defaults
// resets the settings first.
void readInto(Run& run, const Lines& args) {
    for (std::size_t i = 0; i < args.size(); ++i) run.settings.cmdArgs.at(i) = args[i];
}

// Builds the trace label of a row. The separator is added once text is non-empty, so /L2 and /L4
// give "/L2 /L4" without a leading blank.
std::string joined(const Lines& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text.empty() ? "(no arguments)" : text;
}

// For rows where the result and the shown lines say enough. The check is called without a test for
// empty, and an empty std::function would throw.
void nothingElse(const Parsed&) {}

TEST(CommandLine, EachSwitchOfTheTable) {
    const ArgumentCase cases[] = {
        {{},
         {},
         false,
         [](const Parsed& s) {
             // These are the defaults the other rows start from.
             EXPECT_EQ(s.displayLevel, StatusLevel::Infos);
             EXPECT_FALSE(s.noWait);
             EXPECT_EQ(s.mailerType, MailerType::Unknown);
             EXPECT_FALSE(s.taskNumber.has_value());
         }},
        {{"/nowait"}, {}, false, [](const Parsed& s) { EXPECT_TRUE(s.noWait); }},
        {{"/NOWAITX"},
         {"! Unknown parameter: /NOWAITX"},
         true,
         [](const Parsed& s) { EXPECT_FALSE(s.noWait); }},
        {{"/Shh"}, {}, false, [](const Parsed& s) { EXPECT_TRUE(s.lineOneHistory); }},
        {{"/TYPE:mcm"},
         {},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.mailerType, MailerType::McMail); }},
        {{"/type: im "},
         {},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.mailerType, MailerType::InterMail); }},
        {{"/TYPE:FD"},
         {},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.mailerType, MailerType::FrontDoor); }},
        {{"/TYPE:asc:10"},
         {},
         false,
         [](const Parsed& s) {
             EXPECT_EQ(s.mailerType, MailerType::Ascii);
             EXPECT_EQ(s.asciiMaxEntries, 10);
         }},
        {{"/TYPE:ASCII"},
         {},
         false,
         [](const Parsed& s) {
             EXPECT_EQ(s.mailerType, MailerType::Ascii);
             // The count used when none is given. A second colon with nothing after it is an error
             // instead. In the error rows below the number is rounded for the message: -2.6 shows
             // as -3, and 0.6 is refused although it shows as 1.
             EXPECT_EQ(s.asciiMaxEntries, 25);
         }},
        {{"/TYPE:ASC:0"},
         {"! Invalid number of maximal entries for ASCII export: 0"},
         true,
         nothingElse},
        {{"/TYPE:ASC:"},
         {"! Invalid number of maximal entries for ASCII export: 0"},
         true,
         nothingElse},
        {{"/TYPE:ASC:-2.6"},
         {"! Invalid number of maximal entries for ASCII export: -3"},
         true,
         nothingElse},
        {{"/TYPE:ASC:0.6"},
         {"! Invalid number of maximal entries for ASCII export: 1"},
         true,
         nothingElse},
        {{"/TYPE:mcmx"},
         {"! Unknown mailer-type: MCMX"},
         true,
         [](const Parsed& s) { EXPECT_EQ(s.mailerType, MailerType::Unknown); }},
        {{"/TYPE: fd x "}, {"! Unknown mailer-type: FD X"}, true, nothingElse},
        {{"/TYPEMCM"},
         {},
         false,
         [](const Parsed& s) {
             // Without the colon this is taken as /T, and text with no leading digits gives task
             // 0, just as a bare /T does.
             EXPECT_EQ(s.taskNumber, 0);
             EXPECT_TRUE(s.taskExplicit);
             EXPECT_EQ(s.mailerType, MailerType::Unknown);
         }},
        {{"/TEXT1:Sysop_on_duty"},
         {},
         false,
         [](const Parsed& s) {
             // Underscores become blanks and the outer ones are trimmed, so "__x__" in the next
             // row gives "x".
             EXPECT_EQ(s.userText1, "Sysop on duty");
             EXPECT_FALSE(s.userText2.has_value());
         }},
        {{"/text2:__x__"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.userText2, "x"); }},
        {{"/TEXT1:"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.userText1, ""); }},
        {{"/Cc:\\bbs"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.concordPath, "C:\\BBS"); }},
        {{"/m d:\\fd "}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.mailerPath, "D:\\FD"); }},
        {{"/T"},
         {},
         false,
         [](const Parsed& s) {
             EXPECT_EQ(s.taskNumber, 0);
             EXPECT_TRUE(s.taskExplicit);
         }},
        {{"/t12X"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.taskNumber, 12); }},
        {{"/T255"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.taskNumber, 255); }},
        {{"/T256"},
         {"? Incorrect tasknumber /T256"},
         false,
         [](const Parsed& s) {
             // 255 is the highest number accepted; a refused one leaves the field unset rather
             // than clamped.
             EXPECT_FALSE(s.taskNumber.has_value());
             EXPECT_FALSE(s.taskExplicit);
         }},
        {{"/T3", "/t-1"},
         {"? Incorrect tasknumber /t-1"},
         false,
         [](const Parsed& s) {
             // /T3 sets both fields; the refused /t-1 then clears the number but leaves
             // taskExplicit set, so the two can disagree.
             EXPECT_FALSE(s.taskNumber.has_value());
             EXPECT_TRUE(s.taskExplicit);
         }},
        {{"/Fx.log"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.logFileName, "X.LOG"); }},
        {{"/L3"}, {}, false, [](const Parsed& s) { EXPECT_EQ(s.logLevel, StatusLevel::Errors); }},
        {{"/L9"},
         {"! Incorrect log-level /L9"},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.logLevel, StatusLevel::Full); }},
        {{"/D-1"},
         {"! Incorrect display-level /D-1"},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.displayLevel, StatusLevel::Infos); }},
        {{"/d3"},
         {},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.displayLevel, StatusLevel::Errors); }},
        {{"/L2", "/L4"},
         {},
         false,
         [](const Parsed& s) { EXPECT_EQ(s.logLevel, StatusLevel::None); }},
        {{"/X", "/D4", "/Y"},
         {"! Unknown parameter: /X"},
         true,
         [](const Parsed& s) { EXPECT_EQ(s.displayLevel, StatusLevel::None); }},
        {{"/X", "/TYPE:Q", "/?", "?"},
         {"! Unknown parameter: /X", "! Unknown mailer-type: Q", "! Unknown parameter: /?",
          "! Unknown parameter: ?"},
         true,
         nothingElse},
        {{"/T256", "/D2", "/T999"},
         {"? Incorrect tasknumber /T256", "? Incorrect tasknumber /T999"},
         false,
         nothingElse},
        {{"/D2", "/L9"}, {"! Incorrect log-level /L9"}, false, nothingElse},
        {{"/D3", "/T999"}, {}, false, nothingElse},
    };
    // The rows with /D rely on arguments taking effect in order: /X, /D4, /Y shows the complaint
    // about /X alone, yet the result is still an error. /D3 hides the "?" line for /T999, which
    // /D2 lets through.
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        auto t = makeTestRun();
        // The reset must come before readInto, since the arguments are stored in the settings and
        // would be wiped with them.
        t->run.settings = RunSettings{};
        t->run.levels = StatusLevels{};
        readInto(t->run, c.args);
        EXPECT_EQ(readCommandLine(t->run), c.error);
        EXPECT_EQ(t->shown, c.shown);
        c.check(Parsed(t->run));
    }
}

// /X is parsed while no log is open, so it reaches the display alone; /Y follows /F and reaches
// both.
TEST(CommandLine, LinesOfArgumentsBeforeTheLogSwitchAreNotLogged) {
    TempDir dir;
    auto t = makeTestRun();
    readInto(t->run, {"/X", "/F" + dir.file("args.log"), "/Y"});
    EXPECT_TRUE(readCommandLine(t->run));
    ASSERT_TRUE(platform::isValid(t->run.log.logHandle));
    // Closed here so that the file can be read back below; the stored value is then marked invalid
    // because it no longer names an open file.
    platform::closeFile(t->run.log.logHandle);
    t->run.log.logHandle = platform::kInvalidHandle;
    // The name was upper-cased; the file is found whatever the case on disk.
    EXPECT_EQ(t->run.log.fileName, upperAscii(dir.file("args.log")));
    // Opening the log writes an empty line and a dated header. A logged line carries the time
    // after its mark, which the displayed line lacks.
    EXPECT_EQ(readBytesOf(dir.file("ARGS.LOG")),
              "\r\n----------  Tue  5 Mar 96, Relaydex V1.05 (28-Apr-97)\r\n"
              "! 14:07:09  Unknown parameter: /Y\r\n");
    EXPECT_EQ(t->shown, (Lines{"! Unknown parameter: /X", "! Unknown parameter: /Y"}));
}

}  // namespace
