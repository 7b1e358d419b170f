#pragma once
// MAIN: start-up, command line, environment, conversion, termination.

#include <string>
#include <vector>

#include "status/program_exit.h"

struct Run;

// Ends through EXIT (ProgramExit thrown) or, after the last step, gives
// back the exit that ends the run: built from continueMain's code, not a tail
// call, so that MAIN stays on the stack for the error trap's chain.
[[nodiscard]] ProgramExit MAIN(Run& run, const std::vector<std::string>& args);
