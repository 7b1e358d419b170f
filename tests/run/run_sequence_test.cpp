/*
 * Runs continueMain with settings, environment and clock supplied by the test and checks what it
 * derives from them. The settings are filled first, as the command line would have done, and the
 * environment completes them. In the settings cases the lastcall file exists nowhere, so a run
 * with usable settings gets as far as the file names and ends with 4, while unusable settings end
 * it with 5. User-defined mode needs no lastcall data file, so those tests get through to the
 * writer and read back the list it wrote. The memory report is tested by a direct call.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "tools/demo_node.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Matches a whole line; showsStart is for lines whose end varies or does not matter.
bool shows(const TestRun& t, const std::string& line) {
    return std::find(t.shown.begin(), t.shown.end(), line) != t.shown.end();
}

bool showsStart(const TestRun& t, const std::string& start) {
    return std::any_of(t.shown.begin(), t.shown.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

// Mailer directories whose configurations name the system directories
// C:\IM\SYS\ and D:\FD\, which exist nowhere: the run stops at the lastcall file.
struct MailerDirs {
    // The three directories are declared below but already exist when this body runs, since
    // members are built before it. The object has to outlive the runs that read the
    // configurations.
    MailerDirs() {
        // InterMail is configured by FD.SYS and FrontDoor by SETUP.FD. The second argument is the
        // block of header bytes that a run later keeps in historyHeaderBytes.
        writeBytes(im.file("FD.SYS"), demo::mailerConfiguration("C:\\IM\\SYS\\", "IMHEADER"));
        writeBytes(fd.file("SETUP.FD"), demo::mailerConfiguration("D:\\FD\\", "FDHEADER"));
        std::string broken = demo::mailerConfiguration("D:\\FD\\", "FDHEADER");
        // One flipped bit is enough for the first CRC of the configuration to fail, which makes it
        // unusable.
        broken[100] = static_cast<char>(broken[100] ^ 1);
        writeBytes(brokenFd.file("SETUP.FD"), broken);
    }
    TempDir im;
    TempDir fd;
    TempDir brokenFd;
};

TEST(RunSequence, SettingsFromTheEnvironmentAndTheFileNames) {
    const MailerDirs dirs;
    const std::string im = dirs.im.path.string();
    const std::string fd = dirs.fd.path.string();
    const std::string brokenFd = dirs.brokenFd.path.string();

    struct Case {
        std::string name;
        Env env;
        std::function<void(RunSettings&)> switches;  // what the command line set
        int exitCode;
        // 1 is McMail, 2 InterMail, 3 FrontDoor and 4 ASCII, compared with the number of the enum
        // value.
        int mailerType;
        std::string lastcallFile;
        std::string historyFile;
        std::string mailerLastcallFile;
        int taskNumber;
        // True when the number came from /T or from a TASK value that was accepted. It tells a
        // given task 1 from the default 1, which matters for the FrontDoor file names.
        bool taskExplicit;
        // Set only for FrontDoor with an explicit task number; 0 selects the unnumbered file
        // names.
        int fdTask;
        Lines linesShown;
        Lines linesNotShown;
    };
    const auto none = [](RunSettings&) {};
    const std::string concord = "C:\\CONCORD";
    // The separator is added only where it is lacking: CONCORD with and without a final backslash
    // gives this same name.
    const std::string lastcall = "C:\\CONCORD\\LASTCALL.DAT";
    // Shown only once the settings have been accepted, so it must be missing where the run ends
    // with 5.
    const std::string noCall = "? Unable to locate lastcall data file " + lastcall;
    // A mailer type other than ASCII needs a path, from /M or from its own variable. With /TYPE:IM
    // a set MCM does not help.
    const std::string noPath = "! Unable to get path to mailer, no environment set";
    // Without a path lastcallFile is the bare LASTCALL.DAT. The run does not end at this message
    // but checks the mailer path first, so both problems can be reported at once.
    const std::string noConcord =
        "! CONCORD environment not set and path to lastcall file not specified.";
    // The fallback when no mailer variable is set. It does not appear when the type was given with
    // /TYPE.
    const std::string asciiDetected = "+ No mailer detected, using ASCII export";

    const std::vector<Case> cases = {
        {"McMail from the environment, task 2",
         {{"CONCORD", concord}, {"TASK", "2"}, {"MCM", "C:\\MCMAIL"}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL2.INH",
         "",
         2,
         true,
         0,
         {"+ Detected McMail environment", noCall},
         {}},
        {"McMail with /SHH uses line 1",
         {{"CONCORD", concord}, {"TASK", "2"}, {"MCM", "C:\\MCMAIL"}},
         [](RunSettings& s) { s.lineOneHistory = true; },
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL1.INH",
         "",
         2,
         true,
         0,
         {},
         {}},
        {"values trimmed and upper-cased",
         {{"CONCORD", "  c:\\concord\\  "}, {"TASK", " 7 "}, {"MCM", " c:\\mcmail "}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL7.INH",
         "",
         7,
         true,
         0,
         {},
         {}},
        {"no mailer: ASCII export in the current directory",
         {{"CONCORD", concord}},
         none,
         4,
         4,
         lastcall,
         "LASTCALL.ASC",
         "",
         1,
         false,
         0,
         {asciiDetected},
         {}},
        {"/TYPE:ASC with /M naming the export file",
         {{"CONCORD", concord}, {"MCM", "C:\\MCMAIL"}},
         [](RunSettings& s) {
             // The type is given, so nothing is detected although MCM is set, and neither
             // detection line may appear.
             s.mailerType = MailerType::Ascii;
             // For ASCII the path is the export file itself and not a directory, so it becomes
             // historyFile unchanged.
             s.mailerPath = "C:\\BBS\\CALLERS.TXT";
         },
         4,
         4,
         lastcall,
         "C:\\BBS\\CALLERS.TXT",
         "",
         1,
         false,
         0,
         {},
         {asciiDetected, "+ Detected McMail environment"}},
        {"/TYPE:ASC with /M ending in a drive colon leaves no export file",
         {{"CONCORD", concord}},
         [](RunSettings& s) {
             s.mailerType = MailerType::Ascii;
             // A path that ends in a colon names no file, so historyFile stays empty. That alone
             // is no settings error: the run still goes on to the lastcall file and ends with 4.
             s.mailerPath = "C:";
         },
         4,
         4,
         lastcall,
         "",
         "",
         1,
         false,
         0,
         {},
         {}},
        {"/TYPE:IM without IM, even with MCM set",
         {{"CONCORD", concord}, {"MCM", "C:\\MCMAIL"}},
         [](RunSettings& s) { s.mailerType = MailerType::InterMail; },
         5,
         2,
         lastcall,
         "",
         "",
         1,
         false,
         0,
         {noPath, "! Operation failed!", "+ Exiting at errorlevel 5"},
         {noCall}},
        {"McMail wins over InterMail",
         {{"CONCORD", concord}, {"MCM", "C:\\MCMAIL"}, {"IM", im}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL1.INH",
         "",
         1,
         false,
         0,
         {"+ Detected McMail environment"},
         {"+ Detected InterMail environment"}},
        {"a variable of blanks is not set",
         {{"CONCORD", concord}, {"MCM", "   "}, {"IM", im}},
         none,
         4,
         2,
         lastcall,
         "C:\\IM\\SYS\\INBOUND.HIS",
         "C:\\IM\\SYS\\LASTCALL.IM",
         1,
         false,
         0,
         {"+ Detected InterMail environment"},
         {}},
        {"InterMail task 1: the unnumbered names",
         {{"CONCORD", concord}, {"TASK", "1"}, {"IM", im}},
         none,
         4,
         2,
         lastcall,
         "C:\\IM\\SYS\\INBOUND.HIS",
         "C:\\IM\\SYS\\LASTCALL.IM",
         1,
         true,
         0,
         {},
         {}},
        {"InterMail task 3: three digits",
         {{"CONCORD", concord}, {"TASK", "3"}, {"IM", im}},
         none,
         4,
         2,
         lastcall,
         "C:\\IM\\SYS\\INBOUND.003",
         "C:\\IM\\SYS\\LASTCALL.003",
         3,
         true,
         0,
         {},
         {}},
        {"InterMail task 3 with /SHH",
         {{"CONCORD", concord}, {"TASK", "3"}, {"IM", im}},
         [](RunSettings& s) { s.lineOneHistory = true; },
         4,
         2,
         lastcall,
         "C:\\IM\\SYS\\INBOUND.HIS",
         "C:\\IM\\SYS\\LASTCALL.IM",
         3,
         true,
         0,
         {},
         {}},
        {"FrontDoor without TASK: task 1, fdTask 0",
         {{"CONCORD", concord}, {"FD", fd}},
         none,
         4,
         3,
         lastcall,
         "D:\\FD\\INBOUND.HIS",
         "D:\\FD\\LASTCALL.FD",
         1,
         false,
         0,
         {"+ Detected FrontDoor environment"},
         {}},
        {"FrontDoor TASK=1 is numbered",
         {{"CONCORD", concord}, {"TASK", "1"}, {"FD", fd}},
         none,
         4,
         3,
         lastcall,
         "D:\\FD\\INB1.HIS",
         "D:\\FD\\LASTC1.FD",
         1,
         true,
         1,
         {},
         {}},
        {"FrontDoor /T12",
         {{"CONCORD", concord}, {"TASK", "3"}, {"FD", fd}},
         [](RunSettings& s) {
             // Wins over TASK=3, and both digits go into the names: INB12.HIS and LASTC12.FD.
             s.taskNumber = 12;
             s.taskExplicit = true;
         },
         4,
         3,
         lastcall,
         "D:\\FD\\INB12.HIS",
         "D:\\FD\\LASTC12.FD",
         12,
         true,
         12,
         {},
         {}},
        {"FrontDoor task 2 with /SHH",
         {{"CONCORD", concord}, {"TASK", "2"}, {"FD", fd}},
         [](RunSettings& s) { s.lineOneHistory = true; },
         4,
         3,
         lastcall,
         "D:\\FD\\INBOUND.HIS",
         "D:\\FD\\LASTCALL.FD",
         2,
         true,
         2,
         {},
         {}},
        {"/TYPE:FD with an unusable configuration",
         {{"CONCORD", concord}, {"FD", brokenFd}},
         [](RunSettings& s) { s.mailerType = MailerType::FrontDoor; },
         5,
         3,
         lastcall,
         "",
         "",
         1,
         false,
         0,
         {"? First CRC of FrontDoor configuration is not correct, skipped", "! Operation failed!"},
         {noCall}},
        {"TASK=300 is replaced by 1",
         {{"CONCORD", concord}, {"TASK", "300"}, {"MCM", "C:\\MCMAIL"}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL1.INH",
         "",
         1,
         false,
         0,
         {"? Invalid TASK environment: 300, assuming 1"},
         {}},
        {"TASK=-1 is reported unchanged",
         {{"CONCORD", concord}, {"TASK", "-1"}, {"MCM", "C:\\MCMAIL"}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL1.INH",
         "",
         1,
         false,
         0,
         {"? Invalid TASK environment: -1, assuming 1"},
         {}},
        {"TASK=abc is line 0, given explicitly",
         {{"CONCORD", concord}, {"TASK", "abc"}, {"MCM", "C:\\MCMAIL"}},
         none,
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL0.INH",
         "",
         0,
         true,
         0,
         {},
         {}},
        {"a valid /T wins over TASK",
         {{"CONCORD", concord}, {"TASK", "9"}, {"MCM", "C:\\MCMAIL"}},
         [](RunSettings& s) {
             // TASK=9 is ignored here. fdTask stays 0 although the number is explicit, because the
             // mailer is McMail.
             s.taskNumber = 4;
             s.taskExplicit = true;
         },
         4,
         1,
         lastcall,
         "C:\\MCMAIL\\MCMAIL4.INH",
         "",
         4,
         true,
         0,
         {},
         {}},
        {"/C and /M win over the environment",
         {{"CONCORD", concord}, {"MCM", "C:\\MCMAIL"}},
         [](RunSettings& s) {
             // Both paths are taken from the switches, but the mailer type is still detected from
             // MCM. The result is McMail with its history under E:\OTHER.
             s.concordPath = "D:\\BBS";
             s.mailerPath = "E:\\OTHER";
         },
         4,
         1,
         "D:\\BBS\\LASTCALL.DAT",
         "E:\\OTHER\\MCMAIL1.INH",
         "",
         1,
         false,
         0,
         {"+ Detected McMail environment"},
         {}},
        {"CONCORD unset: only its message, the export file has a default",
         {},
         none,
         5,
         4,
         "LASTCALL.DAT",
         "",
         "",
         1,
         false,
         0,
         {noConcord, "! Operation failed!"},
         {noPath}},
        {"CONCORD of blanks and no mailer path: both reported before the exit",
         {{"CONCORD", "  "}},
         [](RunSettings& s) { s.mailerType = MailerType::McMail; },
         5,
         1,
         "LASTCALL.DAT",
         "",
         "",
         1,
         false,
         0,
         {noConcord, noPath},
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTestRun();
        // The map is replaced as a whole, so a variable that the case does not list is not set.
        t->env = c.env;
        c.switches(t->run.settings);
        EXPECT_EQ(exitCodeOf(t->run, [&] { return continueMain(t->run); }), c.exitCode);
        // The settings are read after the run has ended and show how far it got: where it stopped
        // at a settings error, historyFile is still empty.
        const RunSettings& s = t->run.settings;
        EXPECT_EQ(static_cast<int>(s.mailerType), c.mailerType);
        EXPECT_EQ(s.lastcallFile, c.lastcallFile);
        EXPECT_EQ(s.historyFile, c.historyFile);
        EXPECT_EQ(s.mailerLastcallFile, c.mailerLastcallFile);
        EXPECT_EQ(s.taskNumber, c.taskNumber);
        EXPECT_EQ(s.taskExplicit, c.taskExplicit);
        EXPECT_EQ(s.fdTask, c.fdTask);
        ASSERT_FALSE(t->shown.empty());
        // The memory line comes before any message about the settings, even in runs that fail. Its
        // number depends on the machine, so only the start is compared.
        EXPECT_TRUE(t->shown.front().starts_with("+ Available base memory: "));
        for (const std::string& line : c.linesShown) EXPECT_TRUE(shows(*t, line)) << line;
        for (const std::string& line : c.linesNotShown) EXPECT_FALSE(shows(*t, line)) << line;
    }
}

// The directory in IM only serves to find the configuration. The system directory named there then
// takes its place in mailerPath, and the file names are built from that.
TEST(RunSequence, MailerPathIsReplacedByTheSystemPathOfTheConfiguration) {
    const MailerDirs dirs;
    auto t = makeTestRun();
    t->env = {{"CONCORD", "C:\\CONCORD"}, {"IM", dirs.im.path.string()}};
    EXPECT_EQ(exitCodeOf(t->run, [&] { return continueMain(t->run); }), 4);
    EXPECT_EQ(t->run.settings.mailerPath, "C:\\IM\\SYS\\");
    // The header bytes come out of the same configuration and are kept unchanged for the history.
    EXPECT_EQ(t->run.historyHeaderBytes, "IMHEADER");
}

TEST(RunSequence, BaseMemoryLines) {
    struct Case {
        std::uint64_t kilobytes;
        Lines expected;
    };
    // The warning depends on the limit of 150: 150 gives none and 149 does. The last value shows
    // that a large number is printed in full, without separators.
    const Case cases[] = {
        {412, {"+ Available base memory: 412k"}},
        {150, {"+ Available base memory: 150k"}},
        {149,
         {"+ Available base memory: 149k", "? Quite low on base memory, should be more than 150k"}},
        {0,
         {"+ Available base memory: 0k", "? Quite low on base memory, should be more than 150k"}},
        {23979072, {"+ Available base memory: 23979072k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        auto t = makeTestRun();
        // Called directly with a fixed amount, so that the result does not depend on the memory of
        // the machine.
        reportBaseMemory(t->run, c.kilobytes);
        EXPECT_EQ(t->shown, c.expected);
    }
}

// Either text switch is enough to select this mode. The caller record is then made up from the
// texts, the clock and the task number instead of being read from a file, and everything that
// describes a real call is zero.
TEST(RunSequence, UserDefinedModeFillsTheCallerRecordAndCallsTheWriter) {
    struct Case {
        std::string name;
        // nullopt means that the switch was not given. An empty string means that it was given
        // without text, which still selects the mode.
        std::optional<std::string> text1;
        std::optional<std::string> text2;
        std::string userName;
        std::string city;
    };
    const Case cases[] = {
        {"both texts", "Maintenance", "Back at noon", "Maintenance", "Back at noon"},
        {"only the second text", std::nullopt, "Closed", "", "Closed"},
        {"an empty first text still selects the mode", "", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto t = makeTestRun();
        // The quarter-second steps in the clock test the rounding: 9.75 seconds must be stored as
        // 9.
        t->now = {1996, 3, 5, 14 * 3600 + 7 * 60 + 9.75};
        t->env = {{"TASK", "6"}};  // neither CONCORD nor a mailer
        t->run.settings.userText1 = c.text1;
        t->run.settings.userText2 = c.text2;
        // The ASCII writer needs no mailer configuration, and its file in the temporary directory
        // can be read back below.
        t->run.settings.mailerType = MailerType::Ascii;
        t->run.settings.mailerPath = dir.file("CALLERS.TXT");
        EXPECT_EQ(exitCodeOf(t->run, [&] { return continueMain(t->run); }), 0);

        EXPECT_TRUE(shows(*t, "+ Running in user-defined mode"));
        EXPECT_FALSE(showsStart(*t, "! CONCORD"));
        EXPECT_FALSE(showsStart(*t, "- Opening lastcall data file"));
        const CallerRecord& caller = t->run.caller;
        // The expected time uses whole seconds, so the fraction of the clock has to be dropped and
        // not rounded up. Login and logout share this value, which makes the length of the call 0.
        const std::optional<std::uint32_t> now = PACKUNIX(Date{1996, 3, 5}, 14 * 3600 + 7 * 60 + 9);
        EXPECT_EQ(caller.userName, c.userName);
        EXPECT_EQ(caller.city, c.city);
        EXPECT_EQ(caller.line, 6);
        EXPECT_EQ(caller.loginTime, now);
        EXPECT_EQ(caller.logoutTime, now);
        EXPECT_EQ(caller.bps, 0u);
        EXPECT_EQ(caller.callFlags, 0);
        EXPECT_EQ(caller.securityLevel, 0);
        EXPECT_EQ(caller.downloadCount, 0);
        EXPECT_EQ(caller.downloadKilobytes, 0u);
        EXPECT_EQ(caller.age, 0);
        // No record was read from a file, so there are no raw bytes to keep.
        EXPECT_FALSE(caller.rawRecord.has_value());

        // Name and city are set to 23 and 16 characters, so the columns after them stay in place
        // even when a text is empty.
        const std::string entry = " 5 0         " + MAKELEN(c.userName, 23) + MAKELEN(c.city, 16) +
                                  " 14:07    0     0B --------\r\n";
        const std::string list = readBytesOf(dir.file("CALLERS.TXT"));
        // Has to come before the subtraction below: the sizes are unsigned, so a list shorter than
        // the entry would wrap round to a huge position and substr would throw.
        ASSERT_GE(list.size(), entry.size());
        // Only the end of the list is compared, so the test does not depend on what the writer
        // puts before the entry.
        EXPECT_EQ(list.substr(list.size() - entry.size()), entry);
    }
}

// The mode gets past the missing CONCORD, so the failure can come only from the writer. It ends
// with 4, the same code as a lastcall file that cannot be found, and not with the 5 of unusable
// settings.
TEST(RunSequence, AFailedWriterInUserDefinedModeGivesExitCode4) {
    TempDir dir;
    auto t = makeTestRun();
    t->run.settings.userText1 = "Maintenance";
    t->run.settings.mailerType = MailerType::Ascii;
    // The directory MISSING is never created, so the list cannot be opened for writing in it.
    t->run.settings.mailerPath = dir.file("MISSING") + "/CALLERS.TXT";
    EXPECT_EQ(exitCodeOf(t->run, [&] { return continueMain(t->run); }), 4);
    EXPECT_TRUE(shows(*t, "! Operation failed!"));
    EXPECT_TRUE(shows(*t, "+ Exiting at errorlevel 4"));
}

}  // namespace
