#include "run/error_trap.h"

// Not built yet: faults are not trapped.
void installErrorTrap(Run&) {}
