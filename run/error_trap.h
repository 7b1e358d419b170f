#pragma once
// The error trap: a run-time fault is reported, written to RELAYDEX.ERR in
// the program's directory, and ends the run with exit code 5.

struct Run;

void installErrorTrap(Run& run);
