// The program with two additions: RELAYDEX_TEST_FAULT=exception|segv|overflow|abort
// makes it fault on purpose inside its own routines, for the error trap's
// end-to-end tests; RELAYDEX_TEST_KILL_AT=k kills it (SIGKILL) right after its
// k-th status line, for the tests of interrupted runs;
// RELAYDEX_TEST_OUTPUT_WAIT=seconds sets how long a status line waits for a
// reader that takes nothing, for the tests of stalled output. Never installed.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/output.h"
#include "run/entry.h"
#include "run/error_trap_routines.h"
#include "run/run.h"

namespace {

volatile int faultSink = 0;
// Not the null address: the sanitizers would stop at a null pointer first.
volatile std::uintptr_t faultAddress = 16;

[[gnu::noinline]] void STACKFAULT(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // The exit that never comes keeps the compiler from seeing endless recursion.
    if (depth != faultSink - 1) STACKFAULT(depth + 1);
    frame[1] = frame[0];
}

[[gnu::noinline]] void TESTFAULT(const std::string& kind) {
    if (kind == "exception") {
        throw std::runtime_error("Injected test fault");
    } else if (kind == "segv") {
        *reinterpret_cast<volatile int*>(faultAddress) = 1;
    } else if (kind == "overflow") {
        STACKFAULT(0);
    } else if (kind == "abort") {
        std::abort();
    }
    faultSink = faultSink + 1;
}

void faultOnRequest(Run& run) {
    if (std::optional<std::string> kind = run.env.get("RELAYDEX_TEST_FAULT")) TESTFAULT(*kind);
}

long killAtLine = 0;
long linesSoFar = 0;

void killAtRequestedLine(std::string_view) {
    if (++linesSoFar == killAtLine) ::raise(SIGKILL);
}

// Its faults are named in the error file as the program's own routines are.
constexpr std::string_view kProbeRoutines[] = {"TESTFAULT", "STACKFAULT"};

}  // namespace

int main(int argc, char** argv) {
    addChainRoutines(kProbeRoutines);
    RunHooks hooks;
    hooks.atStart = faultOnRequest;
    if (const char* wait = std::getenv("RELAYDEX_TEST_OUTPUT_WAIT")) {
        platform::setOutputWaitSeconds(std::strtod(wait, nullptr));
    }
    if (const char* at = std::getenv("RELAYDEX_TEST_KILL_AT")) {
        killAtLine = std::strtol(at, nullptr, 10);
        hooks.onStatusLine = killAtRequestedLine;
    }
    return runProgram(std::vector<std::string>(argv + 1, argv + argc), hooks);
}
