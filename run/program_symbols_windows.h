#pragma once
// What the Windows error trap knows of the program file it runs from: its
// functions by address and the source lines of its code. Nothing here
// allocates from the heap; everything is read once, at the first use.

#include <cstdint>

// Reads the symbols and line tables, once; a failure leaves them empty.
void loadProgramSymbols();
// The (mangled) name of the function that holds `address`; null when none is known.
const char* functionAt(std::uintptr_t address);
// The source line of the code at `address`; 0 when the tables do not tell.
int lineAt(std::uintptr_t address);
