// The schtasks command that runs relaydex-node --watch at logon.
#include "node/units_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks three texts built from the same names: the command line the task runs, the schtasks call
// that creates the task, and the PowerShell call that then changes its settings. The last two must
// agree on the task name.
TEST(LogonTask, RunsTheWatchOfTheNodeFileWithEveryPathInQuotes) {
    struct Case {
        node::windows::TaskNames names;
        std::string run;
        std::string command;
        std::string settings;
    };
    // Paths are quoted even without blanks, as in the first case. Within /TR the whole run is one
    // quoted argument, so its own quotes become \". The settings matter for a watch that runs on
    // and on: a time limit of 0 means none, and the battery options keep Task Scheduler from
    // refusing to start it, or stopping it, on battery power.
    const Case cases[] = {
        {{"bbs", "C:\\Users\\sysop\\AppData\\Local\\Relaydex\\bbs.conf",
          "C:\\Relaydex\\relaydex-node.exe"},
         "\"C:\\Relaydex\\relaydex-node.exe\" --watch "
         "\"C:\\Users\\sysop\\AppData\\Local\\Relaydex\\bbs.conf\"",
         "schtasks /Create /SC ONLOGON /TN \"Relaydex node bbs\" /TR "
         "\"\\\"C:\\Relaydex\\relaydex-node.exe\\\" --watch "
         "\\\"C:\\Users\\sysop\\AppData\\Local\\Relaydex\\bbs.conf\\\"\"",
         "powershell -NoProfile -Command \"Set-ScheduledTask -TaskName 'Relaydex node bbs' "
         "-Settings (New-ScheduledTaskSettingsSet -ExecutionTimeLimit 0 -AllowStartIfOnBatteries "
         "-DontStopIfGoingOnBatteries)\""},
        {{"node-1", "D:\\My BBS\\node-1.conf", "C:\\Program Files\\Relaydex\\relaydex-node.exe"},
         "\"C:\\Program Files\\Relaydex\\relaydex-node.exe\" --watch \"D:\\My BBS\\node-1.conf\"",
         "schtasks /Create /SC ONLOGON /TN \"Relaydex node node-1\" /TR "
         "\"\\\"C:\\Program Files\\Relaydex\\relaydex-node.exe\\\" --watch "
         "\\\"D:\\My BBS\\node-1.conf\\\"\"",
         "powershell -NoProfile -Command \"Set-ScheduledTask -TaskName 'Relaydex node node-1' "
         "-Settings (New-ScheduledTaskSettingsSet -ExecutionTimeLimit 0 -AllowStartIfOnBatteries "
         "-DontStopIfGoingOnBatteries)\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.node);
        EXPECT_EQ(node::windows::taskRun(c.names), c.run);
        EXPECT_EQ(node::windows::taskCommand(c.names), c.command);
        EXPECT_EQ(node::windows::taskSettingsCommand(c.names), c.settings);
    }
}

}  // namespace
