#pragma once
// Sets up a run on the real platform (terminal or plain mode), runs MAIN and
// gives the process exit code.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Run;

// What a test build adds to a run; the installed program adds nothing.
struct RunHooks {
    // Told of every status line once it is shown and logged.
    std::function<void(std::string_view line)> onStatusLine;
    // Called as the run starts on its environment, inside the program's routines.
    std::function<void(Run& run)> atStart;
};

int runProgram(const std::vector<std::string>& args, const RunHooks& hooks = {});

// The program's own run: the process ends with it, so the fault handlers are
// left in place, disarmed, rather than put back one by one.
int runProgramAndEnd(const std::vector<std::string>& args);
