#pragma once
// What the error trap takes from the operating system (error_trap_posix.cpp,
// error_trap_windows.cpp) and the C++ runtime (error_trap_terminate.cpp).

#include <string>

#include "run/error_trap.h"

// A type's name as the source spells it, from its mangled name.
std::string demangledName(const char* mangled);

// The program's routines on the stack of the caller, without allocating.
void collectActiveRoutines(RoutineChain& chain);

// Puts the terminal back and ends the process at once with `code`.
[[noreturn]] void endProcess(int code);

// The run the trap is armed for; none before and after it.
Run* trappedRun();

// Arms the trap for `run`: std::terminate ends it (a ProgramExit that could
// not leave closes it, anything else is a fault) until disarmErrorTrap.
void armErrorTrap(Run& run);
