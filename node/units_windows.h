#pragma once
// The Task Scheduler's task that runs relaydex-node --watch for a node at
// logon, as a schtasks command.

#include <cstddef>
#include <string>

namespace node::windows {

struct TaskNames {
    std::string node;      // NODE of --install-units
    std::string nodeFile;  // its node file
    std::string program;   // relaydex-node.exe
};

// The longest command schtasks takes for a task (/TR).
inline constexpr std::size_t kMaxTaskRun = 261;

// The command the task runs.
std::string taskRun(const TaskNames& names);
// The whole schtasks /Create command. The task runs as the user who makes
// it, only while that user is logged on (no password is stored).
std::string taskCommand(const TaskNames& names);
// What schtasks cannot say: the watch runs on without the time limit of
// three days that the task gets, and on battery power.
std::string taskSettingsCommand(const TaskNames& names);

}  // namespace node::windows
