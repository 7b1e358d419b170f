// Scaffold: every call ends the process until the Windows layer is written.
#include <cstdlib>

#include "run/error_trap.h"
#include "run/error_trap_os.h"

void installErrorTrap(Run&) {
    std::abort();
}

void removeErrorTrap() {
    std::abort();
}

void disarmErrorTrap() {
    std::abort();
}

std::string demangledName(const char*) {
    std::abort();
}

void collectActiveRoutines(RoutineChain&) {
    std::abort();
}

void endProcess(int) {
    std::abort();
}
