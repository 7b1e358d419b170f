#include "run/run_sequence.h"

#include "run/termination.h"

// The environment and conversion steps are not built yet: the run ends here.
void continueMain(Run& run) { EXIT(run, 0, true); }
