#pragma once
// The way out of a run: thrown at once where the run must end, caught where
// the run was started, which then does the closing steps. Nothing else may
// catch it.

struct ProgramExit {
    int code;
    bool verbose;  // the closing lines are shown
};

struct StatusContext;

// Ends the run with code 5 and the closing lines: after a read or write
// error, an abort or a fault.
[[noreturn]] inline void FILEIOERRO(StatusContext&) {
    throw ProgramExit{5, true};
}
