#pragma once
// What the error trap takes from the operating system and the C++ runtime:
// error_trap_posix.cpp on POSIX.

#include <string>

#include "run/error_trap.h"

// A type's name as the source spells it, from its mangled name.
std::string demangledName(const char* mangled);

// The program's routines on the stack of the caller, without allocating.
void collectActiveRoutines(RoutineChain& chain);

// Puts the terminal back and ends the process at once with `code`.
[[noreturn]] void endProcess(int code);
