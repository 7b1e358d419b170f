// The program with a fault on request, for the Windows error trap's tests:
// RELAYDEX_TEST_FAULT=exception|segv|overflow|abort makes it fault on purpose
// inside its own routines; RELAYDEX_TEST_OUTPUT_WAIT=seconds sets how long a
// status line waits for a reader that takes nothing. Never installed.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/output.h"
#include "platform/process.h"
#include "run/entry.h"
#include "run/error_trap_routines.h"
#include "run/run.h"
#include "tests/fault_probe/test_faults.h"

int main(int argc, char** argv) {
    addChainRoutines(kProbeRoutines);
    RunHooks hooks;
    hooks.atStart = [](Run& run) {
        if (std::optional<std::string> kind = run.env.get("RELAYDEX_TEST_FAULT")) TESTFAULT(*kind);
    };
    const platform::Environment env = platform::systemEnvironment();
    if (const std::optional<std::string> wait = env.get("RELAYDEX_TEST_OUTPUT_WAIT")) {
        platform::setOutputWaitSeconds(std::strtod(wait->c_str(), nullptr));
    }
    return runProgram(platform::commandLineArguments(argc, argv), hooks);
}
