#pragma once
// The way out of a run: EXIT and FILEIOERRO unwind at once with a
// ProgramExit, and the last step gives its ProgramExit back; the closing steps
// follow where the run was started, once every file has been closed by its guard.

#include <string>

#include "status/program_exit.h"

struct Run;

// Ends the run with `code`; `verbose` shows the closing lines.
[[noreturn]] void EXIT(Run& run, int code, bool verbose);

// The closing steps of the run ended by `exit` (closing lines, log close, the
// pause, the screen put back); gives the exit code. A closing line that ends
// the run again (abort key, log failure) starts the steps over for that end.
int closeRun(Run& run, ProgramExit exit);

// The last closing line: how long the run took, in seconds.
std::string activeLine(double seconds);
