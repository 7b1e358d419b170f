#pragma once
// MAIN: start-up, command line, environment, conversion, termination.

#include <string>
#include <vector>

struct Run;

// Never returns normally: every run ends through EXIT (ProgramExit).
[[noreturn]] void MAIN(Run& run, const std::vector<std::string>& args);
