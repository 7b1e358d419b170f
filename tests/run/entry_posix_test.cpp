#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "run/entry.h"

namespace {

constexpr std::array<int, 5> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Exit codes of the child: what went wrong, so that a failure names it.
constexpr int kAllRestored = 0;
constexpr int kWrongExitCode = 1;
constexpr int kSignalHandlerLeft = 2;
constexpr int kTerminateHandlerLeft = 3;

int runAndCheckTheHandlers() {
    // Plain mode, no keys: the run cannot touch the test's terminal.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return kWrongExitCode;
    if (std::freopen("/dev/null", "r", stdin) == nullptr) return kWrongExitCode;
    std::array<struct sigaction, kFaultSignals.size()> before{};
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        sigaction(kFaultSignals[i], nullptr, &before[i]);
    }
    const std::terminate_handler terminateBefore = std::get_terminate();

    // Ends at the command line, before the environment is read.
    if (runProgram({"/NOWAIT", "/X"}) != 5) return kWrongExitCode;

    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
        struct sigaction after {};
        sigaction(kFaultSignals[i], nullptr, &after);
        if (after.sa_handler != before[i].sa_handler) return kSignalHandlerLeft;
    }
    if (std::get_terminate() != terminateBefore) return kTerminateHandlerLeft;
    return kAllRestored;
}

// The run is gone once runProgram returns; a fault after that (in a static
// destructor, say) must not reach the trap, which would report on it.
TEST(RunProgramDeathTest, TheErrorTrapDoesNotOutliveTheRun) {
    EXPECT_EXIT(std::_Exit(runAndCheckTheHandlers()), ::testing::ExitedWithCode(kAllRestored), "");
}

// The program's own run leaves the handlers in place but unable to reach the
// run: a fault after it ends the process as it would without the trap.
TEST(RunProgramDeathTest, AfterTheProgramsOwnRunAFaultEndsAsWithoutTheTrap) {
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(kWrongExitCode);
            if (std::freopen("/dev/null", "r", stdin) == nullptr) std::_Exit(kWrongExitCode);
            if (runProgramAndEnd({"/NOWAIT", "/X"}) != 5) std::_Exit(kWrongExitCode);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
