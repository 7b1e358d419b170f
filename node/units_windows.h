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
    std::string user;      // DOMAIN\user the task runs as
};

// The longest command schtasks takes for a task (/TR).
inline constexpr std::size_t kMaxTaskRun = 261;

// The command the task runs.
std::string taskRun(const TaskNames& names);
// The whole schtasks /Create command.
std::string taskCommand(const TaskNames& names);

}  // namespace node::windows
