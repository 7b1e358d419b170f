// The program with two additions: RELAYDEX_TEST_FAULT=exception|segv|overflow|abort
// makes it fault on purpose inside its own routines, for the error trap's
// end-to-end tests; RELAYDEX_TEST_KILL_AT=k kills it (SIGKILL) right after its
// k-th status line, for the tests of interrupted runs;
// RELAYDEX_TEST_OUTPUT_WAIT=seconds sets how long a status line waits for a
// reader that takes nothing, for the tests of stalled output;
// RELAYDEX_TEST_HOLD_AT=text with RELAYDEX_TEST_HOLD=fifo draws the screen
// after the status line that starts with text and holds the run there until a
// byte comes through the FIFO, for tests that look at the screen of a moment
// that would otherwise pass by itself. Never installed.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/output.h"
#include "platform/terminal.h"
#include "run/entry.h"
#include "run/error_trap_routines.h"
#include "run/run.h"
#include "tests/fault_probe/test_faults.h"

namespace {

void faultOnRequest(Run& run) {
    if (std::optional<std::string> kind = run.env.get("RELAYDEX_TEST_FAULT")) TESTFAULT(*kind);
}

long killAtLine = 0;
long linesSoFar = 0;
std::string holdAt;
std::string holdFifo;
Run* heldRun = nullptr;

// Ends when a byte (or the writer's close) comes through the FIFO, or a
// signal asks the run to stop, also one that came before the wait began.
void holdUntilReleased() {
    platform::flush(heldRun->console, true);
    const int fd = ::open(holdFifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pollfd waiting{fd, POLLIN, 0};
    while (!platform::signalKeyPending()) {
        const int ready = ::ppoll(&waiting, 1, nullptr, &before);
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(fd);
}

void atRequestedLine(std::string_view line) {
    if (++linesSoFar == killAtLine) ::raise(SIGKILL);
    if (!holdAt.empty() && heldRun != nullptr && line.starts_with(holdAt)) holdUntilReleased();
}

}  // namespace

int main(int argc, char** argv) {
    addChainRoutines(kProbeRoutines);
    RunHooks hooks;
    hooks.atStart = [](Run& run) {
        heldRun = &run;
        faultOnRequest(run);
    };
    if (const char* wait = std::getenv("RELAYDEX_TEST_OUTPUT_WAIT")) {
        platform::setOutputWaitSeconds(std::strtod(wait, nullptr));
    }
    if (const char* at = std::getenv("RELAYDEX_TEST_KILL_AT")) {
        killAtLine = std::strtol(at, nullptr, 10);
    }
    const char* hold = std::getenv("RELAYDEX_TEST_HOLD");
    const char* holdLine = std::getenv("RELAYDEX_TEST_HOLD_AT");
    if (hold != nullptr && holdLine != nullptr) {
        holdFifo = hold;
        holdAt = holdLine;
    }
    if (killAtLine > 0 || !holdAt.empty()) hooks.onStatusLine = atRequestedLine;
    return runProgram(std::vector<std::string>(argv + 1, argv + argc), hooks);
}
