#pragma once
// Sets up a run on the real platform (terminal or plain mode), runs MAIN and
// gives the process exit code.

#include <string>
#include <vector>

int runProgram(const std::vector<std::string>& args);
