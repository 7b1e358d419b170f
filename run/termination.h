#pragma once
// The one way out of a run.

struct Run;

// Thrown by EXIT once the run's closing steps are done; `main` ends the
// process with `code`. Nothing else may catch it.
struct ProgramExit {
    int code;
};

[[noreturn]] void EXIT(Run& run, int code, bool verbose);
// EXIT with code 5, verbose: after a read or write error, an abort or a fault.
[[noreturn]] void FILEIOERRO(Run& run);
