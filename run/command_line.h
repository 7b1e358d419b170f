#pragma once
// The command-line switches, read one by one into the run settings.

#include <string_view>

struct Run;

// Applies one argument; reports a bad one as a status line. True when the
// argument is an error that must end the run once all arguments are read.
bool readArgument(Run& run, std::string_view argument);
// Reads every argument in `cmdArgs`, first to last. True when any was an error.
bool readCommandLine(Run& run);
