/*
 * Prepares a Task Scheduler task that watches a node from logon on. installUnits builds the node
 * file's path from LOCALAPPDATA, checks that the node loads and its lastcall file can be located,
 * and then prints two commands for the user: one that creates the task and one that adjusts its
 * settings. It creates no task itself.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "node/units_windows.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "node/commands.h"
#include "node/node.h"
#include "node/system_windows.h"
#include "node/units.h"
#include "platform/files.h"
#include "platform/process.h"

namespace node {
namespace {

// The returned length leaves out the terminator; a value too large for the buffer yields the size
// needed, which is treated as unset. The result is in code page 437, as the platform takes names.
std::string variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 || length >= 32768) return {};
    return windows::cp437Of(std::wstring_view(value, length));
}

// The watch finds the lastcall file as the runs do: it must be known now.
bool lastcallKnown(Node& node) {
    if (!enterNode(node)) return false;
    if (node.settings.concord.empty()) {
        complain("the node file " + node.fileName + " sets no CONCORD");
        return false;
    }
    if (!node.lastcall) {
        complain("the drive of CONCORD=" + node.settings.concord +
                 " is not mapped (RELAYDEX_DRIVE_x)");
        return false;
    }
    // Only the directory is required here, not the lastcall file itself.
    const std::string dir = platform::nativeDirectory(*node.lastcall);
    if (!isDirectory(dir)) {
        complain("no BBS system directory " + dir);
        return false;
    }
    return true;
}

}  // namespace

namespace windows {

// Both paths are quoted so that blanks in them do not split the command.
std::string taskRun(const TaskNames& names) {
    return "\"" + names.program + "\" --watch \"" + names.nodeFile + "\"";
}

std::string taskCommand(const TaskNames& names) {
    // Within /TR the task's command in quotes, its own quotes escaped.
    std::string run;
    // Turns each " into \", so that schtasks takes the whole command as the one /TR value instead
    // of ending it at the program's closing quote.
    for (const char c : taskRun(names)) run += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "schtasks /Create /SC ONLOGON /TN \"Relaydex node " + names.node + "\" /TR \"" + run +
           "\"";
}

std::string taskSettingsCommand(const TaskNames& names) {
    // The name stands in single quotes within the double-quoted -Command text. Node names hold
    // only letters, digits, _ . and -, so none can end either quote. It has to match the /TN name
    // of taskCommand.
    return "powershell -NoProfile -Command \"Set-ScheduledTask -TaskName 'Relaydex node " +
           names.node +
           "' -Settings (New-ScheduledTaskSettingsSet -ExecutionTimeLimit 0 "
           "-AllowStartIfOnBatteries -DontStopIfGoingOnBatteries)\"";
}

}  // namespace windows

const std::string_view kInstallUnitsHelp =
    "--install-units   tells the schtasks command that runs --watch for NODE at\n"
    "                  logon (%LOCALAPPDATA%\\Relaydex\\NODE.conf)\n";

// There are only the user's own tasks: `user` changes nothing.
int installUnits(const std::string& name, bool /*user*/) {
    const std::string appData = variable(L"LOCALAPPDATA");
    if (appData.empty()) {
        complain("LOCALAPPDATA is not set: it holds the node file Relaydex\\" + name + ".conf");
        return 5;
    }
    windows::TaskNames names;
    names.node = name;
    names.nodeFile = appData + "\\Relaydex\\" + name + ".conf";
    names.program = platform::programFilePath();

    std::optional<Node> node = loadNode(names.nodeFile, false);
    if (!node) return 5;
    const bool known = lastcallKnown(*node);
    closeNodeFile(node->file.fd);
    if (!known) return 5;
    const std::string run = windows::taskRun(names);
    // Measures the command before its quotes are escaped, as the task will hold it: 261 characters
    // pass, 262 are refused with the command shown.
    if (run.size() > windows::kMaxTaskRun) {
        complain("the task's command is " + std::to_string(run.size()) + " characters, schtasks " +
                 "takes " + std::to_string(windows::kMaxTaskRun) + ": " + run);
        return 5;
    }
    // Closing the node file leaves the node's data in place, and lastcallKnown has made sure that
    // lastcall is set.
    say("the task \"Relaydex node " + name + "\" watches " + *node->lastcall + " from logon on");
    say("now run in a command prompt as administrator: " + windows::taskCommand(names));
    // Comes second because Set-ScheduledTask changes a task that must already exist.
    say("and then: " + windows::taskSettingsCommand(names));
    return 0;
}

}  // namespace node
